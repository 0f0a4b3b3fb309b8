/*
 * Gives the commands their common handling of help texts and output files. Before a run,
 * outputs_writable goes through the options given on the line, picks those whose long name is in a
 * fixed list and asks the file system whether their paths could be written. After the work,
 * write_to does the writing and reports a file that cannot be opened, since the early check
 * creates nothing and conditions may change in between.
 */
#include "fabric-sim/cli/command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fabric_sim {
namespace {

// The options that name a file the command writes.
const char* const kOutputOptions[] = {"json", "dot", "trace", "lspci", "output", "export", "emit-policy"};

// The long names are compared without their dashes. An option for a new output file must be added
// to the list above, or it escapes the check before the run.
bool is_output(const CLI::Option& option) {
  const std::vector<std::string>& names = option.get_lnames();
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return std::find(std::begin(kOutputOptions), std::end(kOutputOptions), name) != std::end(kOutputOptions);
  });
}

// Why `path` cannot be written; empty when it can ("-" is standard output).
std::string unwritable(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty() || path == "-") return "";
  std::error_code error;
  // With the error code argument a missing path does not throw; it gives a status for which exists
  // is false, and the directory is examined instead.
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) return "is a directory";
  if (fs::exists(status)) return access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
  // A bare name such as "out.json" has an empty parent, which stands for the current directory.
  fs::path directory = fs::path(path).parent_path();
  if (directory.empty()) directory = ".";
  if (!fs::is_directory(directory, error)) return "no directory " + directory.string();
  // Creating a file takes both write and search permission on its directory.
  if (access(directory.c_str(), W_OK | X_OK) != 0)
    return "the directory " + directory.string() + ": " + std::strerror(errno);
  return "";
}

}  // namespace

CLI::App* add_subcommand(CLI::App& tool, const std::string& name, const std::string& description,
                         const std::string& exit_statuses) {
  CLI::App* app = tool.add_subcommand(name, description);
  app->footer("\n" + exit_statuses + "\n");
  return app;
}

// The loop goes on after a failure, so one call reports every bad path.
bool outputs_writable(const CLI::App& app, std::ostream& err) {
  bool writable = true;
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() == 0 || !is_output(*option)) continue;
    for (const std::string& path : option->results()) {
      const std::string why = unwritable(path);
      if (why.empty()) continue;
      err << "fabric-sim: " << option->get_name() << " " << path << ": cannot be written (" << why
          << "); nothing was run\n";
      writable = false;
    }
  }
  return writable;
}

bool write_to(const std::string& path, std::ostream& out, std::ostream& err,
              const std::function<void(std::ostream&)>& write) {
  // An empty path means that the option was not given: nothing is written and that counts as
  // success. Callers can thus pass optional outputs without testing them.
  if (path.empty()) return true;
  if (path == "-") {
    write(out);
    return true;
  }
  // Opening empties an existing file. If it fails, the writer is not called and the message below
  // follows.
  std::ofstream file(path);
  if (file) write(file);
  if (!file) {
    err << "fabric-sim: " << path << ": cannot be written\n";
    return false;
  }
  return true;
}

}  // namespace fabric_sim
