#include "entry/phases.h"

namespace fabric {

void optimize_links(FabricState* /*state*/) {}

}  // namespace fabric
