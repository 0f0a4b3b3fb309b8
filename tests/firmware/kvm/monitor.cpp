// fabric_kvm_monitor: the shipped firmware bytes on a described board.
//
// Runs fabric_init twice on the same board: in the model on the host, as
// `fabric-sim run` does, and in a KVM guest booting the bare-metal image, its
// configuration accesses and MSRs served by the model. The decoded access
// trace, the events and the platform calls of the two runs must be the same,
// byte for byte.
//
//   fabric_kvm_monitor IMAGE BOARD.toml [--on-application-processor] [--device PATH]
//   fabric_kvm_monitor --probe [--device PATH]
//
// --device names the KVM device (default /dev/kvm).
//
// Exit status: 0 the runs agree, 1 they differ or the guest failed, 2 bad
// arguments or description, 77 KVM cannot be used here (the test is skipped).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/description.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/run/events.h"
#include "fabric-sim/run/policy.h"
#include "fabric-sim/run/trace.h"
#include "fabric/fabric_init.h"
#include "guest_run.h"
#include "kvm_vm.h"

namespace kvm_monitor {
namespace {

using fabric_sim::Event;
using Clock = std::chrono::steady_clock;

constexpr int kAgree = 0;
constexpr int kDiffer = 1;
constexpr int kBadInput = 2;
constexpr int kSkipped = 77;
// The bare-metal host's status for a run that reached its end.
constexpr uint32_t kRunCompleted = 0x10;

// What a run left, in the forms the two runs are compared in.
struct RunRecord {
  std::string trace;           // `fabric-sim run --trace`: every configuration access, decoded
  std::string events;          // one line per event, as the report names them
  std::string platform_calls;  // the module's calls across the boundary, by kind
  std::string faults;          // what the model holds against the run
  double module_ms = 0;        // fabric_init alone
};

std::string events_text(const std::vector<Event>& events) {
  std::string text;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    text += std::to_string(i + 1) + "  " + e.class_name() + "  " + fabric_sim::hex(e.code, 4) + "  " + e.name() + "  " +
            e.fields_text() + "\n";
  }
  return text;
}

// The model counts every platform call it serves; CPUID, which a guest's
// processor answers itself, is counted by the guest's host.
std::string platform_calls_text(const sim::Board& board, size_t cpuid) {
  const sim::AccessCounts& c = board.access_counts();
  return "port writes " + std::to_string(c.port_writes) + "\nport reads " + std::to_string(c.port_reads) + "\ncpuid " +
         std::to_string(cpuid) + "\nrdmsr " + std::to_string(c.rdmsr) + "\nwrmsr " + std::to_string(c.wrmsr) +
         "\nMSR 0xC001001F after the run " + fabric_sim::hex(board.nb_config_msr(), 16) + "\n";
}

std::string faults_text(const sim::Board& board) {
  std::string text;
  for (const std::string& f : board.faults()) text += f + "\n";
  return text;
}

std::string trace_text(const sim::Board& board) {
  std::ostringstream out;
  fabric_sim::write_trace(out, fabric_sim::decode_trace(board));
  return out.str();
}

double ms_since(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// A board as the description builds it; on an application processor, the
// processor the module runs on reads MSR 0x1B without the boot flag.
void build(const fabric_sim::MachineDescription& description, bool on_application_processor, sim::Board& board) {
  board.set_logging(true);
  fabric_sim::build_board(description, board);
  board.set_boot_processor(!on_application_processor);
}

RunRecord host_run(const fabric_sim::MachineDescription& description, bool on_application_processor) {
  sim::Board board;
  build(description, on_application_processor, board);
  RunRecord record;
  std::vector<Event> events;
  {
    fabric_sim::PlatformPolicy policy(description.platform);
    const Clock::time_point start = Clock::now();
    fabric_init(&policy.config());
    record.module_ms = ms_since(start);
    events = policy.events();
  }
  record.trace = trace_text(board);
  record.events = events_text(events);
  record.platform_calls = platform_calls_text(board, board.access_counts().cpuid);
  record.faults = faults_text(board);
  return record;
}

// ---- reading the guest's transcript ----

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "event class 2 code 0x00001006 payload 04 00 0F FF": the payload with its length byte.
Event parse_event(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  uint32_t event_class = 0;
  std::string code;
  in >> word >> word >> event_class >> word >> code >> word;
  std::vector<uint8_t> payload;
  for (std::string byte; in >> byte;) payload.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  payload.resize(std::max<size_t>(payload.size(), 1));
  return Event::delivered(event_class, static_cast<uint32_t>(std::stoul(code, nullptr, 16)), payload.data());
}

// "  cpuid 0x80000008: 6" and the other counts after "platform calls:".
std::map<std::string, size_t> parse_counts(const std::vector<SerialLine>& serial) {
  std::map<std::string, size_t> counts;
  for (const SerialLine& line : serial) {
    const size_t colon = line.text.rfind(": ");
    if (!starts_with(line.text, "  ") || colon == std::string::npos) continue;
    const std::string value = line.text.substr(colon + 2);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
    counts[line.text.substr(2, colon - 2)] = std::stoul(value);
  }
  return counts;
}

// From the end of the line announcing the call to the start of the one after
// it returned; -1 when the transcript has no such lines (the application
// processor's run, which is silent).
double module_time(const std::vector<SerialLine>& serial) {
  double called = -1;
  for (const SerialLine& line : serial) {
    if (starts_with(line.text, "calling fabric_init")) called = line.ended_ms;
    if (called >= 0 && starts_with(line.text, "fabric_init returned")) return line.started_ms - called;
  }
  return -1;
}

struct GuestRecord {
  RunRecord record;
  GuestRun run;
};

GuestRecord guest_run(const fabric_sim::MachineDescription& description, const GuestOptions& options) {
  sim::Board board;
  build(description, options.on_application_processor, board);
  GuestRecord g;
  g.run = run_guest(options, board);
  std::vector<Event> events;
  for (const SerialLine& line : g.run.serial) {
    if (starts_with(line.text, "event class ")) events.push_back(parse_event(line.text));
  }
  std::map<std::string, size_t> counts = parse_counts(g.run.serial);
  g.record.trace = trace_text(board);
  g.record.events = events_text(events);
  g.record.platform_calls = platform_calls_text(board, counts["cpuid 0x80000008"] + counts["cpuid other leaves"]);
  g.record.faults = faults_text(board);
  g.record.module_ms = module_time(g.run.serial);
  return g;
}

// ---- comparing ----

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t line_count(const std::string& text) { return lines_of(text).size(); }

// True when equal; otherwise shows where the two first part.
bool same(const char* what, const std::string& host, const std::string& guest) {
  if (host == guest) return true;
  const std::vector<std::string> h = lines_of(host), g = lines_of(guest);
  size_t i = 0;
  while (i < h.size() && i < g.size() && h[i] == g[i]) ++i;
  std::cout << "DIFFERENT " << what << ": host " << h.size() << " lines, guest " << g.size()
            << " lines, first difference at line " << i + 1 << "\n";
  for (size_t k = i; k < i + 5 && k < std::max(h.size(), g.size()); ++k) {
    std::cout << "  host:  " << (k < h.size() ? h[k] : "(none)") << "\n"
              << "  guest: " << (k < g.size() ? g[k] : "(none)") << "\n";
  }
  return false;
}

void print_transcript(const GuestRun& run) {
  std::cout << "---- guest serial output ----\n";
  for (const SerialLine& line : run.serial) std::cout << line.text << "\n";
  std::cout << "----\n";
}

int compare_runs(const GuestOptions& options, const std::string& board_file) {
  fabric_sim::MachineDescription description;
  try {
    description = fabric_sim::load_description(board_file);
  } catch (const std::exception& e) {
    std::cout << "bad description: " << e.what() << "\n";
    return kBadInput;
  }
  const bool on_application_processor = options.on_application_processor;
  const RunRecord host = host_run(description, on_application_processor);
  GuestRecord guest;
  try {
    guest = guest_run(description, options);
  } catch (const KvmUnusable& e) {
    std::cout << "SKIPPED: KVM cannot run the guest here: " << e.what() << "\n";
    return kSkipped;
  }
  const char* where = on_application_processor ? " (fabric_init on an application processor)" : "";
  std::cout << "board " << description.name << where << "\n";
  if (!guest.run.failure.empty() || !guest.run.stopped || guest.run.status != kRunCompleted) {
    std::cout << "FAIL: the guest "
              << (guest.run.failure.empty() ? "stopped with status " + fabric_sim::hex(guest.run.status, 2)
                                            : guest.run.failure)
              << "\n";
    print_transcript(guest.run);
    return kDiffer;
  }
  bool agree = same("access trace", host.trace, guest.record.trace);
  agree = same("events", host.events, guest.record.events) && agree;
  agree = same("platform calls", host.platform_calls, guest.record.platform_calls) && agree;
  agree = same("model faults", host.faults, guest.record.faults) && agree;
  if (!agree) {
    print_transcript(guest.run);
    return kDiffer;
  }
  std::printf(
      "identical: access trace (%zu configuration accesses), events (%zu), platform calls, model faults (%zu)\n",
      line_count(host.trace) - 2, line_count(host.events), line_count(host.faults));
  std::printf("time: fabric_init %.3f ms in the host model", host.module_ms);
  if (guest.record.module_ms >= 0) std::printf(", %.3f ms in the guest", guest.record.module_ms);
  std::printf("; guest set-up %.1f ms, guest run %.1f ms; exits: %zu model port, %zu model MSR, %zu serial\n",
              guest.run.setup_ms, guest.run.run_ms, guest.run.model_port_exits, guest.run.model_msr_exits,
              guest.run.serial_exits);
  return kAgree;
}

int probe(const std::string& device) {
  const std::string reason = kvm_unusable_reason(device);
  if (!reason.empty()) {
    std::cout << "SKIPPED: KVM cannot run the guest here: " << reason << "\n";
    return kSkipped;
  }
  std::cout << "KVM: usable (" << device
            << ": in-kernel APICs, CPUID tables, MSR 0x1B and 0xC001001F exits to the model)\n";
  return kAgree;
}

int usage() {
  std::cout << "usage: fabric_kvm_monitor IMAGE BOARD.toml [--on-application-processor] [--device PATH]\n"
               "       fabric_kvm_monitor --probe [--device PATH]\n";
  return kBadInput;
}

}  // namespace
}  // namespace kvm_monitor

int main(int argc, char** argv) {
  using namespace kvm_monitor;
  GuestOptions options;
  bool probing = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--probe") {
      probing = true;
    } else if (arg == "--on-application-processor") {
      options.on_application_processor = true;
    } else if (arg == "--device" && i + 1 < argc) {
      options.device = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (probing) return files.empty() ? probe(options.device) : usage();
  if (files.size() != 2) return usage();
  options.image = files[0];
  try {
    return compare_runs(options, files[1]);
  } catch (const std::exception& e) {
    std::cout << "FAIL: " << e.what() << "\n";
    return kDiffer;
  }
}
