#include "entry/phases.h"

namespace fabric {

void tune_fabric(FabricState* /*state*/) {}

}  // namespace fabric
