/* A stand-in firmware image: links the module with the real platform boundary. Never run.
   The block lives in ROM, as firmware keeps it (and as `fabric-sim emit-c` writes it): no
   code fills it, so no compiler needs memset for it. */
#include "fabric/fabric_init.h"

static const PlatformConfig config = {.bus_max = 0xFF, .bus_increment = 0x20};

int main(void) {
  fabric_init(&config);
  return 0;
}
