// What two boots of one board are compared by: the fabric the module left
// (identities, routes, maps, bus numbers, unit IDs) and the link settings a
// warm reset applies, read from the model's registers.
#include "sim/boot.h"

#include <string>
#include <vector>

#include "sim/format.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace sim {
namespace {

using namespace nb_regs;

using Items = std::vector<BoardOutcome::Item>;

// Each item has three roles: compare pairs items by their name, decides on the number alone, and
// uses the text only in messages. The number must therefore carry everything that counts as a
// difference.
void add(Items& items, std::string what, uint32_t value, std::string shown) {
  items.push_back({std::move(what), value, std::move(shown)});
}

std::string hex_word(uint32_t value) { return format("0x%08X", value); }

// A route's links: bit 0 the node itself, bit 1 + L link L.
std::string route_links(uint32_t mask) {
  // An empty mask gets its own word, so a message never shows a blank where a route should be.
  if (mask == 0) return "none";
  std::string text;
  if (mask & kRouteSelf) text = "self";
  for (unsigned link = 0; link < 8; ++link) {
    // Link L sits one bit above its number because bit 0 is the node itself: a mask of 0x05 reads
    // as "self + link 1".
    if ((mask >> (link + 1) & 1u) == 0) continue;
    text += (text.empty() ? "" : " + ") + format("link %u", link);
  }
  return text;
}

// A code for which width_bits gives 0 is shown as the raw code, so an unusual register value can
// still be told apart in a message.
std::string width_pair(uint8_t in_code, uint8_t out_code) {
  const auto bits = [](uint8_t code) {
    const unsigned width = link_regs::width_bits(code);
    return width ? format("%u bits", width) : format("code %u", code);
  };
  return bits(in_code) + " in, " + bits(out_code) + " out";
}

uint32_t peek(const Processor& p, Reg reg) { return p.f(reg.function).peek(reg.offset); }

bool connected(const Board& board, int position, uint8_t link) {
  return board.peer(position, link).kind != LinkPeer::kNone;
}

// Items are named by physical position, not by node ID. A node ID that differs between boots thus
// shows up as a changed value under the same name, and the two lists still pair up.
void read_processor_fabric(const Board& board, int position, Items& items) {
  const Processor& p = board.processor(position);
  const std::string name = format("processor %d", position);
  const bool f10h = p.params().family == Family::k10h;
  add(items, name + " routing", p.routing_enabled(), p.routing_enabled() ? "enabled" : "disabled");
  add(items, name + " node ID", p.node_id(), format("%u", p.node_id()));
  const uint32_t node_word = peek(p, Reg{0, kNodeId});
  // The field holds the node count minus one, so 7 reads as 8 nodes.
  const uint32_t nodes = kNodeCount.get(node_word) + 1;
  add(items, name + " node count", nodes, format("%u", nodes));
  uint32_t cores_minus_1 = kCoreTotalLow.get(node_word);
  // Family 10h keeps the upper bits of the core total in a second register; they go above the five
  // low bits. With 3 in the low field and 1 in the high one, 1 << 5 | 3 is 35, which means 36
  // cores.
  if (f10h) cores_minus_1 |= kCoreTotalHigh.get(peek(p, Reg{0, kNodeIdExtension})) << 5;
  const uint32_t cores = cores_minus_1 + 1;
  add(items, name + " core total", cores, format("%u core%s", cores, cores == 1 ? "" : "s"));
  // One item covers a whole routing entry: a change in its request, response or broadcast links is
  // reported once, with all three spelled out.
  for (uint8_t target = 0; target < kRouteTargets; ++target) {
    add(items, name + format(" route for node %u", target), p.route_entry(target),
        "request " + route_links(p.request_links(target)) + ", response " + route_links(p.response_links(target)) +
            ", broadcast " + route_links(p.broadcast_links(target)));
  }
  if (f10h) {
    const uint32_t distribution = peek(p, Reg{0, kTrafficDistribution});
    add(items, name + " traffic distribution", distribution, hex_word(distribution));
  }
  // The value is the whole register while the text is its decoded form, so a change in a disabled
  // entry counts as a difference too.
  for (uint8_t i = 0; i < kConfigMapEntries; ++i) {
    const ConfigMapEntry e = board.config_map_entry(position, i);
    add(items, name + format(" configuration map entry %u", i), peek(p, Reg{1, config_map(i)}),
        e.enabled ? format("buses 0x%02X to 0x%02X to node %u link %u", e.bus_base, e.bus_limit, e.node, e.link)
                  : std::string("disabled"));
  }
  for (uint8_t link = 0; link < p.link_count(); ++link) {
    // Skipping unconnected links makes the list length depend on the wiring. Outcomes can be
    // compared only if no link or chain is added between the two reads.
    if (!connected(board, position, link)) continue;
    const uint32_t buses = peek(p, link_reg(link, kLinkBusNumbers));
    add(items, name + format(" link %u bus numbers", link), buses,
        format("secondary 0x%02X, subordinate 0x%02X", kSecondaryBus.get(buses), kSubordinateBus.get(buses)));
  }
}

void read_processor_settings(const Board& board, int position, Items& items) {
  const Processor& p = board.processor(position);
  const std::string name = format("processor %d", position);
  const bool f10h = p.params().family == Family::k10h;
  for (uint8_t link = 0; link < p.link_count(); ++link) {
    if (!connected(board, position, link)) continue;
    const std::string at = name + format(" link %u", link);
    // Both directions share one number, the out code from bit 4 up and the in code below it, so a
    // change in either shows as one difference.
    add(items, at + " widths", uint32_t{p.width_out_code(link)} << 4 | p.width_in_code(link),
        width_pair(p.width_in_code(link), p.width_out_code(link)));
    add(items, at + " frequency code", p.frequency_code(link), format("code %u", p.frequency_code(link)));
    const uint32_t counts = peek(p, link_reg(link, kLinkBufferCount));
    add(items, at + " buffer counts", counts, hex_word(counts));
    // The retry and extended control registers are read for family 10h only; other processors end
    // their link items here.
    if (!f10h) continue;
    const bool retry = kFastLinkRetryEnable.get(peek(p, Reg{0, per_link(kLinkRetryControl, link)})) != 0;
    const uint32_t extended = peek(p, Reg{0, per_link(kLinkExtendedControl, link)});
    const bool gen3 = kFastLinkGen3Enable.get(extended) != 0;
    // Retry is bit 1 and Gen3 bit 0: retry on with Gen3 off gives 2.
    add(items, at + " fast-link enables", uint32_t{retry} << 1 | gen3, format("retry %d, Gen3 %d", retry, gen3));
    // Links 4 and up are the second sublinks of links 0 to 3, so the bit is listed once for each
    // whole link.
    if (link < 4) add(items, at + " regang bit", kRegang.get(extended), format("%u", kRegang.get(extended)));
  }
  // These registers are all in function 3 and are compared as whole words, with no field decoded.
  const auto buffers = [&](const char* what, uint16_t offset) {
    const uint32_t word = peek(p, Reg{3, offset});
    add(items, name + " " + what, word, hex_word(word));
  };
  buffers("SRI-to-XBAR buffers", kSriToXbarBuffers);
  buffers("XBAR-to-SRI buffers", kXbarToSriBuffers);
  buffers("link buffer allocation", kLinkBufferAllocation);
  if (f10h) {
    for (uint8_t link = 0; link < kBufferTuningLinks; ++link) {
      // The temporary string behind c_str() lives until the call returns, and the lambda copies
      // the text into the item's name before that.
      buffers(format("link %u buffer tuning", link).c_str(), per_link(kLinkBufferTuning, link));
    }
  }
}

// Fills both lists in one pass: the unit ID goes to the fabric, the link state to the settings.
void read_device(const IoDevice& device, Items& fabric, Items& settings) {
  add(fabric, device.name() + " unit ID", device.base_unit_id(), format("%u", device.base_unit_id()));
  // A device without this block still has its unit ID compared; only its link settings are left
  // out.
  if (device.slave_block() == 0) return;  // no link registers
  for (uint8_t link = 0; link < 2; ++link) {
    const std::string at = device.name() + format(" (its link %u)", link);
    const uint8_t in = device.width_in_code(link);
    const uint8_t out = device.width_out_code(link);
    add(settings, at + " widths", uint32_t{out} << 4 | in, width_pair(in, out));
    add(settings, at + " frequency code", device.frequency_code(link), format("code %u", device.frequency_code(link)));
    const bool retry = device.retry_enabled(link);
    const bool gen3 = device.gen3_fast_enabled(link);
    add(settings, at + " fast-link enables", uint32_t{retry} << 1 | gen3, format("retry %d, Gen3 %d", retry, gen3));
  }
}

// Item by item; both lists come from one board, so they pair up in order.
template <class Describe>
void compare(const Items& before, const Items& after, std::vector<std::string>* problems, Describe describe) {
  // Pairing is by index, so lists of different lengths would match unrelated items; one problem is
  // recorded instead of many misleading ones.
  if (before.size() != after.size()) {
    problems->push_back(
        format("the two outcomes list %zu and %zu items: not the same board", before.size(), after.size()));
    return;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    // Equal lengths do not prove equal contents, so the names are checked as well. The first
    // mismatch ends the comparison, but differences found before it stay in the list.
    if (before[i].what != after[i].what) {
      problems->push_back("the two outcomes list " + before[i].what + " and " + after[i].what +
                          " in one place: not the same board");
      return;
    }
    if (before[i].value != after[i].value) problems->push_back(describe(before[i], after[i]));
  }
}

}  // namespace

