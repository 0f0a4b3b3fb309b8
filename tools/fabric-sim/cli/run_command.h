// `fabric-sim run`, and the run with no command: the outputs they both take.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// The outputs of a run; FILE "-" is standard output and replaces the report.
struct RunOutputs {
  std::string json, dot, trace, lspci;
  bool quiet = false;
  bool takes_stdout() const { return json == "-" || dot == "-" || trace == "-" || lspci == "-"; }
  bool any() const { return !json.empty() || !dot.empty() || !trace.empty() || !lspci.empty() || quiet; }
};

void add_run_outputs(CLI::App& app, RunOutputs& o);
// --boots N (1 or 2), for run and campaign.
void add_boots_option(CLI::App& app, unsigned& boots);

// The described machine, or the built-in one for an empty file name.
MachineDescription machine_from(const std::string& file);

// Runs the machine (with two boots: across a warm reset) and writes what the
// outputs ask; returns the exit status.
int run_and_report(const std::string& file, const RunOutputs& o, std::ostream& out, std::ostream& err,
                   unsigned boots = 1);

}  // namespace fabric_sim
