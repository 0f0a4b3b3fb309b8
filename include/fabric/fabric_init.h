/*
 * Fabric initialisation module: public interface for host firmware.
 *
 * The host calls fabric_init() once per boot, on the boot processor, with a
 * PlatformConfig that it keeps valid and unchanged for the whole call. The
 * module discovers and numbers the processors joined by coherent links,
 * programs their routing tables from a matching topology graph, numbers the
 * IO chains, selects and programs link widths and frequencies, and tunes
 * traffic distribution and link buffers. It returns nothing; what it has to
 * say arrives as events through on_event.
 *
 * Every callback is optional: a null pointer behaves as a callback that
 * returned false (or changed nothing). Boolean results count by their low
 * 8 bits. Pointers handed to callbacks point into the module's own storage
 * and are valid only during the call.
 */
#ifndef FABRIC_FABRIC_INIT_H
#define FABRIC_FABRIC_INIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Callback types; the member names and signatures of PlatformConfig are the contract. */
typedef uint8_t (*FabricSkipLinkFn)(uint8_t node, uint8_t link);
typedef uint8_t (*FabricBusOverrideFn)(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate);
typedef uint8_t (*FabricDeviceListFn)(uint8_t node, uint8_t link, const uint8_t** list);
typedef void (*FabricDeviceCapsFn)(uint8_t node, uint8_t link, uint8_t depth, uint32_t addr_top, uint32_t bus,
                                   uint32_t device, uint32_t id, uint8_t device_link, uint8_t* width_in,
                                   uint8_t* width_out, uint16_t* freq_cap);
typedef void (*FabricCpuLinkLimitsFn)(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b,
                                      uint8_t* width_a_to_b, uint8_t* width_b_to_a, uint16_t* freq_limit);
typedef void (*FabricIoLinkLimitsFn)(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_a_to_b,
                                     uint8_t* width_b_to_a, uint16_t* freq_limit);
typedef uint8_t (*FabricSkipRegangFn)(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b);
typedef uint8_t (*FabricCustomTrafficFn)(void);
typedef uint8_t (*FabricCustomBuffersFn)(uint8_t node);
typedef void (*FabricIoPortOverrideFn)(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link,
                                       uint8_t* width_in, uint8_t* width_out, uint8_t* freq);
typedef void (*FabricCpuPortOverrideFn)(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out,
                                        uint8_t* freq);
typedef void (*FabricEventFn)(uint32_t event_class, uint32_t code, const uint8_t* payload);

/*
 * topology_list: null-terminated array of topology graphs (byte strings:
 * N, then N x N cells of two bytes, broadcast mask then routes byte, row by
 * row). Null selects the built-in catalogue; a host list replaces it.
 */
typedef struct __attribute__((packed)) PlatformConfig {
  const uint8_t* const* topology_list;
  uint8_t bus_start;
  uint8_t bus_max;
  uint8_t bus_increment;
  uint8_t (*on_skip_link)(uint8_t node, uint8_t link);
  uint8_t (*on_bus_override)(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate);
  uint8_t (*on_device_list)(uint8_t node, uint8_t link, const uint8_t** list);
  void (*on_device_caps)(uint8_t node, uint8_t link, uint8_t depth, uint32_t addr_top, uint32_t bus, uint32_t device,
                         uint32_t id, uint8_t device_link, uint8_t* width_in, uint8_t* width_out, uint16_t* freq_cap);
  void (*on_cpu_link_limits)(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b, uint8_t* width_a_to_b,
                             uint8_t* width_b_to_a, uint16_t* freq_limit);
  void (*on_io_link_limits)(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_a_to_b, uint8_t* width_b_to_a,
                            uint16_t* freq_limit);
  uint8_t (*on_skip_regang)(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b);
  uint8_t (*on_custom_traffic)(void);
  uint8_t (*on_custom_buffers)(uint8_t node);
  void (*on_io_port_override)(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link, uint8_t* width_in,
                              uint8_t* width_out, uint8_t* freq);
  void (*on_cpu_port_override)(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out, uint8_t* freq);
  void (*on_event)(uint32_t event_class, uint32_t code, const uint8_t* payload);
} PlatformConfig;

#if defined(__i386__)
#ifdef __cplusplus
#define FABRIC_STATIC_ASSERT static_assert
#else
#define FABRIC_STATIC_ASSERT _Static_assert
#endif
/* The firmware ABI: 55 bytes, packed, 4-byte pointers. */
FABRIC_STATIC_ASSERT(sizeof(PlatformConfig) == 55, "PlatformConfig is 55 bytes");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, topology_list) == 0, "topology_list at 0");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, bus_start) == 4, "bus_start at 4");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, bus_max) == 5, "bus_max at 5");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, bus_increment) == 6, "bus_increment at 6");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_skip_link) == 7, "on_skip_link at 7");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_bus_override) == 11, "on_bus_override at 11");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_device_list) == 15, "on_device_list at 15");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_device_caps) == 19, "on_device_caps at 19");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_cpu_link_limits) == 23, "on_cpu_link_limits at 23");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_io_link_limits) == 27, "on_io_link_limits at 27");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_skip_regang) == 31, "on_skip_regang at 31");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_custom_traffic) == 35, "on_custom_traffic at 35");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_custom_buffers) == 39, "on_custom_buffers at 39");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_io_port_override) == 43, "on_io_port_override at 43");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_cpu_port_override) == 47, "on_cpu_port_override at 47");
FABRIC_STATIC_ASSERT(offsetof(PlatformConfig, on_event) == 51, "on_event at 51");
#undef FABRIC_STATIC_ASSERT
#endif

