// A processor link's failure status: a Link Failure indication that clears on
// write-back is a passing fault, reported and forgiven; one that stays, or a
// stopped link, keeps the link out of use.
#include "entry/events.h"
#include "family/slots.h"
#include "hw/northbridge_regs.h"

namespace fabric {

bool read_link_failure(unsigned node, unsigned link, FabricState* state, const FamilyOps*) {
  CfgAddr control = link_cap_base(node, link) + ht_link::kLinkControl;
  uint32_t crc_errors = read_field(control, ht_link::kCrcError);
  uint32_t failure_before = read_field(control, ht_link::kLinkFailure);
  // Writing the bit back as read clears a set failure; the CRC flags are
  // written as 0 and stay. The one write that may carry a 1 in bit 4.
  write_link_failure_back(control, failure_before);
  uint32_t failure_after = read_field(control, ht_link::kLinkFailure);
  uint32_t stopped = read_field(control, ht_link::kEndOfChainTxOff);

  if (failure_before != failure_after && stopped == 0) {
    if (crc_errors != 0) {
      post_event(state, EV_CLASS_HW_FAULT, EV_HW_CRC_ERROR, node, link, crc_errors);
    } else {
      post_event(state, EV_CLASS_HW_FAULT, EV_HW_LINK_FAILURE, node, link);
    }
  }
  return failure_after == 1 || stopped != 0;
}

}  // namespace fabric
