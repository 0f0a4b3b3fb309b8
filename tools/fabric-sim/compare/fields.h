// What the comparison reads of each register: its fields, each with the part
// it plays. A field the module programs is compared and its difference
// classed by why the firmware may have chosen otherwise; a field of the
// hardware itself (capabilities, wiring) tells whether the board is this
// machine; a field only firmware sets is outside the module; a status field
// is masked. Bits no field names (reserved, identification, registers the
// model does not keep) are not read.
#pragma once

#include <string>
#include <vector>

#include "fabric-sim/compare/compare.h"
#include "sim/config_function.h"
#include "sim/processor.h"

namespace fabric_sim {

enum class FieldRole {
  kModule,    // the module programs it
  kBoard,     // the hardware's own: capabilities, wiring
  kFirmware,  // the module never sets it
  kMasked,    // status the hardware or the last error sets
};

using FieldRender = std::string (*)(uint32_t value);

struct FieldSpec {
  const char* name;
  sim::Field bits;
  FieldRole role;
  FieldRender render;
};

struct RegisterSpec {
  const char* name;  // as the report names the register: "link control (F0 0x84 + 0x20 x L)"
  std::vector<FieldSpec> fields;
};

// ---- renderings of field values ----
std::string width_value(uint32_t code);      // "16 bits", "not connected (code 7)"
std::string frequency_value(uint32_t code);  // "800 MHz"
std::string frequency_mask_value(uint32_t mask);
std::string flag_value(uint32_t bit);         // "set", "clear"
std::string number_value(uint32_t value);     // "3"
std::string count_value(uint32_t minus_one);  // a count kept as count - 1
std::string bus_value(uint32_t bus);          // "0x04"
std::string hex_value(uint32_t value);

// ---- the processor's registers (device 0x18 + node) ----
const RegisterSpec& node_id_register();                             // F0 0x60
const RegisterSpec& unit_id_register();                             // F0 0x64
const RegisterSpec& transaction_control_register();                 // F0 0x68
const RegisterSpec& init_control_register();                        // F0 0x6C
const RegisterSpec& core_total_high_register();                     // F0 0x160, family 10h
const RegisterSpec& traffic_distribution_register();                // F0 0x164, family 10h
const RegisterSpec& link_control_register();                        // link block + 0x04
const RegisterSpec& link_frequency_register();                      // link block + 0x08
const RegisterSpec& link_buffer_count_register();                   // link block + 0x10
const RegisterSpec& link_bus_numbers_register(sim::Family family);  // link block + 0x14
const RegisterSpec& link_type_register();                           // link block + 0x18
const RegisterSpec& link_retry_control_register();                  // F0 0x130 + 4L, family 10h
const RegisterSpec& link_extended_control_register();               // F0 0x170 + 4L, family 10h
const RegisterSpec& sri_buffers_register();                         // F3 0x70
const RegisterSpec& xbar_buffers_register();                        // F3 0x78
const RegisterSpec& buffer_allocation_register();                   // F3 0xDC, family 0Fh
const RegisterSpec& buffer_tuning_register();                       // F3 0x148 + 4L, family 10h

// ---- an IO device's blocks ----
const RegisterSpec& slave_command_register();          // slave/primary block + 0x00
const RegisterSpec& device_link_control_register();    // slave/primary block + 0x04 (link 0), + 0x08 (link 1)
const RegisterSpec& device_link_frequency_register();  // + 0x0C (link 0), + 0x10 (link 1)
const RegisterSpec& device_retry_register();           // Retry Mode block + 0x04
const RegisterSpec& device_gen3_register();            // Gen3 block + 0x10 (link 0), + 0x20 (link 1)

// The configuration map entries and routing entries are compared by what
// they name (a chain, a node), not field by field; their fields are here for
// the report.
const RegisterSpec& config_map_register();  // F1 0xE0 + 4i

}  // namespace fabric_sim
