#include "entry/phases.h"

namespace fabric {

void noncoherent_phase(FabricState* /*state*/) {}

}  // namespace fabric
