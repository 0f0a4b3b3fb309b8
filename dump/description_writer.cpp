/*
 * Turns an imported machine into TOML text and a list of what was assumed on the way.
 * write_description() runs one Writer once: the header, processors, coherent links and chains go
 * in that order into one text buffer. Values that may be absent pass through value(), which writes
 * either the dump's value or a default and records each default taken. That list is fetched after
 * the last section, because it grows while the sections are written, and the machine's own notes
 * follow it.
 */
#include "dump/description_writer.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace dump {
namespace {

constexpr const char* kNotInDump = "not in the dump: default";
// A shorter line is padded to 28 characters so that comments line up: "cores = 2" has 9 characters
// and gets 19 spaces. A longer line takes its comment right behind it.
constexpr size_t kCommentColumn = 28;

// The description's defaults (docs/machine-format.md), one home each here.
constexpr uint8_t kDefaultModel = 2;
constexpr uint8_t kDefaultStepping = 0;
constexpr uint8_t kDefaultCores = 2;
constexpr uint8_t kDefaultCapacity = 8;
constexpr uint8_t kDefaultSouthbridgeLink = 0;
constexpr uint8_t kDefaultDisabledCores = 0;
constexpr uint8_t kDefaultClock = 9;
constexpr uint8_t kDefaultProcessorWidth = 16;
// Bit n stands for frequency code n, as frequency_list() reads it: 0x1FF5 has bits 0, 2 and 4 to
// 12 set, which is 200, 400 and 600 to 2200 MHz.
constexpr uint16_t kDefaultFrequencies10h = 0x1FF5;
constexpr uint16_t kDefaultFrequencies0Fh = 0x0075;
constexpr uint8_t kDefaultDeviceWidth = 8;
constexpr uint16_t kDefaultDeviceFrequencies = 0x0075;

// MHz of the link frequency codes 0 to 14.
constexpr unsigned kMhzOfCode[15] = {200,  300,  400,  500,  600,  800,  1000, 1200,
                                     1400, 1600, 1800, 2000, 2200, 2400, 2600};

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Renders a TOML basic string. A bare double quote would end it early and a bare backslash would
// start an escape, so each gets a backslash in front.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The lines of the description, each key with its value and the comment at it.
class Toml {
 public:
  void raw(const std::string& line) { out_ << line << "\n"; }
  void blank() { out_ << "\n"; }
  void key(const std::string& indent, const std::string& key, const std::string& value,
           const std::string& comment = "") {
    std::string line = indent + key + " = " + value;
    if (!comment.empty()) {
      // The length check is needed because resize() would cut a line that is already longer than
      // the column.
      if (line.size() < kCommentColumn) line.resize(kCommentColumn, ' ');
      line += " # " + comment;
    }
    out_ << line << "\n";
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Which defaults were taken, by key, for which things.
class Assumed {
 public:
  void take(const std::string& key, const std::string& value, const std::string& what) {
    auto& entry = taken_[key];
    entry.value = value;
    entry.what.push_back(what);
  }
  // The map sorts the keys, so the lines come in alphabetical order, not in that of the
  // description. A value missing for two processors reads "cores: not in the dump for P0, P1;
  // default 2".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& [key, entry] : taken_) {
      std::string whom;
      for (const std::string& w : entry.what) whom += (whom.empty() ? "" : ", ") + w;
      out.push_back(key + ": not in the dump for " + whom + "; default " + entry.value);
    }
    return out;
  }

 private:
  struct Entry {
    std::string value;
    std::vector<std::string> what;
  };
  std::map<std::string, Entry> taken_;
};

// Serves one write(): the text and the defaults taken pile up in members that are not cleared
// between calls. The machine and the options are held by reference and must outlive it.
class Writer {
 public:
  Writer(const ImportedMachine& m, const WriterOptions& options) : m_(m), options_(options) {}

