// Placeholder: chain checks land with the IO chain model.
#include "sim/board.h"

namespace sim {

CheckResult Board::check_chains() const { return {"chains", {}}; }

}  // namespace sim
