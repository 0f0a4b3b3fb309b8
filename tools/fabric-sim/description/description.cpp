// Reading and validating a machine description. Every refusal names the
// file, the line and the key, says what is wrong and what is allowed; the
// format is documented key by key in docs/machine-format.md.
#include "fabric-sim/description/description.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

#include "fabric-sim/description/sections.h"
#include "fabric-sim/description/toml_table.h"

namespace fabric_sim {

DescriptionError::DescriptionError(std::string file, int line, std::string key, const std::string& problem)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                         (key.empty() ? "" : key + ": ") + problem),
      file_(std::move(file)),
      line_(line),
      key_(std::move(key)) {}

uint8_t links_of(sim::Family family) { return family == sim::Family::k0Fh ? 3 : 8; }

LinkEnd southbridge_end(const MachineDescription& m) {
  return LinkEnd{m.boot_position, m.processors.at(static_cast<size_t>(m.boot_position)).params.southbridge_link};
}

const CoherentLinkDesc* coherent_link_at(const MachineDescription& m, const LinkEnd& end) {
  const auto at = std::find_if(m.coherent.begin(), m.coherent.end(),
                               [&](const CoherentLinkDesc& c) { return c.a == end || c.b == end; });
  return at == m.coherent.end() ? nullptr : &*at;
}

namespace reader {
namespace {

// [machine]: its name and summary; the boot processor is read once the processors are.
std::optional<Table> read_machine_names(const Table& top, MachineDescription& m) {
  std::optional<Table> machine;
  top.attempt([&] {
    if (auto table = top.table("machine", {"name", "summary", "boot"})) machine.emplace(*table);
  });
  if (!machine) return machine;
  machine->attempt([&] { m.name = machine->string("name").value_or(""); });
  machine->attempt([&] { m.summary = machine->string("summary").value_or(""); });
  return machine;
}

// The processors: at least one, at most eight. Without one nothing else can be checked.
bool read_processors(const Table& top, MachineDescription& m) {
  const std::vector<std::string> processor_keys = {
      "name",     "family",           "model",       "stepping", "cores", "disabled_cores",
      "capacity", "southbridge_link", "northbridge", "link"};
  std::vector<Table> processors = top.tables("processor", processor_keys);
  if (processors.empty()) {
    if (!top.has("processor")) top.fail_here("a machine needs at least one [[processor]]");
    return false;
  }
  if (processors.size() > 8) {
    top.attempt([&] {
      throw DescriptionError(top.file(), processors[8].line(), processors[8].path(),
                             "a machine holds at most eight processors (nodes 0 to 7)");
    });
  }
  // A processor in error keeps its place, so that the links to the others are still checked.
  for (size_t i = 0; i < processors.size() && i < 8; ++i) m.processors.push_back(read_processor(processors[i]));
  return true;
}

// The whole description: its sections in the order they refer to one another,
// each section, each entry and each key read on its own.
MachineDescription read_machine(const toml::table& root, const std::string& file, Errors& errors) {
  Table top(root, "", file, {"machine", "processor", "coherent", "chain", "fault", "platform"}, errors);
  MachineDescription m;
  m.file = file;
  const std::optional<Table> machine = read_machine_names(top, m);
  if (!read_processors(top, m)) return m;
  if (machine) {
    const int last = static_cast<int>(m.processors.size()) - 1;
    machine->attempt([&] {
      m.boot_position = static_cast<int>(machine->integer("boot", 0, last, 0, "0 to " + std::to_string(last)));
    });
  }

  LinkUse use;
  for (const Table& c : top.tables("coherent", {"from", "from_link", "to", "to_link"})) {
    m.coherent.push_back(read_coherent(c, m.processors, use));
  }
  for (const Table& c : top.tables("chain", {"processor", "link", "device"})) {
    m.chains.push_back(read_chain(c, m.processors, use));
  }
  std::set<std::pair<int, uint8_t>> faulted;
  for (const Table& f :
       top.tables("fault", {"processor", "link", "failure", "crc_errors", "end_of_chain", "transmitter_off"})) {
    m.faults.push_back(read_fault(f, m.processors, faulted));
  }
  top.attempt([&] {
    if (auto platform =
            top.table("platform", {"bus_start", "bus_max", "bus_increment", "bus_sizing", "on_event", "custom_traffic",
                                   "custom_buffers", "skip_all_regang", "topology", "skip_link", "bus_override",
                                   "device_list", "device_caps", "cpu_link_limits", "io_link_limits",
                                   "cpu_port_override", "io_port_override", "skip_regang"})) {
      m.platform = read_platform(*platform, m.chains);
    }
  });
  return m;
}

}  // namespace
}  // namespace reader

namespace {

std::string stem_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

toml::table parse_toml(const std::string& text, const std::string& file) {
  check_description_size(text.size(), file);
  check_toml_input(text, file);
  try {
    return toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    throw DescriptionError(file, static_cast<int>(e.source().begin.line), "",
                           "not valid TOML: " + std::string(e.description()));
  }
}

MachineDescription parse_description(const std::string& text, const std::string& file) {
  const toml::table root = parse_toml(text, file);
  reader::Errors first_only(0);
  MachineDescription m = reader::read_machine(root, file, first_only);
  if (m.name.empty()) m.name = stem_of(file);
  return m;
}

std::vector<DescriptionError> description_errors(const std::string& text, const std::string& file, size_t limit) {
  reader::Errors errors(std::max<size_t>(limit, 1));
  std::vector<DescriptionError> found;
  try {
    const toml::table root = parse_toml(text, file);
    reader::read_machine(root, file, errors);
    found = errors.found();
  } catch (const DescriptionError& e) {
    // One the reading cannot go on from: the file is no TOML, or it has no processor.
    found = errors.found();
    found.push_back(e);
  } catch (const reader::Errors::TooManyErrors&) {
    found = errors.found();
  }
  // In the order of the file: the sections are read in the order they refer to one another.
  std::stable_sort(found.begin(), found.end(),
                   [](const DescriptionError& a, const DescriptionError& b) { return a.line() < b.line(); });
  return found;
}

// Reads at most one byte more than a description may hold, so that a
// device or pipe without end (/dev/zero) is refused instead of read forever.
std::string read_bounded(std::istream& in, const std::string& file) {
  std::string text;
  char chunk[64 * 1024];
  while (in && text.size() <= kMaxDescriptionBytes) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  check_description_size(text.size(), file);
  return text;
}

std::string read_description_file(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw DescriptionError(path, 0, "", "is a directory, not a description");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError(path, 0, "", "cannot be read");
  return read_bounded(in, path);
}

MachineDescription load_description(const std::string& path) {
  return parse_description(read_description_file(path), path);
}

}  // namespace fabric_sim