  WrittenDescription write() {
    header();
    for (size_t i = 0; i < m_.processors.size(); ++i) processor(i);
    for (const ImportedCoherentLink& c : m_.coherent) coherent(c);
    for (const ImportedChain& c : m_.chains) chain(c);
    WrittenDescription written;
    written.toml = toml_.text();
    written.assumed = assumed_.lines();
    written.assumed.insert(written.assumed.end(), m_.notes.begin(), m_.notes.end());
    return written;
  }

 private:
  // Takes the index into the machine's processors, which the description counts by, not the node
  // number. coherent(), chain() and device() translate through position_of() first.
  std::string position_name(int position) const { return "P" + std::to_string(position); }

  // A value the dump shows, or the default with the comment that says so.
  template <typename T>
  void value(const std::string& indent, const std::string& key, const std::optional<T>& shown, T fallback,
             const std::string& owner, std::string (*render)(T), const std::string& comment = "") {
    // Callers name T explicitly, since a plain 0 as the fallback would deduce int and clash with
    // the optional's type.
    if (shown) {
      toml_.key(indent, key, render(*shown), comment);
      return;
    }
    // The caller's comment is dropped here: it describes the dump's value, and this line has to
    // say that its value is a default.
    toml_.key(indent, key, render(fallback), kNotInDump);
    assumed_.take(key, render(fallback), owner);
  }

  static std::string number(uint8_t v) { return std::to_string(v); }
  static std::string boolean(bool v) { return v ? "true" : "false"; }
  static std::string mask(uint16_t v) { return hex(v, 4); }

  // A key of FORMAT-ADDITIONS.md: written, or left as a comment for readers that do not know it yet.
  void addition(const std::string& indent, const std::string& key, const std::string& value,
                const std::string& comment) {
    // The key and its value stay in the text either way; switched off, the whole line becomes a
    // comment that a TOML parser passes over. Nothing is recorded as assumed, since no default is
    // taken here.
    if (options_.format_additions) {
      toml_.key(indent, key, value, comment);
    } else {
      toml_.raw(indent + "# " + key + " = " + value + "   (" + comment + "; a key the reader does not take yet)");
    }
  }

  void header() {
    toml_.raw("# The machine " + (options_.source.empty() ? std::string("dumped") : options_.source) +
              " shows, as it was at reset:");
    toml_.raw("# read from its configuration space by fabric-sim import. What its firmware chose (widths,");
    toml_.raw("# frequencies, unit IDs, bus numbers, routes) is left out; values the dump does not show");
    toml_.raw("# carry the format's default and say so at their line.");
    toml_.raw("[machine]");
    toml_.key("", "name", quoted(options_.name));
    size_t devices = 0;
    for (const ImportedChain& c : m_.chains) devices += c.devices.size();
    const std::string family = m_.family == sim::Family::k0Fh ? "0Fh" : "10h";
    toml_.key("", "summary",
              quoted(std::to_string(m_.processors.size()) + " family " + family + " processors, " +
                     std::to_string(m_.coherent.size()) + " coherent links, " + std::to_string(m_.chains.size()) +
                     " IO chains of " + std::to_string(devices) + " devices, imported from a dump"));
  }

  // Plain keys come first, then the northbridge table, then the links. TOML files a key under the
  // table opened last, so a processor key written after the northbridge() call would land in the
  // wrong table.
  void processor(size_t position) {
    const ImportedProcessor& p = m_.processors[position];
    const std::string owner = position_name(static_cast<int>(position));
    const bool f10h = p.family == sim::Family::k10h;
    toml_.blank();
    toml_.raw("[[processor]]            # " + owner + ": node " + std::to_string(p.node) + ", bus 0 device " +
              hex(0x18u + p.node, 2));
    toml_.key("", "family", quoted(f10h ? "10h" : "0Fh"));
    value<uint8_t>("", "model", p.model, kDefaultModel, owner, number);
    value<uint8_t>("", "stepping", p.stepping, kDefaultStepping, owner, number);
    value<uint8_t>("", "cores", p.cores, kDefaultCores, owner, number);
    // For family 0Fh neither the key nor an assumed default appears.
    if (f10h) value<uint8_t>("", "disabled_cores", p.disabled_cores, kDefaultDisabledCores, owner, number);
    value<uint8_t>("", "capacity", p.capacity, kDefaultCapacity, owner, number);
    value<uint8_t>("", "southbridge_link", p.southbridge_link, kDefaultSouthbridgeLink, owner, number);
    if (f10h) northbridge(p, owner);
    for (const ImportedProcessorLink& l : p.links) processor_link(p, l, owner);
  }

