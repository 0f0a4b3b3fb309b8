// emit-c under any text: whatever a description's name and summary and the
// path it was read from hold, the generated file is the board's code with
// the text in its heading comments only. Each file is compiled as firmware
// compiles it (gcc -m32 -Os -ffreestanding -fno-pie -std=c11 -Wall -Wextra
// -Werror) in well under ten seconds, and its object must define
// exactly the symbols docs/fabric-sim.md lists for the board and refer to
// nothing but the firmware's event functions. A finding aborts.
//
// Input: byte 0 the board (of the three below), byte 1 bit 0 --event-names,
// bytes 2 to 4 how many times the summary's text repeats (little endian; at
// most 100,000 times and 1 MiB in all), then the path, the name and the
// summary's text, each a two-byte little-endian length and that many bytes
// (the last cut short where the input ends). make_emit_c_seeds.py writes it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fabric-sim/description/description.h"
#include "fabric-sim/generate/emit_c.h"

extern char** environ;

namespace {

constexpr size_t kMaxRepeats = 100000;
constexpr size_t kMaxSummaryBytes = size_t{1} << 20;
constexpr double kCompileSeconds = 10;  // a file of the board alone takes a few hundredths

using Symbols = std::set<std::string>;  // "t board_on_event": nm's type letter and the name

// The boards and what their files define and refer to, as the docs list
// them for the default prefix: NAME_platform_config the one global symbol
// (const data, R), a static function (t) for each callback the policies ask
// for, the device lists and topology graphs as static tables (r).
struct Board {
  const char* file;
  Symbols defined;
  bool on_event;
};

const Board kBoards[] = {
    {"examples/machines/two-socket.toml", {"R board_platform_config", "t board_on_event"}, true},
    {"examples/machines/platform-policies.toml",
     {"R board_platform_config", "r board_device_list_node0_link2", "t board_on_bus_override",
      "t board_on_cpu_link_limits", "t board_on_custom_buffers", "t board_on_custom_traffic", "t board_on_device_caps",
      "t board_on_device_list", "t board_on_event", "t board_on_io_link_limits", "t board_on_skip_link",
      "t board_on_skip_regang"},
     true},
    {"tests/emit_c/boards/host-topology.toml",
     {"R board_platform_config", "r board_topology_0", "r board_topology_1", "r board_topology_list",
      "t board_on_cpu_link_limits", "t board_on_cpu_port_override", "t board_on_device_caps",
      "t board_on_io_port_override", "t board_on_skip_regang"},
     false},
};

const Symbols kEventFunction = {"U fabric_platform_event"};
const Symbols kNamedEventFunctions = {"U fabric_event_name", "U fabric_platform_event_named"};

const std::vector<fabric_sim::MachineDescription>& descriptions() {
  static const std::vector<fabric_sim::MachineDescription> loaded = [] {
    std::vector<fabric_sim::MachineDescription> all;
    for (const Board& b : kBoards)
      all.push_back(fabric_sim::load_description(FABRIC_SOURCE_DIR "/" + std::string(b.file)));
    return all;
  }();
  return loaded;
}

[[noreturn]] void finding(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "emit_c_fuzzer: %s\n--- the generated file's first 4 KiB:\n%s\n", what.c_str(),
               text.substr(0, 4096).c_str());
  std::abort();
}

// A folder of this process's own for the file, its object and nm's listing.
const std::filesystem::path& work_dir() {
  static const struct Dir {
    std::filesystem::path path;
    Dir() {
      std::string name = (std::filesystem::temp_directory_path() / "emit_c_fuzzer.XXXXXX").string();
      if (mkdtemp(name.data()) == nullptr) std::abort();
      path = name;
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } dir;
  return dir.path;
}

// Runs a program by its absolute path, standard output and error to files; its exit status.
int run(const std::vector<std::string>& argv, const std::filesystem::path& out, const std::filesystem::path& err) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) finding(argv[0] + ": cannot be started: " + std::strerror(spawned), "");
  int status = 0;
  // libFuzzer's timeout alarm interrupts the wait every second.
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) finding(argv[0] + ": cannot be waited for: " + std::strerror(errno), "");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compiles the file as firmware and lists the object's symbols.
Symbols compiled_symbols(const std::string& text) {
  const std::filesystem::path dir = work_dir();
  std::ofstream(dir / "board.c", std::ios::binary) << text;
  const auto start = std::chrono::steady_clock::now();
  const int status =
      run({FABRIC_FIRMWARE_GCC, "-m32", "-Os", "-ffreestanding", "-fno-pie", "-std=c11", "-Wall", "-Wextra", "-Werror",
           "-I", FABRIC_SOURCE_DIR "/include", "-c", (dir / "board.c").string(), "-o", (dir / "board.o").string()},
          dir / "gcc.out", dir / "gcc.err");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (status != 0) finding("does not compile as firmware:\n" + contents(dir / "gcc.err"), text);
  if (took.count() > kCompileSeconds) finding("took " + std::to_string(took.count()) + " s to compile", text);
  if (run({FABRIC_FIRMWARE_NM, (dir / "board.o").string()}, dir / "nm.out", dir / "nm.err") != 0) {
    finding("nm cannot read the object: " + contents(dir / "nm.err"), text);
  }
  Symbols symbols;
  std::istringstream listing(contents(dir / "nm.out"));
  for (std::string line; std::getline(listing, line);) {
    // "00000000 t board_on_event", or "         U fabric_platform_event": the last two words.
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (w.size() >= 2) symbols.insert(w[w.size() - 2] + " " + w.back());
  }
  return symbols;
}

std::string listed(const Symbols& s) {
  std::string text;
  for (const std::string& name : s) text += "  " + name + "\n";
  return text;
}

// The input, read as the header describes it.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Little endian, `bytes` of them.
  size_t number(int bytes) {
    size_t n = 0;
    for (int i = 0; i < bytes; ++i) n |= byte() << (8 * i);
    return n;
  }
  std::string text() {
    const size_t length = number(2);
    const size_t taken = std::min(length, size_ - at_);
    std::string s(reinterpret_cast<const char*>(data_ + at_), taken);
    at_ += taken;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::string code_of(const std::string& text) {
  const size_t include = text.find("\n#include");
  return include == std::string::npos ? "" : text.substr(include);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const size_t board = in.byte() % std::size(kBoards);
  fabric_sim::EmitOptions options;
  options.event_names = (in.byte() & 1) != 0;
  const size_t repeats = std::min(kMaxRepeats, in.number(3));
  fabric_sim::MachineDescription d = descriptions()[board];
  d.file = in.text();
  d.name = in.text();
  const std::string piece = in.text();
  d.summary.clear();
  for (size_t i = 0; i < repeats && d.summary.size() + piece.size() <= kMaxSummaryBytes; ++i) d.summary += piece;

  const std::string text = fabric_sim::emit_c(d, options);
  // Below the heading, the file is the board's code whatever the text was.
  fabric_sim::MachineDescription plain = descriptions()[board];
  if (code_of(text) != code_of(fabric_sim::emit_c(plain, options))) finding("the text changed the code", text);

  Symbols expected = kBoards[board].defined;
  if (kBoards[board].on_event) {
    const Symbols& refers = options.event_names ? kNamedEventFunctions : kEventFunction;
    expected.insert(refers.begin(), refers.end());
  }
  const Symbols symbols = compiled_symbols(text);
  if (symbols != expected) {
    finding("the object's symbols are\n" + listed(symbols) + "where the board documents\n" + listed(expected), text);
  }
  return 0;
}
