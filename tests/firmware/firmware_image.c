/* A stand-in firmware image: links the module with the real platform boundary. Never run. */
#include "fabric/fabric_init.h"

int main(void) {
  PlatformConfig config = {0};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  fabric_init(&config);
  return 0;
}
