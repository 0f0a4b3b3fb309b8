/*
 * Fabric initialisation module: public interface for host firmware.
 *
 * The host calls fabric_init() on the boot processor, with a PlatformConfig
 * that it keeps valid and unchanged for the whole call, together with the
 * topology list, the graphs it points to and every device list a callback
 * hands out. The module discovers and numbers the processors joined by
 * coherent links, programs their routing tables from a matching topology
 * graph, numbers the IO chains, selects and programs link widths and
 * frequencies, and tunes traffic distribution and link buffers. It returns
 * nothing; what it has to say arrives as events through on_event. It only
 * reads the PlatformConfig, never writes it.
 *
 * Fabric totals. Every node learns the node count and the number of working
 * cores of the fabric, each less one (function 0 register 0x60 bits 6:4 and
 * 20:16; family 10h model 8 and later keep bits 7:5 of the core total in
 * register 0x160 bits 18:16). The core total is written as counted, whatever
 * the node count: processors with no working core add nothing to it. A total
 * of 0 has no "less one" (it would wrap to all ones: 31, and 7 in register
 * 0x160) and is written as one core, 0.
 *
 * Links left alone. A processor link whose own end shows a Link Failure that
 * does not clear when written back, End Of Chain or Transmitter Off is left
 * alone, without an event (node 0's southbridge link is walked all the
 * same): it is neither explored nor walked nor programmed. Such a coherent
 * link carries nothing either way, whichever end looks first (a transmitter
 * that is off sends nothing; End Of Chain takes the link out of use): from
 * its other end the probe gets no answer, EV_COH_NO_ANSWER, and that end is
 * left alone too. Both ends keep the widths and frequency they run at.
 *
 * Sublinks. The two sublinks of a split family 10h link (L and L + 4) end at
 * a pair of frequency codes the part allows: equal, or for the higher code H
 * one of the lower codes H allows (2: 0; 5: 0, 2; 7: 0, 4; 9: 0, 2, 5;
 * 11: 6; 13: 2, 4, 7). A sublink that gets no port pair but runs, as its
 * own registers show (link type connected and initialised, neither End Of
 * Chain nor Transmitter Off, the link not ganged; a Link Failure bit alone
 * does not stop it, for one that clears on a write-back leaves the link
 * running, and the module writes no link back here), whatever the phases
 * made of it (found coherent with no answer beyond, walked as a chain that
 * is refused or has no device to number, skipped by the host, cut off by a
 * failure elsewhere), is not programmed: it runs at the code its frequency
 * register holds, the one an earlier run programmed or 200 MHz after a cold
 * reset. Beside it the other sublink gives up codes while the pair is not
 * allowed and a lower code of its mask would be; a pair whose mask holds no
 * code allowed beside it keeps the frequency it runs at
 * (EV_OPT_NO_COMMON_FREQUENCY, posted once the fix-up is over). Chains
 * settle first: beside such a sublink, and two chains on one link by giving
 * up codes from the higher. Then the processor links start again from their
 * selection and are held beside the chains as they stand, exactly as a second
 * call holds them (there a chain's devices keep their unit IDs and it gets no
 * pair), and two processor links that clash give up codes from the higher;
 * after that each processor link goes back up to the highest code of its
 * selection that every sublink beside it allows, so that the result does not
 * depend on the order of the lowerings. A processor link with no code allowed
 * beside a chain makes the chain give up a code, and the processor links
 * start again; so does the limit of processor links to 1000 MHz when their
 * frequencies mix. A stopped sublink holds nothing beside it.
 * The sublink checks read, per port
 * whose other sublink has no pair, that sublink's link type (and, when it is
 * connected, its End Of Chain and Transmitter Off bits, regang bit and
 * frequency), also for a link the host skipped.
 *
 * A second call on a machine the module has already initialised repeats the
 * whole sequence and ends in the same programmed state. An earlier run that
 * ended with more than node 0 is recognised by the node count it left on
 * node 0, whatever its discovery tokens read (the core total overwrote them,
 * and with 16 x k + 1 cores they read 0). Before discovery its processors are
 * reached by their old numbers over its routes and put back as a reset
 * leaves them for discovery (no token, routing off), each only while every
 * one still to do is still reached past it, and they are found and numbered
 * again. Only routes under which some processors are each reached, or
 * answer, through another of them, in a circle, would leave those routing
 * by the old tables; the routes of the built-in graphs never do, from any
 * boot processor.
 * An earlier run that ended with node 0 alone (a coherent failure, or no
 * graph fitting) leaves node count 1, as a reset does, and its other
 * processors with the tokens discovery gave them. Met again in the same
 * order, each holds the number the second call gives next: a token equal to
 * that number is taken as no token, the processor is numbered so again, and
 * the call ends where the first did. A token beyond it (from an earlier run
 * that met the processors in another order, or of unknown origin) is refused
 * with EV_COH_STALE_TOKEN, and the call ends with node 0 alone, as the first
 * one did. The
 * devices of an automatically walked chain keep the unit IDs the first call
 * gave them, so none answers at unit ID 0: the chain reports EV_NC_CHAIN_END
 * with depth 0xFF and gets no port pair, so its links keep their widths and
 * frequencies, and the sublink beside it is held as above.
 *
 * Calling convention (i386 hosts, read this first). fabric_init, every
 * callback type below and the five platform functions of fabric/platform.h
 * carry FABRIC_STANDARD_CALL (fabric/calling_convention.h): on i386 it is
 * regparm(0), all arguments on the stack, whatever -mregparm the firmware
 * builds with; on x86_64 it expands to nothing. So on i386 every callback a
 * host defines, and every platform function a host written in C defines,
 * must carry FABRIC_STANDARD_CALL on its definition too:
 *     static FABRIC_STANDARD_CALL void log_event(uint32_t event_class,
 *         uint32_t code, const uint8_t *payload) { ... }
 * A callback defined without it has another type (its assignment into
 * PlatformConfig can draw an incompatible-pointer diagnostic) and, under
 * -mregparm, would look for its arguments in registers; so would a C
 * platform function defined without it.
 *
 * Callbacks. Every callback is optional: a null pointer behaves as a callback
 * that returned false (or changed nothing). Boolean results count by their
 * low 8 bits. Callbacks run synchronously on the boot processor, inside the
 * step that calls them, never re-entrantly. Units throughout:
 *   - node 0 to 7; a processor link 0 to 7, links 4 to 7 being the second
 *     sublinks of links 0 to 3; an IO device's link 0 or 1; a position in a
 *     chain (depth) from 0, the device on the processor's link;
 *   - widths in bits: 2, 4, 8, 16 or 32 (32 for IO devices only);
 *   - a frequency capability or limit is a mask of frequency codes, bit n
 *     for HyperTransport frequency code n (codes 0 to 14: 200, 300, 400,
 *     500, 600, 800, 1000, then 1200 to 2600 MHz in steps of 200; 15 reserved);
 *   - a selected frequency is one such code.
 * Every pointer a callback receives points into the module's own storage (a
 * local variable of the calling step, the port table entry of the end
 * concerned, or for on_device_caps' frequency mask an aligned copy of that
 * entry's mask, written back to it after the call) and is valid only during
 * the call; the host reads it and may write it before returning, and the
 * module uses what is left there.
 *
 *   on_skip_link(node, link): true leaves that processor link alone in the
 *     phase that asks (discovery for each link of each node it explores, the
 *     chain enumeration for each link of every node): its failure status is
 *     not read, its type not examined, it is neither explored nor walked
 *     (the sublink checks read a skipped sublink's registers, see Sublinks).
 *     Node 0's southbridge link is walked without asking. A coherent link
 *     must be skipped at both ends: skipped at one end only, it is probed
 *     from the other, and the probe comes back through a numbered node.
 *   on_bus_override(node, link, &secondary, &subordinate): once per chain,
 *     first. True: the host has stored the chain's bus numbers (not preset)
 *     and the module uses them untested, without advancing its own counter;
 *     the chain still takes one of the four configuration maps.
 *   on_device_list(node, link, &list): once per chain, after its map is
 *     written. True: the host has stored a device list (the walk's format)
 *     that must stay valid until the chain's walk returns; unit IDs and the
 *     chain's record follow it.
 *   on_device_caps(node, link, depth, addr_top, bus, device, id, device_link,
 *     &width_in, &width_out, &freq_cap): once per IO device end, after its
 *     capabilities were read: receive and transmit widths in bits, in that
 *     end's port table entry, and the frequency capability mask, in an
 *     aligned copy written back to the entry after the call; the module uses
 *     whatever is left there. addr_top is bits 31:28 of the device's
 *     configuration address (0), id its register 0x00.
 *   on_cpu_link_limits(node_a, link_a, node_b, link_b, &width_a_to_b,
 *     &width_b_to_a, &freq_limit): once per link between processors. Locals
 *     preset to 16, 16 and 0xFFFF: upper bounds on each direction's width in
 *     bits and a mask ANDed into the link's common frequency codes.
 *   on_io_link_limits(node, link, depth, &width_a_to_b, &width_b_to_a,
 *     &freq_limit): as on_cpu_link_limits, once per IO link, named by the
 *     chain's host node and link and the depth of the device at its far end.
 *   on_skip_regang(node_a, link_a, node_b, link_b): links 0 to 3 (bit 2
 *     cleared); true keeps the two sublinks of that link apart.
 *   on_custom_traffic(): once per run; true: the host has distributed
 *     traffic itself and the module's step is skipped.
 *   on_custom_buffers(node): for nodes 0 to last in order; true: the host has
 *     tuned that node's buffers and the module's tuning is skipped for it.
 *   on_cpu_port_override(node, link, &width_in, &width_out, &freq) and
 *   on_io_port_override(node, link, depth, device_link, &width_in,
 *     &width_out, &freq): once per end, in port table order, just before the
 *     end is programmed: the selected widths in bits and frequency code, in
 *     the end's port table entry; the module programs what is left there.
 *     freq may read 0xFF, the keep-frequency marker: the link's two ends,
 *     within the host's limits, share no frequency (EV_OPT_NO_COMMON_FREQUENCY
 *     was posted). Left at 0xFF, the end's frequency register and fast-link
 *     enables are not written, and the link keeps the rate it runs at; a code
 *     written there is programmed as any other.
 *   on_event(class, code, payload): every event, when it happens; payload[0]
 *     is the payload's length, itself included; the payload lies in the
 *     caller's frame and is valid only during the call. The result is not
 *     read, and the run goes on exactly as without the callback.
 */
