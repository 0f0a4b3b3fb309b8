// A subcommand of fabric-sim: its CLI11 parser, with only the options it
// uses, and what it does once the line is parsed. Each subcommand's file
// gives one function that declares it on the tool's parser:
//   Command add_cost_command(CLI::App& tool);
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <ostream>
#include <string>

namespace fabric_sim {

struct Command {
  CLI::App* parser = nullptr;
  // Runs the parsed command; returns the exit status.
  std::function<int(std::ostream& out, std::ostream& err)> run;
};

// The subcommand `name` on the tool's parser, with its own --help and the
// exit statuses it documents in its help's footer.
CLI::App* add_subcommand(CLI::App& tool, const std::string& name, const std::string& description,
                         const std::string& exit_statuses);

// The output files the parsed command line names (--json, --dot, --trace,
// --lspci, -o, --export, --emit-policy), each checked before the command does
// its work: an existing file that may be written, or a new one in a directory
// that may. False, with a message for each, when one cannot be written.
bool outputs_writable(const CLI::App& app, std::ostream& err);

// Writes to FILE, or to `out` for "-"; false (with a message) when FILE cannot be written.
bool write_to(const std::string& path, std::ostream& out, std::ostream& err,
              const std::function<void(std::ostream&)>& write);

}  // namespace fabric_sim
