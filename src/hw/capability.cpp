/*
 * Walks a function's capability list with a single cursor: each step replaces a header or block
 * address with the next block's, and the search repeats steps until a masked block header matches
 * or the cursor becomes kCfgNone.
 */
#include "hw/capability.h"

#include "hw/io_device_regs.h"

namespace fabric {
namespace {

// Blocks are 32-bit aligned and lie between 0x40 and 0xFF.
constexpr uint32_t kMaxCapabilitySteps = (0x100 - pci::kFirstCapabilityOffset) / 4;

// A block that points to itself ends the list here; a loop through several blocks passes and is
// stopped by the step bound in find_capability.
bool is_acceptable_pointer(uint32_t pointer, uint32_t current_offset) {
  return pointer != 0 && (pointer & 3) == 0 && pointer != current_offset && pointer >= pci::kFirstCapabilityOffset;
}

}  // namespace

void next_capability(CfgAddr* cursor) {
  if (*cursor == kCfgNone) return;
  uint32_t offset = *cursor & kRegisterMask;
  CfgAddr base = function_base(*cursor);
  *cursor = kCfgNone;

  // The cursor already holds kCfgNone, so each early return from here on reports the end of the
  // list.
  if (read_reg(base + pci::kIdentification) == pci::kNoDevice) return;
  if (read_field(base + pci::kStatusCommand, pci::kCapabilityListPresent) == 0) return;

  uint32_t pointer = offset == 0 ? read_field(base + pci::kCapabilityPointer, pci::kCapabilityPointerField)
                                 : read_field(base + offset, pci::kNextCapability);
  if (!is_acceptable_pointer(pointer, offset)) return;
  *cursor = base + pointer;
}

CfgAddr find_capability(CfgAddr function_addr, uint32_t mask, uint32_t match) {
  // Dropping the register part starts the search at the header, even when the caller passes a
  // block's address.
  CfgAddr cursor = function_base(function_addr);
  for (uint32_t step = 0; step < kMaxCapabilitySteps; ++step) {
    next_capability(&cursor);
    if (cursor == kCfgNone) return kCfgNone;
    if ((read_reg(cursor) & mask) == match) return cursor;
  }
  return kCfgNone;
}

}  // namespace fabric
