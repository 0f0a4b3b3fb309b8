// fabric-sim: runs the fabric initialisation module on a described model
// machine and reports what it did. `fabric-sim --help` explains it all.
#include <iostream>

#include "fabric-sim/cli/cli.h"

int main(int argc, char** argv) { return fabric_sim::run_cli(argc, argv, std::cout, std::cerr); }
