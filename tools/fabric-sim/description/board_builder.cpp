/*
 * Turns a machine description into a populated simulation board. Faults are merged into copies of
 * the processor specs, then processors, coherent links and I/O chains are added in that order,
 * because links and chains name processors by position.
 */
#include "fabric-sim/description/board_builder.h"

#include <exception>

namespace fabric_sim {
namespace {

// A fault is a property of the link's control register at reset, so it goes
// into the processor's description before the processor is built.
void apply_fault(const LinkFaultDesc& fault, sim::ProcessorSpec& params) {
  sim::ProcessorLinkSpec& link = params.links[fault.where.link];
  link.failure = fault.failure;
  link.crc_errors = fault.crc_errors;
  link.end_of_chain = fault.end_of_chain;
  link.transmitter_off = fault.transmitter_off;
}

// Rethrows an exception from the model as a DescriptionError carrying the line of the item being
// added, so the message points into the description.
template <typename Step>
void as_description_error(const MachineDescription& d, int line, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    throw DescriptionError(d.file, line, "", std::string("the model refuses this machine: ") + e.what());
  }
}

}  // namespace

void build_board(const MachineDescription& d, sim::Board& board) {
  std::vector<sim::ProcessorSpec> specs;
  for (const ProcessorDesc& p : d.processors) specs.push_back(p.params);
  for (const LinkFaultDesc& f : d.faults) apply_fault(f, specs.at(static_cast<size_t>(f.where.position)));

  for (size_t i = 0; i < specs.size(); ++i) {
    as_description_error(d, d.processors[i].line, [&] { board.add_processor(specs[i]); });
  }
  board.set_boot_position(d.boot_position);
  for (const CoherentLinkDesc& c : d.coherent) {
    as_description_error(d, c.line, [&] { board.join(c.a.position, c.a.link, c.b.position, c.b.link); });
  }
  for (const ChainDesc& c : d.chains) {
    as_description_error(d, c.line, [&] {
      // Devices join the chain in the order the description lists them; a refusal of one is
      // reported at the chain's line.
      sim::IoChain& chain = board.add_chain(c.host.position, c.host.link);
      for (const DeviceDesc& device : c.devices) chain.add_device(device.params);
    });
  }
}

}  // namespace fabric_sim
