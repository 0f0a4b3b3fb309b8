/*
 * Supplies the board's policy as callbacks and fills in the configuration block that carries them.
 * During fabric_init the callbacks veto one link, tighten the southbridge limits and count events
 * in two static counters. The counters add up over runs, so reset them before a run whose counts
 * matter.
 */
#include "board_callbacks.h"

#include <string.h>

static unsigned errors;
static unsigned link_faults;

static FABRIC_STANDARD_CALL uint8_t board_skip_link(uint8_t node, uint8_t link) {
  return node == BOARD_UNUSED_NODE && link == BOARD_UNUSED_LINK;
}

static FABRIC_STANDARD_CALL void board_io_link_limits(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_down,
                                                      uint8_t* width_up, uint16_t* freq_limit) {
  (void)depth;
  if (node != 0 || link != BOARD_SOUTHBRIDGE_LINK) return;
  /* Limits are only lowered: a preset 16 becomes 8, a 4 stays, and the mask 0xFFFF becomes 0x003F. */
  if (*width_down > BOARD_SOUTHBRIDGE_WIDTH) *width_down = BOARD_SOUTHBRIDGE_WIDTH;
  if (*width_up > BOARD_SOUTHBRIDGE_WIDTH) *width_up = BOARD_SOUTHBRIDGE_WIDTH;
  *freq_limit &= BOARD_SOUTHBRIDGE_FREQUENCIES;
}

static FABRIC_STANDARD_CALL void board_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  (void)code;
  (void)payload;
  if (event_class == EV_CLASS_ERROR) ++errors;
  if (event_class == EV_CLASS_HW_FAULT) ++link_faults;
}

void board_platform_config(PlatformConfig* config) {
  /* Clearing first leaves topology_list null, which selects the built-in catalogue, and the
     callbacks not set below null, meaning absent. */
  memset(config, 0, sizeof *config);
  config->bus_start = 0x00;
  config->bus_max = 0xFF;
  config->bus_increment = 0x20;
  config->on_skip_link = board_skip_link;
  config->on_io_link_limits = board_io_link_limits;
  config->on_event = board_event;
}

unsigned board_errors(void) { return errors; }
unsigned board_link_faults(void) { return link_faults; }
void board_reset_counts(void) { errors = link_faults = 0; }