#ifndef FABRIC_FABRIC_INIT_H
#define FABRIC_FABRIC_INIT_H

#include <stddef.h>
#include <stdint.h>

#include "fabric/calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Callback types; the member names and signatures of PlatformConfig are the contract. */
typedef uint8_t(FABRIC_STANDARD_CALL* FabricSkipLinkFn)(uint8_t node, uint8_t link);
typedef uint8_t(FABRIC_STANDARD_CALL* FabricBusOverrideFn)(uint8_t node, uint8_t link, uint8_t* secondary,
                                                           uint8_t* subordinate);
typedef uint8_t(FABRIC_STANDARD_CALL* FabricDeviceListFn)(uint8_t node, uint8_t link, const uint8_t** list);
typedef void(FABRIC_STANDARD_CALL* FabricDeviceCapsFn)(uint8_t node, uint8_t link, uint8_t depth, uint32_t addr_top,
                                                       uint32_t bus, uint32_t device, uint32_t id, uint8_t device_link,
                                                       uint8_t* width_in, uint8_t* width_out, uint16_t* freq_cap);
typedef void(FABRIC_STANDARD_CALL* FabricCpuLinkLimitsFn)(uint8_t node_a, uint8_t link_a, uint8_t node_b,
                                                          uint8_t link_b, uint8_t* width_a_to_b, uint8_t* width_b_to_a,
                                                          uint16_t* freq_limit);