  void northbridge(const ImportedProcessor& p, const std::string& owner) {
    toml_.raw("  [processor.northbridge]");
    value<uint8_t>("  ", "clock", p.clock, kDefaultClock, owner, number);
    value<bool>("  ", "divide", p.divide, false, owner, boolean);
    value<bool>("  ", "from_fuse", p.from_fuse, false, owner, boolean);
    value<uint8_t>("  ", "fuse_clock", p.fuse_clock, 0, owner, number);
    value<uint8_t>("  ", "fuse_addend", p.fuse_addend, 0, owner, number);
    value<bool>("  ", "addend_disabled", p.addend_disabled, false, owner, boolean);
  }

  static const char* kind_name(LinkKind kind) {
    switch (kind) {
      case LinkKind::kCoherent:
        return "coherent";
      case LinkKind::kNoncoherent:
        return "IO chain";
      case LinkKind::kUnconnected:
        break;
    }
    return "not connected";
  }

  void processor_link(const ImportedProcessor& p, const ImportedProcessorLink& l, const std::string& owner) {
    const std::string who = owner + " link " + std::to_string(l.link);
    // The first state that applies wins. The kind comes last because a link the dump does not show
    // may still hold its initial kind, and would then be called not connected.
    toml_.raw("  [[processor.link]]     # " + who + ": " +
              (l.no_capability_block ? std::string("no capability block")
               : l.shown             ? std::string(kind_name(l.kind))
                                     : std::string("not in the dump")));
    toml_.key("  ", "link", std::to_string(l.link));
    // Such a link has no width or frequency registers to describe. Going on would write defaults
    // for them and list those as assumed.
    if (l.no_capability_block) {
      addition("  ", "capability_block", "false", "the function's capability list holds none for this link");
      return;
    }
    const uint16_t default_frequencies =
        p.family == sim::Family::k10h ? kDefaultFrequencies10h : kDefaultFrequencies0Fh;
    value<uint8_t>("  ", "max_width_in", l.max_width_in, kDefaultProcessorWidth, who, number);
    value<uint8_t>("  ", "max_width_out", l.max_width_out, kDefaultProcessorWidth, who, number);
    // The mask may be absent, and dereferencing an empty optional is undefined, hence the test.
    // The empty comment does not show then, because value() puts its own in its place.
    value<uint16_t>("  ", "frequencies", l.frequencies, default_frequencies, who, mask,
                    l.frequencies ? frequency_list(*l.frequencies) : "");
    if (l.not_connected_at_reset) {
      addition("  ", "not_connected", "true", "width code 7 and Link Failure, as an unconnected link reads");
    }
  }

  void coherent(const ImportedCoherentLink& c) {
    const int a = m_.position_of(c.node_a);
    const int b = m_.position_of(c.node_b);
    toml_.blank();
    toml_.raw("[[coherent]]             # " + position_name(a) + " L" + std::to_string(c.link_a) + " - " +
              position_name(b) + " L" + std::to_string(c.link_b));
    toml_.key("", "from", std::to_string(a));
    toml_.key("", "from_link", std::to_string(c.link_a));
    toml_.key("", "to", std::to_string(b));
    toml_.key("", "to_link", std::to_string(c.link_b));
  }

  // The bus stands in the heading's comment and not in a key, because the firmware assigned it.
  // The devices must follow at once, as each [[chain.device]] joins the [[chain]] opened last.
  void chain(const ImportedChain& c) {
    const int position = m_.position_of(c.node);
    toml_.blank();
    toml_.raw("[[chain]]                # behind " + position_name(position) + " L" + std::to_string(c.link) +
              ", bus " + hex(c.bus, 2) + " in the dump");
    toml_.key("", "processor", std::to_string(position));
    toml_.key("", "link", std::to_string(c.link));
    for (size_t i = 0; i < c.devices.size(); ++i) device(c, i);
  }

