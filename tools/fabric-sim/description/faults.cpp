// The link faults a description gives the model machine.
#include "fabric-sim/description/names.h"
#include "fabric-sim/description/sections.h"

namespace fabric_sim {
namespace reader {

namespace {

// A missing key and "none" mean the same, which lets write_fault leave the key out.
sim::LinkFailure failure_of(const Table& t) {
  auto text = t.string("failure");
  if (!text || *text == "none") return sim::LinkFailure::kNone;
  if (*text == "clears") return sim::LinkFailure::kClears;
  if (*text == "sticks") return sim::LinkFailure::kSticks;
  if (*text == "appears-later") return sim::LinkFailure::kAppearsLater;
  if (*text == "after-warm-reset") return sim::LinkFailure::kAfterWarmReset;
  // Nothing is returned after this call, so the function relies on fail not coming back.
  t.fail("failure", "\"" + *text +
                        "\" is no Link Failure behaviour; allowed \"none\", \"clears\", \"sticks\", "
                        "\"appears-later\" or \"after-warm-reset\"");
}

}  // namespace

// The caller must pass the same set for all faults of one description, since duplicates are found
// only through it. The end is read first, then checked, and only then entered in the set.
LinkFaultDesc read_fault(const Table& t, const std::vector<ProcessorDesc>& processors,
                         std::set<std::pair<int, uint8_t>>& seen) {
  LinkFaultDesc f;
  f.line = t.line();
  t.attempt([&] {
    f.where = link_end(t, processors, "processor", "link");
    require_connectable(t, "link", f.where, processors,
                        "such a link shows what real parts show at reset and takes no faults of its own");
    // The key is the pair of position and link, so link 1 of P0 and link 1 of P1 do not clash;
    // insert reports false when the pair is already there.
    if (!seen.insert({f.where.position, f.where.link}).second) {
      t.fail("link", "a second fault for " + processor_name(f.where.position) + " link " +
                         std::to_string(f.where.link) + "; describe all of a link's faults in one [[fault]]");
    }
  });
  t.attempt([&] { f.failure = failure_of(t); });
  t.attempt(
      [&] { f.crc_errors = static_cast<uint8_t>(t.integer("crc_errors", 0, 3, 0, "0 to 3 (CRC error bits 9:8)")); });
  t.attempt([&] { f.end_of_chain = t.boolean("end_of_chain", false); });
  t.attempt([&] { f.transmitter_off = t.boolean("transmitter_off", false); });
  return f;
}

}  // namespace reader
}  // namespace fabric_sim
