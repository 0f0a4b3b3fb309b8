// The processors and the coherent links between them.
#include <cctype>
#include <set>

#include "fabric-sim/description/names.h"
#include "fabric-sim/description/sections.h"
#include "fabric-sim/description/value_forms.h"

namespace fabric_sim {
namespace reader {

namespace {

// The text is lowered before it is compared, so 0FH, 0fh and Fh all name family 0Fh. A missing or
// unknown name ends in a failure and not in a default family.
sim::Family family_of(const Table& t) {
  auto text = t.string("family");
  if (!text) t.fail_here("the key 'family' is required here; allowed \"0Fh\" or \"10h\"");
  std::string lower;
  for (char c : *text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "0fh" || lower == "fh") return sim::Family::k0Fh;
  if (lower == "10h") return sim::Family::k10h;
  t.fail("family", "\"" + *text + "\" is not a processor family of this fabric; allowed \"0Fh\" or \"10h\"");
}

// The two families encode in opposite directions: 0Fh gives 1, 2 and 8 nodes the fields 0, 1 and
// 2, while 10h gives 8, 4, 2 and 1 nodes the fields 0, 1, 2 and 3. The last branch takes every
// other number, so the caller must check the capacity first.
uint8_t capacity_field(sim::Family family, uint8_t capacity) {
  if (family == sim::Family::k0Fh) return capacity == 1 ? 0 : capacity == 2 ? 1 : 2;
  return capacity == 8 ? 0 : capacity == 4 ? 1 : capacity == 2 ? 2 : 3;
}

void read_northbridge(const Table& t, ProcessorDesc& p) {
  sim::NbClockSpec& c = p.params.clock;
  t.attempt([&] { c.clock_value = static_cast<uint8_t>(t.integer("clock", 0, 31, c.clock_value)); });
  t.attempt([&] { c.divide = t.boolean("divide", c.divide); });
  t.attempt([&] { c.from_fuse = t.boolean("from_fuse", c.from_fuse); });
  t.attempt([&] { c.fuse_value = static_cast<uint8_t>(t.integer("fuse_clock", 0, 31, c.fuse_value)); });
  t.attempt([&] { c.fuse_addend = static_cast<uint8_t>(t.integer("fuse_addend", 0, 7, c.fuse_addend)); });
  t.attempt([&] { c.addend_disabled = t.boolean("addend_disabled", c.addend_disabled); });
}

// What an earlier boot left on the link: the widths and frequency it runs at
// from reset, and whether its two sublinks run as one.
void read_start_state(const Table& t, sim::Family family, uint8_t link, sim::ProcessorLinkSpec& params) {
  // Each value is written only when its key gives one, so an absent key leaves what `params`
  // starts with.
  t.attempt([&] {
    if (auto code = frequency(t, "frequency")) params.start_frequency = *code;
  });
  t.attempt([&] {
    if (auto code = width_code(t, "width_in")) params.start_width_in = *code;
  });
  t.attempt([&] {
    if (auto code = width_code(t, "width_out")) params.start_width_out = *code;
  });
  t.attempt([&] {
    params.ganged = t.boolean("ganged", false);
    if (!params.ganged) return;
    if (family == sim::Family::k0Fh) t.fail("ganged", "family 0Fh links have no sublinks to run ganged");
    // Numbers 4 to 7 are second sublinks: for link 5, 5 & 3 = 1 names link 1 as the one to
    // describe.
    if (link >= 4) {
      t.fail("ganged", "link " + std::to_string(link) + " is the second sublink of link " + std::to_string(link & 3) +
                           "; a ganged link is described on its sublink 0, links 0 to 3");
    }
  });
}

// The link number comes first: the other keys describe that link.
void read_processor_link(const Table& t, ProcessorDesc& p, std::set<uint8_t>& seen) {
  const uint8_t max = links_of(p.params.family);
  uint8_t link = 0;
  const bool numbered = t.attempt([&] {
    link = static_cast<uint8_t>(
        t.required_integer("link", 0, max - 1, max == 3 ? "0 to 2 on family 0Fh" : "0 to 7 on family 10h"));
    // A repeated number fails here, which makes `numbered` false and sends the rest of the table
    // to the unused copy, so the first description of the link isn't overwritten.
    if (!seen.insert(link).second) t.fail("link", "link " + std::to_string(link) + " is described twice");
  });
  // A link in error is still checked, key by key, on a copy that goes nowhere.
  sim::ProcessorLinkSpec unused;
  sim::ProcessorLinkSpec& params = numbered ? p.params.links[link] : unused;
  t.attempt([&] { params.capability_block = t.boolean("capability_block", true); });
  if (!params.capability_block) {
    for (const char* other : {"max_width_in", "max_width_out", "frequencies", "type_flags", "not_connected",
                              "frequency", "width_in", "width_out", "ganged"}) {
      // Each key has its own attempt, so every key that doesn't belong here is found, not just the
      // first.
      t.attempt([&] {
        if (t.has(other)) t.fail(other, "a link without a capability block has no registers to describe");
      });
    }
    return;
  }
  t.attempt([&] { params.not_connected = t.boolean("not_connected", false); });
  t.attempt([&] {
    if (auto code = width_code(t, "max_width_in")) params.max_width_in_code = *code;
  });
  t.attempt([&] {
    if (auto code = width_code(t, "max_width_out")) params.max_width_out_code = *code;
  });
  t.attempt([&] {
    if (auto mask = frequency_set(t, "frequencies")) {
      // An absent key keeps the default set; an empty set is an error and not a way to ask for the
      // default.
      if (*mask == 0) t.fail("frequencies", "a link supports at least one frequency");
      params.freq_cap = *mask;
    }
  });
  t.attempt([&] {
    // The conflict is tested before the flags are stored, so a link not connected keeps the
    // default `type_flags`.
    if (params.not_connected && t.has("type_flags")) {
      t.fail("type_flags", "a link not connected reads link type 0; give either 'not_connected' or 'type_flags'");
    }
    if (auto flags = t.integer("type_flags", 0, 31)) params.type_flags = static_cast<int>(*flags);
  });
  // `not_connected` must have been read by now: it decides whether the start keys are read or
  // refused.
  if (!params.not_connected) {
    read_start_state(t, p.params.family, link, params);
    return;
  }
  // No earlier boot changes what such a link reads at reset.
  for (const char* start : {"frequency", "width_in", "width_out", "ganged"}) {
    t.attempt([&] {
      if (t.has(start)) t.fail(start, "a link not connected starts as real parts show it: width code 7, failed");
    });
  }
}

void read_cores(const Table& t, ProcessorDesc& p) {
  const bool f10h = p.params.family == sim::Family::k10h;
  // The model must be read before this: from model 8 on, family 10h allows 8 cores and a 6-bit
  // mask, where its earlier models stop at 4 cores and 4 bits.
  const bool wide_cores = f10h && p.params.model >= 8;
  t.attempt([&] {
    p.params.cores = static_cast<uint8_t>(t.integer("cores", 1, wide_cores ? 8 : 4, 2,
                                                    wide_cores ? "1 to 8 on family 10h model 8 and later"
                                                    : f10h     ? "1 to 4 on family 10h models 0 to 7"
                                                               : "1 to 4 on family 0Fh"));
  });
  t.attempt([&] {
    if (!t.has("disabled_cores")) return;
    if (!f10h) t.fail("disabled_cores", "family 0Fh processors have no disabled-core mask");
    const int mask_bits = wide_cores ? 6 : 4;
    // Six bits give a highest mask of (1 << 6) - 1 = 63, four bits give 15.
    p.params.disabled_cores = static_cast<uint8_t>(
        t.integer("disabled_cores", 0, (1 << mask_bits) - 1, 0, "a mask of " + std::to_string(mask_bits) + " bits"));
  });
}

void read_capacity(const Table& t, ProcessorDesc& p) {
  const bool f10h = p.params.family == sim::Family::k10h;
  p.capacity = static_cast<uint8_t>(t.integer("capacity", 1, 8, 8));
  // The range 1 to 8 still lets 3, 5, 6 and 7 through, and 4 on family 0Fh, so the allowed values
  // are compared one by one. Only then is the capacity encoded.
  const bool capacity_ok = f10h ? (p.capacity == 1 || p.capacity == 2 || p.capacity == 4 || p.capacity == 8)
                                : (p.capacity == 1 || p.capacity == 2 || p.capacity == 8);
  if (!capacity_ok) {
    t.fail("capacity", std::to_string(p.capacity) + " nodes is not a capacity of this family; allowed " +
                           (f10h ? "1, 2, 4 or 8" : "1, 2 or 8"));
  }
  p.params.capacity_field = capacity_field(p.params.family, p.capacity);
}

}  // namespace

// The family decides the ranges of the keys after it; a processor whose
// family is in error is checked as family 10h, whose ranges hold family 0Fh's.
ProcessorDesc read_processor(const Table& t) {
  // Order matters: the family sets the ranges of cores, capacity and links, and the model must be
  // in place before `read_cores` looks at it. Keys fail one at a time, so a single pass can find
  // several errors and a partly filled processor is still returned.
  ProcessorDesc p;
  p.line = t.line();
  t.attempt([&] { p.name = t.string("name").value_or(""); });
  t.attempt([&] { p.params.family = family_of(t); });
  const bool f10h = p.params.family == sim::Family::k10h;
  t.attempt([&] { p.params.model = static_cast<uint8_t>(t.integer("model", 0, 255, p.params.model)); });
  t.attempt([&] { p.params.stepping = static_cast<uint8_t>(t.integer("stepping", 0, 15, 0)); });
  read_cores(t, p);
  t.attempt([&] { read_capacity(t, p); });
  const uint8_t max = links_of(p.params.family);
  t.attempt([&] {
    p.params.southbridge_link = static_cast<uint8_t>(
        t.integer("southbridge_link", 0, max - 1, 0, max == 3 ? "0 to 2 on family 0Fh" : "0 to 7 on family 10h"));
  });
  t.attempt([&] {
    auto nb = t.table("northbridge", {"clock", "divide", "from_fuse", "fuse_clock", "fuse_addend", "addend_disabled"});
    if (!nb) return;
    // The table is refused for family 0Fh whatever it holds; an absent table leaves the clock's
    // defaults.
    if (!f10h)
      t.fail("northbridge", "family 0Fh processors have a fixed link frequency limit and no clock to describe");
    read_northbridge(*nb, p);
  });
  // The set lives for one processor, so the same link number may appear again on another.
  std::set<uint8_t> seen;
  for (const Table& link :
       t.tables("link", {"link", "max_width_in", "max_width_out", "frequencies", "type_flags", "frequency", "width_in",
                         "width_out", "ganged", "not_connected", "capability_block"})) {
    read_processor_link(link, p, seen);
  }
  return p;
}

LinkEnd link_end(const Table& t, const std::vector<ProcessorDesc>& processors, const std::string& position_key,
                 const std::string& link_key) {
  const int count = static_cast<int>(processors.size());
  // The position comes first because its processor's family sets the link range. A failure in
  // either key leaves the function, so the index into `processors` is within range and no
  // half-read end is returned.
  const auto position = static_cast<int>(
      t.required_integer(position_key, 0, count - 1,
                         count == 1 ? "0 (the machine has one processor)"
                                    : "0 to " + std::to_string(count - 1) + " (the processors described)"));
  const uint8_t max = links_of(processors[static_cast<size_t>(position)].params.family);
  const auto link =
      static_cast<uint8_t>(t.required_integer(link_key, 0, max - 1,
                                              max == 3 ? "0 to 2 on family 0Fh processor " + processor_name(position)
                                                       : "0 to 7 on family 10h processor " + processor_name(position)));
  return LinkEnd{position, link};
}

// Needs an end that `link_end` has already checked, since its position and link are used as
// indexes. `reason` closes the message with the rule the caller applies.
void require_connectable(const Table& t, const std::string& key, LinkEnd end,
                         const std::vector<ProcessorDesc>& processors, const std::string& reason) {
  const sim::ProcessorLinkSpec& l = processors[static_cast<size_t>(end.position)].params.links[end.link];
  if (!l.not_connected && l.capability_block) return;
  t.fail(key, processor_name(end.position) + " link " + std::to_string(end.link) + " is described " +
                  (l.not_connected ? "not connected (not_connected = true)"
                                   : "without a capability block (capability_block = false)") +
                  "; " + reason);
}

CoherentLinkDesc read_coherent(const Table& t, const std::vector<ProcessorDesc>& processors, LinkUse& use) {
  CoherentLinkDesc c;
  c.line = t.line();
  const bool from = t.attempt([&] { c.a = link_end(t, processors, "from", "from_link"); });
  const bool to = t.attempt([&] { c.b = link_end(t, processors, "to", "to_link"); });
  // An end that failed holds default numbers, and comparing or claiming those would raise errors
  // about links the table never named.
  if (!from || !to) return c;
  t.attempt([&] {
    // This failure skips the four checks below, which make sense only for two different
    // processors. Each of those has its own attempt, so a problem at the from end doesn't hide one
    // at the to end.
    if (c.a.position == c.b.position) t.fail("to", "a coherent link joins two different processors");
    t.attempt(
        [&] { require_connectable(t, "from_link", c.a, processors, "a coherent link joins two connected links"); });
    t.attempt([&] { require_connectable(t, "to_link", c.b, processors, "a coherent link joins two connected links"); });
    t.attempt([&] { use.claim(t, "from_link", c.a, "joined"); });
    t.attempt([&] { use.claim(t, "to_link", c.b, "joined"); });
  });
  return c;
}

}  // namespace reader
}  // namespace fabric_sim
