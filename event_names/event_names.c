/* The event catalogue's names: one entry per code of fabric_init.h, fields in payload order. */
#include "fabric/event_names.h"

#include <stddef.h>

#include "fabric/fabric_init.h"

/* Lookup goes by code, so the order of the entries does not affect the result. Position i in the
   field list names payload byte 1 + i, because byte 0 holds the length. Slots without an
   initialiser become null, which marks the end: EV_COH_NO_ANSWER has two names and three nulls.
   EV_COH_PORTS_FULL and EV_NC_UNIT_IDS_EXHAUSTED fill all five slots and have no null, so a reader
   must also stop at FABRIC_EVENT_MAX_FIELDS. */
static const FabricEventName kCatalogue[] = {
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

/* Linear search; the result points into the constant table, so it stays valid for the whole run
   and is not the caller's to free. */
const FabricEventName* fabric_event_name(uint32_t code) {
  for (size_t i = 0; i < sizeof kCatalogue / sizeof kCatalogue[0]; ++i) {
    if (kCatalogue[i].code == code) return &kCatalogue[i];
  }
  return NULL;
}

/* The class comes from the event itself, since the table does not record it. The strings are
   constants, and a value outside the four classes, such as 1, gives null. */
const char* fabric_event_class_name(uint32_t event_class) {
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
      return NULL;
  }
}
