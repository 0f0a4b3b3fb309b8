// The fabric-sim command line.
#pragma once

#include <ostream>

namespace fabric_sim {

// Exit statuses.
constexpr int kExitClean = 0;        // the run's checks are clean
constexpr int kExitCheckFailed = 1;  // a check failed: the module left the machine mis-programmed
constexpr int kExitBadInput = 2;     // a bad description or bad arguments

// Runs the tool for one command line; returns its exit status.
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace fabric_sim
