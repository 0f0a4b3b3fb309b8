/* The public headers as a C host includes them. */
#include "fabric/fabric_init.h"
#include "fabric/platform.h"

static void on_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  (void)event_class;
  (void)code;
  (void)payload;
}

void fabric_c_host_example(void);
void fabric_c_host_example(void) {
  PlatformConfig config = {0};
  config.bus_start = 0;
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  config.on_event = on_event;
  fabric_init(&config);
}
