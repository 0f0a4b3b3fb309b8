/*
 * The platform side of fabric_init for a two-socket board: which links the
 * module must leave alone, what the board's traces allow, and what the
 * firmware does with events. Plain C, as the firmware has it.
 */
#ifndef BOARD_CALLBACKS_H
#define BOARD_CALLBACKS_H

#include <stdint.h>

#include "fabric/fabric_init.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Link 3 of node 1 goes to an unpopulated connector. */
#define BOARD_UNUSED_NODE 1
#define BOARD_UNUSED_LINK 3
/* The southbridge sits on node 0 link 2; the board's traces carry 8 bits at 800 MHz at most. */
#define BOARD_SOUTHBRIDGE_LINK 2
#define BOARD_SOUTHBRIDGE_WIDTH 8
#define BOARD_SOUTHBRIDGE_FREQUENCIES 0x003F /* codes 0 to 5: 200 to 800 MHz */

/* Fills the block the firmware hands to fabric_init. */
void board_platform_config(PlatformConfig* config);

/* What the event callback has counted since the last reset. */
unsigned board_errors(void);
unsigned board_link_faults(void);
void board_reset_counts(void);

#ifdef __cplusplus
}
#endif

#endif
