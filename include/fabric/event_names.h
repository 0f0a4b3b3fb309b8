/*
 * The names of the module's events, for firmware logs: the code's name and
 * the names of its payload fields, in payload order. A separate library
 * (fabric_event_names, libfabric_event_names.a) from the module, so that a
 * firmware without a log pays nothing for it. Freestanding C: constant data
 * and two lookups, no writable data, no C library.
 *
 *   const FabricEventName* n = fabric_event_name(code);
 *   log("%s %s", fabric_event_class_name(event_class), n ? n->name : "?");
 *   for (unsigned i = 0; n && i < FABRIC_EVENT_MAX_FIELDS && n->fields[i]; ++i)
 *     log(" %s=%u", n->fields[i], payload[1 + i]);
 */
#ifndef FABRIC_EVENT_NAMES_H
#define FABRIC_EVENT_NAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest payload of the catalogue has five fields after its length byte. */
#define FABRIC_EVENT_MAX_FIELDS 5

typedef struct FabricEventName {
  uint32_t code;                               /* EV_COH_NODE_ADDED */
  const char* name;                            /* "EV_COH_NODE_ADDED" */
  const char* fields[FABRIC_EVENT_MAX_FIELDS]; /* payload bytes 1, 2, ...; null after the last */
} FabricEventName;

/* The catalogue entry of an event code; null for a code outside the catalogue. */
const FabricEventName* fabric_event_name(uint32_t code);

/* "error", "hw-fault", "warning", "info"; null for another class. */
const char* fabric_event_class_name(uint32_t event_class);

#ifdef __cplusplus
}
#endif

#endif /* FABRIC_EVENT_NAMES_H */