typedef void(FABRIC_STANDARD_CALL* FabricIoLinkLimitsFn)(uint8_t node, uint8_t link, uint8_t depth,
                                                         uint8_t* width_a_to_b, uint8_t* width_b_to_a,
                                                         uint16_t* freq_limit);
typedef uint8_t(FABRIC_STANDARD_CALL* FabricSkipRegangFn)(uint8_t node_a, uint8_t link_a, uint8_t node_b,
                                                          uint8_t link_b);
typedef uint8_t(FABRIC_STANDARD_CALL* FabricCustomTrafficFn)(void);
typedef uint8_t(FABRIC_STANDARD_CALL* FabricCustomBuffersFn)(uint8_t node);
typedef void(FABRIC_STANDARD_CALL* FabricIoPortOverrideFn)(uint8_t node, uint8_t link, uint8_t depth,
                                                           uint8_t device_link, uint8_t* width_in, uint8_t* width_out,
                                                           uint8_t* freq);
typedef void(FABRIC_STANDARD_CALL* FabricCpuPortOverrideFn)(uint8_t node, uint8_t link, uint8_t* width_in,
                                                            uint8_t* width_out, uint8_t* freq);
typedef void(FABRIC_STANDARD_CALL* FabricEventFn)(uint32_t event_class, uint32_t code, const uint8_t* payload);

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
  uint8_t(FABRIC_STANDARD_CALL* on_skip_link)(uint8_t node, uint8_t link);
  uint8_t(FABRIC_STANDARD_CALL* on_bus_override)(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate);
  uint8_t(FABRIC_STANDARD_CALL* on_device_list)(uint8_t node, uint8_t link, const uint8_t** list);
  void(FABRIC_STANDARD_CALL* on_device_caps)(uint8_t node, uint8_t link, uint8_t depth, uint32_t addr_top, uint32_t bus,
                                             uint32_t device, uint32_t id, uint8_t device_link, uint8_t* width_in,
                                             uint8_t* width_out, uint16_t* freq_cap);
  void(FABRIC_STANDARD_CALL* on_cpu_link_limits)(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b,
                                                 uint8_t* width_a_to_b, uint8_t* width_b_to_a, uint16_t* freq_limit);
  void(FABRIC_STANDARD_CALL* on_io_link_limits)(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_a_to_b,
                                                uint8_t* width_b_to_a, uint16_t* freq_limit);
  uint8_t(FABRIC_STANDARD_CALL* on_skip_regang)(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b);
  uint8_t(FABRIC_STANDARD_CALL* on_custom_traffic)(void);
  uint8_t(FABRIC_STANDARD_CALL* on_custom_buffers)(uint8_t node);
  void(FABRIC_STANDARD_CALL* on_io_port_override)(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link,
                                                  uint8_t* width_in, uint8_t* width_out, uint8_t* freq);
  void(FABRIC_STANDARD_CALL* on_cpu_port_override)(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out,
                                                   uint8_t* freq);
  void(FABRIC_STANDARD_CALL* on_event)(uint32_t event_class, uint32_t code, const uint8_t* payload);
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
 * the fields after it are unsigned bytes, listed with each code below as
 * (length, field, ...). "last_node" is the highest node number discovery has
 * given at that moment (node count - 1).
 */
