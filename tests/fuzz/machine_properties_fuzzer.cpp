// Consistent machines made from the fuzzer's bytes (every decision of the
// generator is one of them), held to the properties of every result: a board
// without faults passes every check, split links end at allowed sublink
// pairs, a boot across a warm reset converges, a second call repeats the
// first, and no second call or boot loses a node (fabric-sim properties
// checks the same on seeded machines). A machine that breaks one is
// minimised; each minimised description goes to stderr and, when
// FABRIC_PROPERTY_FINDINGS names a folder, into it as PROPERTY-HASH.toml
// (the same break found twice is one file); then the target aborts, so that
// libFuzzer keeps the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fabric-sim/generate/machine_generator.h"
#include "fabric-sim/generate/properties.h"

namespace {

// The generator's decisions from the input; once the input is used up, each
// is its last choice, so that every chance() is missed and the machine stays
// plain.
class BytesChoices final : public fabric_sim::Choices {
 public:
  explicit BytesChoices(FuzzedDataProvider& bytes) : bytes_(bytes) {}
  uint32_t below(uint32_t n) override {
    if (n <= 1) return 0;
    if (bytes_.remaining_bytes() == 0) return n - 1;
    return bytes_.ConsumeIntegralInRange<uint32_t>(0, n - 1);
  }

 private:
  FuzzedDataProvider& bytes_;
};

void keep(const fabric_sim::MachineDescription& machine, const fabric_sim::Violation& violation) {
  fabric_sim::MachineDescription small = fabric_sim::minimise(machine, violation);
  fabric_sim::Violation shown = violation;
  for (const fabric_sim::Violation& again : fabric_sim::check_properties(small).violations) {
    if (again.property == violation.property && again.kind == violation.kind) shown = again;
  }
  small.name = std::string(fabric_sim::info_of(violation.property).key) + " (minimised)";
  const std::string text = fabric_sim::violation_text(small, shown, "an input of machine_properties_fuzzer");
  std::fprintf(stderr, "machine_properties_fuzzer: %s\n%s\n", shown.problem.c_str(), text.c_str());
  if (const char* folder = std::getenv("FABRIC_PROPERTY_FINDINGS")) {
    std::ofstream(std::string(folder) + "/" + fabric_sim::violation_file_name(violation.property, text)) << text;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider bytes(data, size);
  BytesChoices choices(bytes);
  const fabric_sim::MachineDescription machine = fabric_sim::generate_machine(choices, "fuzz");
  const fabric_sim::PropertyVerdict verdict = fabric_sim::check_properties(machine);
  if (verdict.holds()) return 0;
  for (const fabric_sim::Violation& v : verdict.violations) keep(machine, v);
  std::abort();
}
