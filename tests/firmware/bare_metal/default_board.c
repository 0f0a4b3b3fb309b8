/*
 * The bare-metal host's board when no description names one: every decision
 * the module's own, no callback but on_event, the built-in catalogue.
 */
#include <stddef.h>
#include <stdint.h>

#include "fabric/fabric_init.h"

void fabric_platform_event(uint32_t event_class, uint32_t code, const uint8_t* payload);

const PlatformConfig board_platform_config = {
    .topology_list = NULL,
    .bus_start = 0,
    .bus_max = 0xFF,
    .bus_increment = 0x20,
    .on_event = fabric_platform_event,
};
