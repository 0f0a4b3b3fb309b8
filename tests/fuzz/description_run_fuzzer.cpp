// The tool's whole path on any bytes: read the description, build the board,
// run the module, and write every report (text, JSON, DOT, trace).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fabric-sim/description/description.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/run/run.h"
#include "fabric-sim/run/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fabric_sim::MachineDescription description;
  try {
    description = fabric_sim::parse_description(text, "fuzz.toml");
  } catch (const fabric_sim::DescriptionError&) {
    return 0;
  }
  fabric_sim::RunOptions options;
  options.trace = true;
  fabric_sim::RunResult run;
  try {
    run = fabric_sim::run_machine(description, options);
  } catch (const fabric_sim::DescriptionError&) {
    return 0;  // a machine the model refuses to build: the tool's exit 2
  }
  std::ostringstream out;
  fabric_sim::write_text_report(out, run);
  fabric_sim::write_json_report(out, run);
  fabric_sim::write_dot(out, run);
  fabric_sim::write_trace(out, run.trace);
  return 0;
}