/*
 * Event classes. The payload's byte 0 is its total length, byte 0 included;
 * the fields after it are unsigned bytes, listed with each code below.
 */
enum FabricEventClass {
  EV_CLASS_ERROR = 2,    /* a step failed or a table or range ran out */
  EV_CLASS_HW_FAULT = 3, /* a link showed a failure indication, now cleared */
  EV_CLASS_WARNING = 4,  /* a link runs at a rate the device lacks a capability for */
  EV_CLASS_INFO = 5      /* progress: a node was numbered, a chain was walked */
};

enum FabricEventCode {
  /* (2, last_node) */
  EV_COH_UNMATCHED = 0x1001,
  /* (6, node, link, far node, last_node, max_links) */
  EV_COH_PORTS_FULL = 0x1002,
  /* (4, node, link, last_node); node 0 and link 0xFF when node 0 itself is unsupported */
  EV_COH_INCOMPATIBLE = 0x1003,
  /* (4, node, link, new node number) */
  EV_COH_NODE_ADDED = 0x1004,
  /* (5, node, link, node_limit, last_node counting the new processor) */
  EV_COH_OVER_CAPACITY = 0x1005,
  /*
   * (4, 0, base family, extended family): node 0's processor family matches
   * none of the module's operations records. Class EV_CLASS_ERROR. The module
   * then returns at once: no phase runs and no other register is touched.
   */
  EV_COH_UNKNOWN_FAMILY = 0x1006,
  /*
   * (5, node, link, token, last_node), class EV_CLASS_ERROR: the processor
   * reached over the link carries a discovery token that names no node of
   * this run (left by an earlier run: the core total shares the token's
   * bits). Its number cannot be trusted, so discovery is abandoned as on
   * EV_COH_OVER_CAPACITY: node 0 alone, its links left running.
   */
  EV_COH_STALE_TOKEN = 0x1007,
  /*
   * (3, node, link), class EV_CLASS_WARNING: the probe of the node's link was
   * answered by nothing (the processor's family register read all ones): the
   * link is dead beyond this end, its Link Failure showing only at the far
   * end, or the far processor is held in reset. The link is left alone, as
   * one failed at this end, and discovery goes on with the next link.
   */
  EV_COH_NO_ANSWER = 0x1008,
  /* (6, host node, host link, depth, next free unit ID, unit count) */
  EV_NC_UNIT_IDS_EXHAUSTED = 0x2001,
  /* (5, host node, host link, depth, max_links) */
  EV_NC_PORTS_FULL = 0x2002,
  /* (4, host node, host link, next_bus) */
  EV_NC_BUS_RANGE_EXHAUSTED = 0x2003,
  /* (3, host node, host link) */
  EV_NC_CFG_MAPS_FULL = 0x2004,
  /* (5, host node, host link, depth, unit ID written) */
  EV_NC_UNIT_ID_MISMATCH = 0x2005,
  /* (4, host node, host link, depth of the last device numbered or 0xFF) */
  EV_NC_CHAIN_END = 0x2006,
  /* (4, host node, host link, depth) */
  EV_OPT_RETRY_MISSING = 0x3001,
  /* (4, host node, host link, depth) */
  EV_OPT_GEN3_MISSING = 0x3002,
  /*
   * Class EV_CLASS_WARNING. The two ends of a link, within the host's limits,
   * share no frequency: the link keeps the frequency it runs at (its
   * frequency register and fast-link enables are left as they are) rather
   * than being programmed with a rate one end does not support. Payload
   * (4, node, link, depth): for a link between processors the first end's
   * node and link and 0xFF; for an IO link the device's host node, host link
   * and depth, as for EV_OPT_RETRY_MISSING.
   */
  EV_OPT_NO_COMMON_FREQUENCY = 0x3003,
  /* (3, node, link) */
  EV_HW_LINK_FAILURE = 0x4001,
  /* (4, node, link, CRC error bits 1 to 3) */
  EV_HW_CRC_ERROR = 0x4002
};

/* Runs the whole fabric initialisation. Returns at once on any processor but the boot processor. */
void fabric_init(const PlatformConfig* config);

#ifdef __cplusplus
}
#endif

#endif /* FABRIC_FABRIC_INIT_H */
