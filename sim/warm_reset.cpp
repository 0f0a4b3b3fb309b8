// Placeholder: the warm-reset check lands with the IO chain model.
#include "sim/board.h"

namespace sim {

CheckResult Board::check_warm_reset() const { return {"warm reset", {}}; }

}  // namespace sim
