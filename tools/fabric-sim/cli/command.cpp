#include "fabric-sim/cli/command.h"

#include <fstream>

namespace fabric_sim {

CLI::App* add_subcommand(CLI::App& tool, const std::string& name, const std::string& description,
                         const std::string& exit_statuses) {
  CLI::App* app = tool.add_subcommand(name, description);
  app->footer("\n" + exit_statuses + "\n");
  return app;
}

bool write_to(const std::string& path, std::ostream& out, std::ostream& err,
              const std::function<void(std::ostream&)>& write) {
  if (path.empty()) return true;
  if (path == "-") {
    write(out);
    return true;
  }
  std::ofstream file(path);
  if (file) write(file);
  if (!file) {
    err << "fabric-sim: " << path << ": cannot be written\n";
    return false;
  }
  return true;
}

}  // namespace fabric_sim
