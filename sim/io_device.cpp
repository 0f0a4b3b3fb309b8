// Placeholder: the IO device model lands with the IO model work.
#include "sim/io_device.h"

namespace sim {

struct IoDevice::Impl {};

IoDevice::IoDevice(Machine* machine, const IoDeviceSpec& spec, std::string name)
    : machine_(machine), spec_(spec), name_(std::move(name)), impl_(std::make_unique<Impl>()) {}
IoDevice::~IoDevice() = default;
ConfigFunction* IoDevice::function(uint8_t) { return nullptr; }
uint16_t IoDevice::slave_block() const { return 0; }
uint16_t IoDevice::retry_block() const { return 0; }
uint16_t IoDevice::gen3_block() const { return 0; }
uint8_t IoDevice::base_unit_id() const { return 0; }
bool IoDevice::claims(uint8_t) const { return false; }
uint8_t IoDevice::width_in_code(uint8_t) const { return 0; }
uint8_t IoDevice::width_out_code(uint8_t) const { return 0; }
uint8_t IoDevice::frequency_code(uint8_t) const { return 0; }

}  // namespace sim
