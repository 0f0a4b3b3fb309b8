// Runs the module on a default model machine and prints what it did.
#include <cstdio>

#include "fabric/fabric_init.h"
#include "sim/machine.h"

namespace {

int g_events = 0;

// The first payload byte is the length and counts itself, so a payload starting with 3 prints two
// data bytes.
void print_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  std::printf("event class %u code 0x%04X payload", event_class, code);
  for (int i = 1; i < payload[0]; ++i) std::printf(" %02X", payload[i]);
  std::printf("\n");
  ++g_events;
}

}  // namespace

int main() {
  sim::Machine machine;
  PlatformConfig config{};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  config.on_event = print_event;
  fabric_init(&config);
  std::printf("%d events, %zu configuration accesses, %zu model faults\n", g_events, machine.cfg_accesses().size(),
              machine.faults().size());
  // Only model faults decide the exit status; the number of events is printed but does not affect
  // it.
  return machine.faults().empty() ? 0 : 1;
}
