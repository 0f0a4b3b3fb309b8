// Runs fabric-sim's command line in the test process.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "fabric-sim/cli/cli.h"

namespace fabric_sim {

// The exit status of `fabric-sim ARGS...`; what it printed in *out_text and *err_text.
inline int cli(std::vector<std::string> args, std::string* out_text = nullptr, std::string* err_text = nullptr) {
  args.insert(args.begin(), "fabric-sim");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = run_cli(static_cast<int>(argv.size()), argv.data(), out, err);
  if (out_text) *out_text = out.str();
  if (err_text) *err_text = err.str();
  return status;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace fabric_sim
