// Placeholder: the routing oracle lands with the coherent routing model.
#include "sim/board.h"

namespace sim {

CheckResult Board::check_routing() const { return {"routing", {}}; }

}  // namespace sim
