// What the next warm reset would do to the links: programmed widths and
// frequencies take effect then, on both ends at once, so both ends must have
// been given the same link, within what each end can do. Links the module
// never touched keep their reset values, and those are judged the same way.
// The warm reset itself: a link that breaks those rules does not come up.
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/format.h"
#include "sim/link_regs.h"
#include "sim/processor_regs.h"

namespace sim {
namespace {

// One end of a physical link, as its registers read.
struct End {
  std::string name;
  int position = -1;  // a processor's end: its position and link
  uint8_t link = 0;
  // Widths are held as HyperTransport codes, not bit counts: code 1 is 16 bits while code 4 is 2
  // bits, so codes can be tested for equality but not ordered.
  uint8_t width_in = 0;
  uint8_t width_out = 0;
  uint8_t max_in = 0;
  uint8_t max_out = 0;
  uint8_t frequency = 0;
  // Bit n set means the end can run at frequency code n.
  uint16_t frequency_cap = 0;
};

struct Link {
  End a;
  End b;
  bool reganged = false;        // a reganged link runs 16 bits over both sublinks
  bool regang_one_end = false;  // the regang bit is set at one end only
};

// Stands in for each end's own maximum when a link is reganged, since that maximum describes one
// sublink and the joined link spans two.
constexpr unsigned kRegangedWidthBits = 16;

End processor_end(const Processor& processor, int position, uint8_t link) {
  using namespace nb_regs;
  const Reg control = link_reg(link, kLinkControl);
  const Reg frequency = link_reg(link, kLinkFrequency);
  const uint32_t control_word = processor.f(control.function).peek(control.offset);
  End end;
  end.name = format("processor %d link %u", position, link);
  end.position = position;
  end.link = link;
  end.width_in = processor.width_in_code(link);
  end.width_out = processor.width_out_code(link);
  end.max_in = static_cast<uint8_t>(kMaxWidthIn.get(control_word));
  end.max_out = static_cast<uint8_t>(kMaxWidthOut.get(control_word));
  end.frequency = processor.frequency_code(link);
  end.frequency_cap =
      static_cast<uint16_t>(kFrequencyCapability.get(processor.f(frequency.function).peek(frequency.offset)));
  return end;
}

// Builds the same record from a device's own accessors, so that check_link can treat processor and
// device ends alike. The link number is the device's own, not the processor's.
End device_end(const IoDevice& device, uint8_t link) {
  End end;
  end.name = device.name() + format(" (its link %u)", link);
  end.width_in = device.width_in_code(link);
  end.width_out = device.width_out_code(link);
  end.max_in = device.max_width_in_code(link);
  end.max_out = device.max_width_out_code(link);
  end.frequency = device.frequency_code(link);
  end.frequency_cap = device.frequency_capability(link);
  return end;
}

// A code that stands for no width yields 0 bits and is printed as the bare code.
std::string width_text(uint8_t code) {
  const unsigned bits = link_regs::width_bits(code);
  return bits ? format("%u bits (code %u)", bits, code) : format("code %u", code);
}

// Second sublinks (4 to 7) count as not reganged here; callers that start from one mask the number
// down to its first sublink.
bool regang_bit(const Processor& processor, uint8_t link) { return link < 4 && processor.regang_bit(link); }

// Every physical link of the board: processor to processor (each once), a
// processor to the first device of its chain, each device to the next one.
std::vector<Link> physical_links(const Board& board, std::vector<std::string>* problems) {
  std::vector<Link> links;
  for (int p = 0; p < board.processor_count(); ++p) {
    const Processor& here = board.processor(p);
    for (uint8_t l = 0; l < 8; ++l) {
      const LinkPeer peer = board.peer(p, l);
      if (peer.kind != LinkPeer::kProcessor || peer.position < p || (peer.position == p && peer.link < l)) continue;
      const Processor& there = board.processor(peer.position);
      const uint8_t link0 = l & 3;
      const uint8_t peer_link0 = peer.link & 3;
      const bool near_regang = regang_bit(here, link0);
      const bool far_regang = regang_bit(there, peer_link0);
      if (l >= 4 && (near_regang || far_regang)) continue;  // part of the reganged link l & 3
      Link link{processor_end(here, p, l), processor_end(there, peer.position, peer.link), near_regang && far_regang,
                near_regang != far_regang};
      if (link.regang_one_end) {
        problems->push_back(link.a.name + " <-> " + link.b.name + ": the regang bit is set on " +
                            (near_regang ? link.a.name : link.b.name) + " only");
      }
      links.push_back(link);
    }
  }
  for (const auto& chain : board.chains()) {
    if (chain->size() == 0 || chain->device(0).slave_block() == 0) continue;
    const IoDevice& first = chain->device(0);
    links.push_back({processor_end(board.processor(chain->position()), chain->position(), chain->link()),
                     device_end(first, first.upstream_link())});
    for (size_t i = 0; i + 1 < chain->size(); ++i) {
      const IoDevice& up = chain->device(i);
      const IoDevice& down = chain->device(i + 1);
      if (up.slave_block() == 0 || down.slave_block() == 0) break;  // no link registers to compare
      links.push_back(
          {device_end(up, static_cast<uint8_t>(1 - up.upstream_link())), device_end(down, down.upstream_link())});
    }
  }
  return links;
}

// Covers one direction; check_link calls it twice with the ends swapped, because in and out widths
// are programmed separately. An end sending code 1 to one receiving code 0 is reported as 16 bits
// against 8.
void check_direction(const std::string& link, const End& from, const End& to, std::vector<std::string>* problems) {
  if (from.width_out == to.width_in) return;
  problems->push_back(link + ": " + from.name + " transmits " + width_text(from.width_out) + " but " + to.name +
                      " receives " + width_text(to.width_in));
}

void check_capability(const std::string& link, const End& end, bool reganged, std::vector<std::string>* problems) {
  struct Side {
    const char* what;
    uint8_t code;
    uint8_t max;
  };
  for (const Side& side : {Side{"receive", end.width_in, end.max_in}, Side{"transmit", end.width_out, end.max_out}}) {
    const unsigned bits = link_regs::width_bits(side.code);
    // The comparison is made in bits because the codes do not rise with width: code 4 (2 bits)
    // would look wider than code 1 (16 bits).
    const unsigned max_bits = reganged ? kRegangedWidthBits : link_regs::width_bits(side.max);
    if (bits == 0) {
      problems->push_back(link + ": " + end.name + " " + side.what + " width " + width_text(side.code) +
                          " names no width");
    } else if (bits > max_bits) {
      problems->push_back(link + ": " + end.name + " " + side.what + " width " + width_text(side.code) +
                          " is wider than its maximum " +
                          (reganged ? format("%u bits (reganged)", max_bits) : width_text(side.max)));
    }
  }
  // The range test comes first so that the shift stays within the 16-bit mask. With capability
  // 0x0075, code 5 passes since bit 5 is set, while code 3 is reported.
  if (end.frequency >= 16 || ((end.frequency_cap >> end.frequency) & 1) == 0) {
    problems->push_back(
        link + ": " + end.name +
        format(" runs at frequency code %u, outside its capability 0x%04X", end.frequency, end.frequency_cap));
  }
}

// The tests are independent, so one badly programmed link can add several problems.
void check_link(const Link& link, std::vector<std::string>* problems) {
  const std::string name = link.a.name + " <-> " + link.b.name;
  check_direction(name, link.a, link.b, problems);
  check_direction(name, link.b, link.a, problems);
  if (link.a.frequency != link.b.frequency) {
    problems->push_back(name + format(": frequency codes differ, %u on ", link.a.frequency) + link.a.name +
                        format(" and %u on ", link.b.frequency) + link.b.name);
  }
  check_capability(name, link.a, link.reganged, problems);
  check_capability(name, link.b, link.reganged, problems);
}

// The two sublinks of one processor link share a clock: for different codes
// H > L, L must be one the higher code allows.
bool sublink_pair_allowed(uint8_t a, uint8_t b) {
  struct Rule {
    uint8_t high;
    uint16_t low_mask;
  };
  // Each row gives a higher code and a mask of the lower codes it tolerates. For 9 the mask has
  // bits 0, 2 and 5, so 9 with 5 is allowed and 9 with 4 is not.
  constexpr Rule kRules[] = {
      {2, 1u << 0},           {5, 1u << 0 | 1u << 2},
      {7, 1u << 0 | 1u << 4}, {9, 1u << 0 | 1u << 2 | 1u << 5},
      {11, 1u << 6},          {13, 1u << 2 | 1u << 4 | 1u << 7},
  };
  if (a == b) return true;
  const uint8_t high = a > b ? a : b;
  const uint8_t low = a > b ? b : a;
  for (const Rule& rule : kRules) {
    if (rule.high == high) return ((rule.low_mask >> low) & 1) != 0;
  }
  // A higher code without a row, such as 6, pairs with nothing but itself.
  return false;
}

// A sublink whose failure sticks, or that is stopped, does not run: it
// imposes nothing on the other one. A failure that appeared once the link
// was touched sticks, although the register's stored bit never holds it; a
// Link Failure bit that would clear on a write-back is a passing fault, and
// the link runs.
bool sublink_down(const Processor& processor, uint8_t link) {
  const nb_regs::Reg reg = nb_regs::link_reg(link, nb_regs::kLinkControl);
  const uint32_t control = processor.f(reg.function).peek(reg.offset);
  return processor.link_failure_stuck(link) || link_regs::kEndOfChain.get(control) != 0 ||
         link_regs::kTransmitterOff.get(control) != 0;
}

// Both sublinks of link l (0 to 3) of processor p in use, running apart, at
// a pair of frequencies they do not allow.
bool sublinks_clash(const Board& board, int p, uint8_t l) {
  const Processor& processor = board.processor(p);
  const uint8_t l1 = static_cast<uint8_t>(l + 4);
  const LinkPeer peer = board.peer(p, l);
  if (peer.kind == LinkPeer::kNone || board.peer(p, l1).kind == LinkPeer::kNone) return false;
  const bool far_regang = peer.kind == LinkPeer::kProcessor && regang_bit(board.processor(peer.position), peer.link);
  if (regang_bit(processor, l) || far_regang) return false;
  if (sublink_down(processor, l) || sublink_down(processor, l1)) return false;
  return !sublink_pair_allowed(processor.frequency_code(l), processor.frequency_code(l1));
}

void check_sublinks(const Board& board, std::vector<std::string>* problems) {
  for (int p = 0; p < board.processor_count(); ++p) {
    const Processor& processor = board.processor(p);
    for (uint8_t l = 0; l < 4 && l + 4 < processor.link_count(); ++l) {
      if (!sublinks_clash(board, p, l)) continue;
      const auto l1 = static_cast<uint8_t>(l + 4);
      problems->push_back(
          format("processor %d link %u (code %u) and its second sublink, link %u (code %u): "
                 "the sublinks do not allow this pair of frequencies",
                 p, l, processor.frequency_code(l), l1, processor.frequency_code(l1)));
    }
  }
}

// The processor links that do not come up at a warm reset, bit L of entry p
// for link L of processor p: both ends of a link whose ends disagree or go
// beyond what they can do, or whose regang bit is set at one end only (then
// both sublinks), and both ends of two sublinks that clash.
std::vector<uint8_t> links_down_at_warm_reset(const Board& board) {
  std::vector<uint8_t> down(static_cast<size_t>(board.processor_count()), 0);
  const auto mark = [&down](int position, uint8_t link) {
    if (position >= 0) down[static_cast<size_t>(position)] |= static_cast<uint8_t>(1u << link);
  };
  const auto mark_link_and_far_end = [&](int position, uint8_t link) {
    mark(position, link);
    const LinkPeer peer = board.peer(position, link);
    if (peer.kind == LinkPeer::kProcessor) mark(peer.position, peer.link);
  };
  std::vector<std::string> ignored;
  for (const Link& link : physical_links(board, &ignored)) {
    std::vector<std::string> problems;
    check_link(link, &problems);
    if (problems.empty() && !link.regang_one_end) continue;
    for (const End* end : {&link.a, &link.b}) {
      mark(end->position, end->link);
      if (link.regang_one_end) mark_link_and_far_end(end->position, static_cast<uint8_t>(end->link | 4));
    }
  }
  for (int p = 0; p < board.processor_count(); ++p) {
    for (uint8_t l = 0; l < 4 && l + 4 < board.processor(p).link_count(); ++l) {
      if (!sublinks_clash(board, p, l)) continue;
      mark_link_and_far_end(p, l);
      mark_link_and_far_end(p, static_cast<uint8_t>(l + 4));
    }
  }
  return down;
}

}  // namespace

// The links come up at what was programmed, or not at all; everything else
// of the processors and devices returns to its reset value.
void Board::warm_reset() {
  const std::vector<uint8_t> down = links_down_at_warm_reset(*this);
  for (int p = 0; p < processor_count(); ++p) processor(p).warm_reset(down[static_cast<size_t>(p)]);
  for (const auto& chain : chains_) {
    for (size_t d = 0; d < chain->size(); ++d) chain->device(d).warm_reset();
  }
  ++routing_changes_;
}

CheckResult Board::check_warm_reset() const {
  CheckResult result{"warm reset", {}};
  // physical_links runs once, before the loop, so regang mismatches come ahead of the width and
  // frequency problems in the result.
  for (const Link& link : physical_links(*this, &result.problems)) check_link(link, &result.problems);
  check_sublinks(*this, &result.problems);
  return result;
}

}  // namespace sim