enum FabricEventClass {
  /*
   * A step failed or a table or number range ran out; the step is abandoned
   * or cut short: 0x1001, 0x1002, 0x1003, 0x1005, 0x1006, 0x1007, 0x2001 to
   * 0x2005.
   */
  EV_CLASS_ERROR = 2,
  /* A link showed a failure indication, now cleared: 0x4001, 0x4002. */
  EV_CLASS_HW_FAULT = 3,
  /*
   * Something the run went on past: a probe nobody answered (0x1008); a link
   * programmed for a rate its device lacks a capability for (0x3001,
   * 0x3002); a link left at its rate for want of a common one (0x3003).
   */
  EV_CLASS_WARNING = 4,
  /* Progress: a node was numbered (0x1004), a chain was walked (0x2006). */
  EV_CLASS_INFO = 5
};

enum FabricEventCode {
  /*
   * (2, last_node), class EV_CLASS_ERROR: no graph of the topology list in
   * use (the host's, or the built-in catalogue) fits the discovered fabric;
   * the fabric is reduced to node 0 alone. It also follows 0x1003, 0x1005 and
   * 0x1007 once discovery had recorded a link: node 0's recorded neighbour
   * fits no graph of one node, so 0x1001 comes with last_node 0, and node 0
   * is alone either way.
   */
  EV_COH_UNMATCHED = 0x1001,
  /*
   * (6, node, link, far node, last_node, max_links), class EV_CLASS_ERROR: a
   * coherent link is to be recorded while the port table holds its 64 pairs;
   * discovery stops there, keeping what it found. The far node's 0x1004, when
   * it is new, comes first. max_links is 8 on family 10h, 3 on family 0Fh.
   */
  EV_COH_PORTS_FULL = 0x1002,
  /*
   * (4, node, link, last_node), class EV_CLASS_ERROR: the processor reached
   * over the link answers with a family other than node 0's, or is
   * unsupported; node 0 and link 0xFF when node 0 itself is unsupported.
   * Discovery is abandoned: node 0 alone, every route of node 0 to itself,
   * and on family 0Fh node 0's coherent links stopped.
   */
  EV_COH_INCOMPATIBLE = 0x1003,
  /* (4, node, link, new node number), class EV_CLASS_INFO: a processor without a token was numbered. */
  EV_COH_NODE_ADDED = 0x1004,
  /*
   * (5, node, link, node_limit, last_node counting the new processor), class
   * EV_CLASS_ERROR: more processors than the capacity of those found so far
   * allows; discovery is abandoned as on 0x1003, node 0's links left running.
   */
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
   * this run, is not the number this run gives next (an earlier run that
   * ended with node 0 alone leaves those) and was not put back as an earlier
   * run's (node 0 showed no earlier node count). Its number cannot be
   * trusted, so discovery is
   * abandoned as on EV_COH_OVER_CAPACITY: node 0 alone, its links left
   * running.
   */
  EV_COH_STALE_TOKEN = 0x1007,
  /*
   * (3, node, link), class EV_CLASS_WARNING: the probe of the node's link was
   * answered by nothing (the processor's family register read all ones): the
   * link is dead beyond this end, its Link Failure, End Of Chain or
   * Transmitter Off showing only at the far end, or the far processor is held
   * in reset. The link is left alone, as one failed at this end, and
   * discovery goes on with the next link.
   */
  EV_COH_NO_ANSWER = 0x1008,
  /*
   * (6, host node, host link, depth, next free unit ID, unit count), class
   * EV_CLASS_ERROR: the device's unit IDs would pass 31 (24 on bus 0, where
   * the processors are devices 0x18 to 0x1F). The unit count is the one the
   * module counts with: 1 for a device that reports 0. The chain ends there;
   * 0x2006 follows.
   */
  EV_NC_UNIT_IDS_EXHAUSTED = 0x2001,
  /*
   * (5, host node, host link, depth, max_links), class EV_CLASS_ERROR: a
   * device answers while the port table holds its 64 pairs; the chain ends
   * there. On an automatically walked chain 0x2006 follows; on a chain the
   * host listed through on_device_list it does not.
   */
  EV_NC_PORTS_FULL = 0x2002,
  /*
   * (4, host node, host link, next_bus), class EV_CLASS_ERROR: a chain to be
   * numbered automatically gets no buses: the next free bus is not below
   * bus_max, or bus_increment is 0 (which would reserve none). A block that
   * would pass bus 255 ends there and leaves the next free bus at 255, so
   * every later chain gets this event. The chain is not walked; no 0x2006.
   */
  EV_NC_BUS_RANGE_EXHAUSTED = 0x2003,
  /*
   * (3, host node, host link), class EV_CLASS_ERROR: the chain needs one of
   * the four configuration maps and all are taken, whether the module or the
   * host (on_bus_override) numbers it. The chain is not walked; no 0x2006.
   */
  EV_NC_CFG_MAPS_FULL = 0x2004,
  /*
   * (5, host node, host link, depth, unit ID written), class EV_CLASS_ERROR:
   * the device's base unit ID, read back at its new address, is not the one
   * written; the chain ends there and 0x2006 follows.
   */
  EV_NC_UNIT_ID_MISMATCH = 0x2005,
  /*
   * (4, host node, host link, depth of the last device numbered or 0xFF),
   * class EV_CLASS_INFO: the automatic walk of a chain has ended, normally or
   * after 0x2001, 0x2002 or 0x2005. A chain the host listed gets none.
   */
  EV_NC_CHAIN_END = 0x2006,
  /*
   * (4, host node, host link, depth), class EV_CLASS_WARNING: an IO device's
   * link is programmed above 1000 MHz (code above 6) and the device has no
   * Retry Mode block. Comes before 0x3002 for the same device.
   */
  EV_OPT_RETRY_MISSING = 0x3001,
  /* (4, host node, host link, depth), class EV_CLASS_WARNING: as 0x3001, for the Gen3 block. */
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
  /*
   * (3, node, link), class EV_CLASS_HW_FAULT: the link's Link Failure bit
   * read differently before and after it was written back (it was set, and
   * cleared), no CRC error bit is set, and the link is not stopped (End Of
   * Chain, Transmitter Off). The link is used. Posted where a link's failure
   * status is read: as discovery explores it, and as chain enumeration
   * examines it (never for node 0's southbridge link, which is not checked).
   */
  EV_HW_LINK_FAILURE = 0x4001,
  /* (4, node, link, CRC error bits 9:8 as 1 to 3), class EV_CLASS_HW_FAULT: as 0x4001, with CRC errors. */
  EV_HW_CRC_ERROR = 0x4002
};

/* Runs the whole fabric initialisation. Returns at once on any processor but the boot processor. */
FABRIC_STANDARD_CALL void fabric_init(const PlatformConfig* config);

#ifdef __cplusplus
}
#endif

#endif /* FABRIC_FABRIC_INIT_H */
