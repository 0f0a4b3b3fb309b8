/*
 * Keeps the built-in machine as TOML text and turns it into a MachineDescription through the same
 * parser that reads files, so it has to pass the same checks. The text is built once and shared,
 * while each request for the description parses it again.
 */
#include "fabric-sim/description/default_machine.h"

namespace fabric_sim {

// The string is a function-local static: it is built on the first call and the returned reference
// stays valid until the program ends. The literal opens directly with the first comment line, so
// line numbers in errors count from there. Its comments and indentation are part of the text, and
// a closing parenthesis followed by a double quote inside it would end the literal early.
const std::string& default_machine_text() {
  static const std::string text = R"(# Four family 10h processors in a square: P0-P1-P3-P2-P0.
# P0 and P1 are joined by both sublinks of their link 0, which the module
# finds as two links and gangs back into one 16-bit link. The southbridge
# chain of two devices hangs off the boot processor P0, a chain of one
# device off P3.

[machine]
name = "four-socket-square"
summary = "four family 10h processors in a square, one link split into two sublinks"

[[processor]]            # P0, the boot processor
name = "CPU0"
family = "10h"
model = 2
cores = 4
southbridge_link = 2
  [[processor.link]]     # the two 8-bit sublinks of link 0
  link = 0
  max_width_in = 8
  max_width_out = 8
  [[processor.link]]
  link = 4
  max_width_in = 8
  max_width_out = 8

[[processor]]            # P1
name = "CPU1"
family = "10h"
model = 2
cores = 4
  [[processor.link]]
  link = 0
  max_width_in = 8
  max_width_out = 8
  [[processor.link]]
  link = 4
  max_width_in = 8
  max_width_out = 8

[[processor]]            # P2
name = "CPU2"
family = "10h"
model = 2
cores = 4

[[processor]]            # P3
name = "CPU3"
family = "10h"
model = 2
cores = 4

[[coherent]]             # P0 L0 sublink 0 - P1 L0 sublink 0
from = 0
from_link = 0
to = 1
to_link = 0

[[coherent]]             # P0 L0 sublink 1 - P1 L0 sublink 1
from = 0
from_link = 4
to = 1
to_link = 4

[[coherent]]
from = 0
from_link = 1
to = 2
to_link = 0

[[coherent]]
from = 1
from_link = 1
to = 3
to_link = 0

[[coherent]]
from = 2
from_link = 1
to = 3
to_link = 1

[[chain]]                # the southbridge chain
processor = 0
link = 2
  [[chain.device]]
  name = "IO hub"
  vendor = 0xFAB5
  device = 0x0100
  unit_count = 2
  retry_mode = true
  gen3 = true
    [chain.device.link0]
    max_width_in = 16
    max_width_out = 16
    frequencies = [200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400, 2600]
    [chain.device.link1]
    max_width_in = 8
    max_width_out = 8
  [[chain.device]]
  name = "southbridge"
  vendor = 0xFAB5
  device = 0x0200
    [chain.device.link0]
    max_width_in = 8
    max_width_out = 8

[[chain]]
processor = 3
link = 2
  [[chain.device]]
  name = "PCIe bridge"
  vendor = 0xFAB5
  device = 0x0300
    [chain.device.link0]
    max_width_in = 16
    max_width_out = 16

[platform]
bus_start = 0x00
bus_max = 0xFF
bus_increment = 0x20
)";
  return text;
}

// "built-in" stands where a path would: it is the file name in any DescriptionError and in the
// description's file field.
MachineDescription default_machine() { return parse_description(default_machine_text(), "built-in"); }

}  // namespace fabric_sim