  void device(const ImportedChain& c, size_t depth) {
    const ImportedDevice& d = c.devices[depth];
    const std::string who =
        "chain " + position_name(m_.position_of(c.node)) + " L" + std::to_string(c.link) + " D" + std::to_string(depth);
    // The identification word holds the vendor in its low half and the device in its high half:
    // 0x12345678 gives vendor 0x5678, device 0x1234 and the name "5678:1234".
    const uint32_t vendor = d.id & 0xFFFF;
    const uint32_t device_id = d.id >> 16;
    char name[16];
    std::snprintf(name, sizeof name, "%04x:%04x", vendor, device_id);
    toml_.raw("  [[chain.device]]       # D" + std::to_string(depth) + ": " + to_string(d.at) +
              " in the dump, unit ID " + std::to_string(d.unit_id));
    toml_.key("  ", "name", quoted(name));
    toml_.key("  ", "vendor", hex(vendor, 4));
    toml_.key("  ", "device", hex(device_id, 4));
    toml_.key("  ", "unit_count", std::to_string(d.unit_count));
    toml_.key("  ", "master_host_link", std::to_string(d.master_host_link));
    toml_.key("  ", "retry_mode", boolean(d.retry_mode));
    toml_.key("  ", "gen3", boolean(d.gen3));
    toml_.key("  ", "leading_block", boolean(d.leading_block));
    // This and the next optional key have to come before the link tables, which would otherwise
    // claim them. Two blocks A and B give ["A", "B"]; an empty list writes no key.
    if (!d.leading_ht_blocks.empty()) {
      std::string list;
      for (const std::string& b : d.leading_ht_blocks) list += (list.empty() ? "" : ", ") + quoted(b);
      addition("  ", "leading_ht_blocks", "[" + list + "]", "HyperTransport blocks before the slave/primary one");
    }
    if (d.buses_behind > 0) {
      addition("  ", "buses_behind", std::to_string(d.buses_behind), "buses its bridges take");
    }
    // Both links get a table, including the one that ends the chain. Either number can face the
    // host, so the heading is marked by comparing with master_host_link and not by its place in
    // the order.
    for (uint8_t link = 0; link < 2; ++link) {
      const ImportedIoLink& l = d.links[link];
      const std::string link_who = who + " link" + std::to_string(link);
      toml_.raw("    [chain.device.link" + std::to_string(link) + "]" +
                (link == d.master_host_link ? "   # towards the host" : ""));
      value<uint8_t>("    ", "max_width_in", l.max_width_in, kDefaultDeviceWidth, link_who, number);
      value<uint8_t>("    ", "max_width_out", l.max_width_out, kDefaultDeviceWidth, link_who, number);
      value<uint16_t>("    ", "frequencies", l.frequencies, kDefaultDeviceFrequencies, link_who, mask,
                      l.frequencies ? frequency_list(*l.frequencies) : "");
    }
  }

  const ImportedMachine& m_;
  const WriterOptions& options_;
  Toml toml_;
  Assumed assumed_;
};

}  // namespace

// The loop stops at code 14 because the table has no entry for 15, whose bit is told separately.
// 0x0005 gives "200, 400 MHz", 0x8001 gives "200 MHz, and bit 15", and 0 gives "no frequency".
std::string frequency_list(uint16_t mask) {
  std::string list;
  for (unsigned code = 0; code < 15; ++code) {
    if ((mask & (1u << code)) != 0) list += (list.empty() ? "" : ", ") + std::to_string(kMhzOfCode[code]);
  }
  list = list.empty() ? "no frequency" : list + " MHz";
  if ((mask & 0x8000u) != 0) list += ", and bit 15";
  return list;
}

WrittenDescription write_description(const ImportedMachine& machine, const WriterOptions& options) {
  return Writer(machine, options).write();
}

}  // namespace dump
