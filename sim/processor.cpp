// Placeholder: the northbridge model lands with the processor model work.
#include "sim/processor.h"

namespace sim {

struct Processor::Impl {};

Processor::Processor(Machine* machine, const ProcessorSpec& spec, std::string name)
    : machine_(machine), spec_(spec), name_(std::move(name)), impl_(std::make_unique<Impl>()) {}
Processor::~Processor() = default;
ConfigFunction* Processor::function(uint8_t) { return nullptr; }
void Processor::set_link(uint8_t link, const ProcessorLinkSpec& link_spec) { spec_.links.at(link) = link_spec; }
bool Processor::routing_enabled() const { return false; }
uint8_t Processor::node_id() const { return 0; }
uint32_t Processor::route_entry(uint8_t) const { return 0; }
void Processor::note_arrival(uint8_t) {}
uint32_t Processor::request_links(uint8_t) const { return 0; }
uint32_t Processor::response_links(uint8_t) const { return 0; }
uint32_t Processor::broadcast_links(uint8_t) const { return 0; }
uint8_t Processor::width_in_code(uint8_t) const { return 0; }
uint8_t Processor::width_out_code(uint8_t) const { return 0; }
uint8_t Processor::frequency_code(uint8_t) const { return 0; }
bool Processor::regang_bit(uint8_t) const { return false; }

}  // namespace sim
