// A HyperTransport IO device (tunnel or cave): a PCI configuration header
// whose capability list holds a slave/primary block and, optionally, Retry
// Mode and Gen3 blocks. On a chain it answers only at the device numbers of
// its unit range (see Board and IoChain).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/config_function.h"
#include "sim/machine.h"

namespace sim {

struct IoLinkSpec {
  uint8_t max_width_in_code = 0;  // 0 = 8 bits, 1 = 16, 4 = 2, 5 = 4, 7 = not connected
  uint8_t max_width_out_code = 0;
  uint16_t freq_cap = 0x0075;  // codes 0, 2, 4, 5, 6
  // What an earlier boot left, for a chain that starts warm (a warm reset
  // leaves the same): -1 keeps the cold-reset value, the width both ends
  // negotiate and 200 MHz (code 0).
  int start_frequency = -1;  // frequency code, bits 11:8 of the link's frequency register
  int start_width_in = -1;   // width codes, bits 26:24 and 30:28 of its control register
  int start_width_out = -1;
};

struct IoDeviceSpec {
  uint32_t id = 0x0001FAB5;  // identification word: vendor 15:0, device 31:16
  uint8_t unit_count = 1;
  uint8_t master_host_link = 0;  // the device link that leads towards the host
  IoLinkSpec links[2];
  bool capability_list = true;  // status bit 20
  bool slave_block = true;      // false: the list holds no slave/primary block
  bool retry_mode = false;
  bool gen3 = false;
  bool unit_id_sticks = true;  // false: writes to Base UnitID are ignored
  bool looping_list = false;   // the last block points back to the first
  bool leading_block = false;  // a non-HyperTransport block stands before the HyperTransport ones
  // The HyperTransport revision link 0's frequency register reports in bits
  // 7:0 (major in 7:5, minor in 4:0: 0x23 is 1.03, 0x60 is 3.00); readers such
  // as lspci decode the frequency fields only for a revision that has them.
  uint8_t revision = 0;
};

class IoDevice : public Device {
 public:
  IoDevice(Machine* machine, const IoDeviceSpec& params, std::string name = "io device");
  ~IoDevice() override;

  ConfigFunction* function(uint8_t fn) override;  // function 0 only
  RegisterFile& f0();
  const RegisterFile& f0() const;
  const IoDeviceSpec& params() const { return spec_; }
  const std::string& name() const { return name_; }

  // Offsets of the blocks in function 0; 0 when absent.
  uint16_t slave_block() const;
  uint16_t retry_block() const;
  uint16_t gen3_block() const;

  uint8_t base_unit_id() const;
  uint8_t unit_count() const;
  // The device numbers it answers at: Base UnitID to Base UnitID + Unit Count - 1.
  bool claims(uint8_t device_number) const;
  // The device link that leads towards the host (Master Host bit); the other one leads on.
  uint8_t upstream_link() const { return spec_.master_host_link & 1; }

  // Programmed link settings, for the warm-reset check and reports.
  // Devices without a slave/primary block have no link registers and read 0.
  uint8_t width_in_code(uint8_t link) const;
  uint8_t width_out_code(uint8_t link) const;
  uint8_t frequency_code(uint8_t link) const;
  // Link capabilities as the registers report them.
  uint8_t max_width_in_code(uint8_t link) const;
  uint8_t max_width_out_code(uint8_t link) const;
  uint16_t frequency_capability(uint8_t link) const;
  // Fast-link enables: the link's retry bit and its Gen3 bit 3; false when the block is absent.
  bool retry_enabled(uint8_t link) const;
  bool gen3_fast_enabled(uint8_t link) const;

  // Puts the described starting widths of a link back over those the
  // cold-reset negotiation set (the chain calls it after negotiating).
  void restore_start_widths(uint8_t link);
  // A warm reset: every register back to its reset value but for the sticky
  // fields (link widths, frequencies, error flags, fast-link enables); the
  // Base UnitID returns to 0.
  void warm_reset();

 private:
  struct Impl;
  IoDeviceSpec spec_;
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
