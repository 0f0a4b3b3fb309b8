/*
 * Turns the raw events of a run into something that can be printed by name. One table ties each
 * known code to its name and to the names of its payload bytes; name() and fields() look a code up
 * there, and fields_text() writes out what fields() returns. A code that is not in the table still
 * prints, under a name made from its number and with numbered bytes. The payload is copied on
 * delivery, so an Event does not lean on the caller's buffer.
 */
#include "fabric-sim/events.h"

#include "fabric-sim/names.h"
#include "fabric/fabric_init.h"

namespace fabric_sim {
namespace {

struct CatalogueEntry {
  uint32_t code;
  const char* name;
  std::vector<const char*> fields;  // payload bytes 1, 2, ... in order
};

const std::vector<CatalogueEntry>& catalogue() {
  static const std::vector<CatalogueEntry> entries = {
      {EV_COH_UNMATCHED, "EV_COH_UNMATCHED", {"last_node"}},
      {EV_COH_PORTS_FULL, "EV_COH_PORTS_FULL", {"node", "link", "far_node", "last_node", "max_links"}},
      {EV_COH_INCOMPATIBLE, "EV_COH_INCOMPATIBLE", {"node", "link", "last_node"}},
      {EV_COH_NODE_ADDED, "EV_COH_NODE_ADDED", {"node", "link", "new_node"}},
      {EV_COH_OVER_CAPACITY, "EV_COH_OVER_CAPACITY", {"node", "link", "node_limit", "last_node"}},
      {EV_COH_UNKNOWN_FAMILY, "EV_COH_UNKNOWN_FAMILY", {"node", "base_family", "extended_family"}},
      {EV_COH_STALE_TOKEN, "EV_COH_STALE_TOKEN", {"node", "link", "token", "last_node"}},
      {EV_COH_NO_ANSWER, "EV_COH_NO_ANSWER", {"node", "link"}},
      {EV_NC_UNIT_IDS_EXHAUSTED, "EV_NC_UNIT_IDS_EXHAUSTED", {"node", "link", "depth", "next_unit_id", "unit_count"}},
      {EV_NC_PORTS_FULL, "EV_NC_PORTS_FULL", {"node", "link", "depth", "max_links"}},
      {EV_NC_BUS_RANGE_EXHAUSTED, "EV_NC_BUS_RANGE_EXHAUSTED", {"node", "link", "next_bus"}},
      {EV_NC_CFG_MAPS_FULL, "EV_NC_CFG_MAPS_FULL", {"node", "link"}},
      {EV_NC_UNIT_ID_MISMATCH, "EV_NC_UNIT_ID_MISMATCH", {"node", "link", "depth", "unit_id"}},
      {EV_NC_CHAIN_END, "EV_NC_CHAIN_END", {"node", "link", "last_depth"}},
      {EV_OPT_RETRY_MISSING, "EV_OPT_RETRY_MISSING", {"node", "link", "depth"}},
      {EV_OPT_GEN3_MISSING, "EV_OPT_GEN3_MISSING", {"node", "link", "depth"}},
      {EV_OPT_NO_COMMON_FREQUENCY, "EV_OPT_NO_COMMON_FREQUENCY", {"node", "link", "depth"}},
      {EV_HW_LINK_FAILURE, "EV_HW_LINK_FAILURE", {"node", "link"}},
      {EV_HW_CRC_ERROR, "EV_HW_CRC_ERROR", {"node", "link", "crc_errors"}},
  };
  return entries;
}

// The entry for a code, or null when the table has none; callers must test for that.
const CatalogueEntry* find(uint32_t code) {
  for (const CatalogueEntry& e : catalogue()) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

}  // namespace

Event Event::delivered(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  Event e;
  e.event_class = event_class;
  e.code = code;
  // payload[0] counts itself along with the bytes after it: a 3 copies payload[1] and payload[2].
  // A null payload, or a count of 0 or 1, leaves the event's payload empty.
  if (payload != nullptr && payload[0] > 1) e.payload.assign(payload + 1, payload + payload[0]);
  return e;
}

std::string Event::class_name() const {
  switch (event_class) {
    case EV_CLASS_ERROR:
      return "error";
    case EV_CLASS_HW_FAULT:
      return "hw-fault";
    case EV_CLASS_WARNING:
      return "warning";
    case EV_CLASS_INFO:
      return "info";
    default:
      return "class " + std::to_string(event_class);
  }
}

std::string Event::name() const {
  const CatalogueEntry* e = find(code);
  return e ? e->name : "unknown event " + hex(code, 4);
}

std::vector<EventField> Event::fields() const {
  const CatalogueEntry* e = find(code);
  std::vector<EventField> out;
  // The bytes received set the number of fields, not the table. EV_COH_NO_ANSWER names two, so a
  // third byte comes out as byte3, and a shorter payload gives fewer fields.
  for (size_t i = 0; i < payload.size(); ++i) {
    const bool named = e && i < e->fields.size();
    out.push_back(EventField{named ? e->fields[i] : "byte" + std::to_string(i + 1), payload[i]});
  }
  return out;
}

std::string Event::fields_text() const {
  std::string text;
  for (const EventField& f : fields()) {
    // The two family fields are in hex whatever their value, and so is 0xFF in any field; the rest
    // is decimal.
    const bool as_hex = f.value == 0xFF || f.name == "base_family" || f.name == "extended_family";
    text += (text.empty() ? "" : " ") + f.name + "=" + (as_hex ? hex(f.value, 2) : std::to_string(f.value));
  }
  return text;
}

}  // namespace fabric_sim