// The order of the walk is part of the result: processors by position, then chains in board order
// with their devices nearest first. compare relies on two reads of one board following the same
// order.
BoardOutcome read_outcome(const Board& board) {
  BoardOutcome outcome;
  for (int p = 0; p < board.processor_count(); ++p) {
    read_processor_fabric(board, p, outcome.fabric);
    read_processor_settings(board, p, outcome.settings);
  }
  for (const auto& chain : board.chains()) {
    for (size_t d = 0; d < chain->size(); ++d) read_device(chain->device(d), outcome.fabric, outcome.settings);
  }
  return outcome;
}

CheckResult check_convergence(const BoardOutcome& first, const BoardOutcome& after_reset, const BoardOutcome& second) {
  CheckResult result{"convergence", {}};
  using Item = BoardOutcome::Item;
  // Settings are held against the state after the reset, not against the first boot: what matters
  // is whether the second boot programs anything the links do not already run at.
  compare(after_reset.settings, second.settings, &result.problems, [](const Item& reset, const Item& programmed) {
    return programmed.what + " would change at another warm reset: " + reset.shown + " since the warm reset; " +
           programmed.shown + " programmed by the second boot";
  });
  // The fabric is held against the first boot because a warm reset returns routes, node IDs and
  // unit IDs to their reset values, so the state just after it would differ even when both boots
  // agree.
  compare(first.fabric, second.fabric, &result.problems, [](const Item& one, const Item& two) {
    return one.what + ": " + one.shown + " after the first boot; " + two.shown + " after the second";
  });
  return result;
}

}  // namespace sim
