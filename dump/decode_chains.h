// The IO chains behind the processors' non-coherent links.
#pragma once

#include "dump/config_source.h"
#include "dump/imported_machine.h"

namespace dump {

// After boot the devices of a chain answer on the bus its host link was
// given (the link's secondary bus, which a configuration map entry sends to
// that node and link), at the unit IDs the firmware gave them. Each device is
// the function there that holds a slave/primary block. Their order follows
// the links' state: the first device's upstream link (its Master Host link)
// runs at the width and frequency of the processor's end, each next one's at
// those of the previous device's other link, and the last one's other link
// ends the chain (End Of Chain, Transmitter Off or not connected). Where the
// state leaves the order open, unit IDs ascend outward, as automatic
// numbering gives them, and the notes say so.
void read_chains(const ConfigSource& source, ImportedMachine& machine);

}  // namespace dump
