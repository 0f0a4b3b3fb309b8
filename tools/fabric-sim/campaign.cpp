/*
 * Runs a machine description once as given and once for each single fault derived from it, then
 * reports how each run went. A fault is a name plus a function that edits a description; the
 * faults are listed from the unedited machine and each is applied later to its own copy. Every run
 * is condensed into one row, and the text and JSON writers work from those rows alone. Row 0 is
 * the run without a fault, and the text writer depends on it being there.
 */
#include "fabric-sim/campaign.h"

#include <algorithm>
#include <sstream>

#include "fabric-sim/json_writer.h"
#include "fabric-sim/names.h"
#include "fabric-sim/run.h"
#include "fabric-sim/text_table.h"
#include "fabric/fabric_init.h"

namespace fabric_sim {
namespace {

std::string end_name(LinkEnd e) { return processor_name(e.position) + " " + link_name(e.link, e.link >= 4); }

// The fault record of a link, made if the description has none yet.
LinkFaultDesc& fault_at(MachineDescription& m, LinkEnd where) {
  // Position and link together identify an end. A record the machine already has for that end is
  // edited in place, so fields the fault does not set keep their values.
  for (LinkFaultDesc& f : m.faults) {
    if (f.where.position == where.position && f.where.link == where.link) return f;
  }
  LinkFaultDesc f;
  f.where = where;
  m.faults.push_back(f);
  // The reference points into m.faults, so a later call that appends a record can invalidate it.
  // Finish with one end before asking for the next.
  return m.faults.back();
}

// Adds two faults per coherent link, so three links give six. The closures hold the link by value
// because they run after this loop has ended.
void coherent_faults(const MachineDescription& m, std::vector<SingleFault>& out) {
  for (size_t i = 0; i < m.coherent.size(); ++i) {
    const CoherentLinkDesc c = m.coherent[i];
    const std::string link = end_name(c.a) + " - " + end_name(c.b);
    out.push_back({link + ": stuck Link Failure at both ends", [c](MachineDescription& d) {
                     fault_at(d, c.a).failure = sim::LinkFailure::kSticks;
                     fault_at(d, c.b).failure = sim::LinkFailure::kSticks;
                   }});
    out.push_back({link + ": passing failure with CRC error at " + end_name(c.a), [c](MachineDescription& d) {
                     LinkFaultDesc& f = fault_at(d, c.a);
                     f.failure = sim::LinkFailure::kClears;
                     f.crc_errors = 1;
                   }});
  }
}

// Adds one fault for the host end of each chain, then two or three per device. A chain of two
// devices, one with Gen3 and one with neither capability, gives 1 + 3 + 2 = 6.
void chain_faults(const MachineDescription& m, std::vector<SingleFault>& out) {
  for (size_t i = 0; i < m.chains.size(); ++i) {
    const ChainDesc& chain = m.chains[i];
    const LinkEnd host = chain.host;
    out.push_back({end_name(host) + " chain link: stuck Link Failure",
                   [host](MachineDescription& d) { fault_at(d, host).failure = sim::LinkFailure::kSticks; }});
    for (size_t depth = 0; depth < chain.devices.size(); ++depth) {
      const std::string device = end_name(host) + " D" + std::to_string(depth);
      const sim::IoDeviceSpec& params = chain.devices[depth].params;
      // Turns a change to one device's parameters into an edit of a whole description. It keeps
      // indexes, not a reference, because the edit must reach the device in the copy it is handed;
      // that copy needs the same chains and devices in the same order.
      auto edit = [i, depth](std::function<void(sim::IoDeviceSpec&)> change) {
        return [i, depth, change](MachineDescription& d) { change(d.chains[i].devices[depth].params); };
      };
      // With both capabilities already off, this edit would change nothing and the run would only
      // repeat the one without a fault.
      if (params.retry_mode || params.gen3) {
        out.push_back({device + ": no Retry Mode, no Gen3 capability", edit([](sim::IoDeviceSpec& s) {
                         s.retry_mode = false;
                         s.gen3 = false;
                       })});
      }
      out.push_back(
          {device + ": ignores its unit ID write", edit([](sim::IoDeviceSpec& s) { s.unit_id_sticks = false; })});
      out.push_back({device + ": no slave/primary block", edit([](sim::IoDeviceSpec& s) { s.slave_block = false; })});
    }
  }
}

CampaignRow summarise(const std::string& fault, const RunResult& run) {
  CampaignRow row;
  row.fault = fault;
  row.nodes = run.nodes_found();
  for (const Event& e : run.events) {
    // Informational events are dropped here, so a row with an empty reported list may still come
    // from a run that logged some.
    if (e.event_class != EV_CLASS_INFO) row.reported.push_back(e);
  }
  for (const sim::CheckResult& c : run.checks) {
    if (c.ok()) continue;
    row.failed_checks.push_back(c.name);
    // Keeps the first problem of the first failed check as the row's sample; later checks add only
    // their names. front() needs a failed check to carry at least one problem.
    if (row.first_problem.empty()) row.first_problem = c.problems.front();
  }
  return row;
}

std::string reported_text(const CampaignRow& row) {
  if (row.reported.empty()) return "nothing";
  std::string text;
  for (const Event& e : row.reported) text += (text.empty() ? "" : "; ") + e.name() + " " + e.fields_text();
  return text;
}

// Meant for rows with a failed check: names "a" and "b" with problem "p" give "a, b: p", while an
// empty row would give just ": ".
std::string failed_text(const CampaignRow& row) {
  std::string text;
  for (const std::string& c : row.failed_checks) text += (text.empty() ? "" : ", ") + c;
  return text + ": " + row.first_problem;
}

}  // namespace

// The order fixes the row numbers: fault i of this list becomes row i + 1 of the campaign.
std::vector<SingleFault> single_faults(const MachineDescription& machine) {
  std::vector<SingleFault> faults;
  coherent_faults(machine, faults);
  chain_faults(machine, faults);
  return faults;
}

CampaignResult run_campaign(const MachineDescription& machine, std::ostream* progress) {
  CampaignResult result;
  result.machine = machine.name;
  result.file = machine.file;
  const std::vector<SingleFault> faults = single_faults(machine);
  const size_t total = faults.size() + 1;
  // A null progress stream silences this. The flush makes the line appear before the run it
  // announces starts.
  auto report_progress = [&](size_t n, const std::string& what) {
    if (progress) *progress << "[" << n << "/" << total << "] " << what << "\n" << std::flush;
  };
  // One machine per fault, and no row shows the module's stack.
  RunOptions options;
  options.watch_module = false;
  report_progress(1, "no fault");
  result.rows.push_back(summarise("none", run_machine(machine, options)));
  for (size_t i = 0; i < faults.size(); ++i) {
    // Counting starts at 1 and the run without a fault took that number, so with five faults the
    // last one, i = 4, shows as [6/6].
    report_progress(i + 2, faults[i].name);
    // A new copy each time keeps one fault's edits out of the next run.
    MachineDescription faulty = machine;
    faults[i].apply(faulty);
    result.rows.push_back(summarise(faults[i].name, run_machine(faulty, options)));
  }
  return result;
}

// Needs at least the row without a fault: size() - 1 is unsigned and would wrap on an empty list,
// and front() and begin() + 1 would be invalid.
void write_campaign(std::ostream& out, const CampaignResult& c) {
  out << "fabric-sim campaign: " << c.machine << " (" << c.file << "), " << c.rows.size() - 1
      << " single faults, each on a fresh board\n\n";
  TextTable t({"#", "fault / module reported", "nodes", "checks"});
  for (size_t i = 0; i < c.rows.size(); ++i) {
    const CampaignRow& row = c.rows[i];
    t.add({std::to_string(i), row.fault, std::to_string(row.nodes), row.clean() ? "clean" : "FAIL"});
  }
  // Rows are printed one by one so that what the module reported can wrap below its fault.
  std::ostringstream table;
  t.print(table);
  // Pairing lines with rows relies on the table printing one header line and then exactly one line
  // per row, in the order added.
  std::istringstream lines(table.str());
  std::string line;
  std::getline(lines, line);
  out << line << "\n";
  for (const CampaignRow& row : c.rows) {
    std::getline(lines, line);
    out << line << "\n";
    out << "      reported: " << wrap(reported_text(row), 84, "                ") << "\n";
    if (!row.clean()) out << "      failed:   " << wrap(failed_text(row), 84, "                ") << "\n";
  }
  // Starts after row 0 so that only faults are counted: 11 rows with two unclean faults read "8 of
  // 10". A failing row 0 is mentioned separately below.
  const size_t unclean = static_cast<size_t>(
      std::count_if(c.rows.begin() + 1, c.rows.end(), [](const CampaignRow& r) { return !r.clean(); }));
  out << "\n" << c.rows.size() - 1 - unclean << " of " << c.rows.size() - 1 << " single faults left the checks clean";
  if (!c.rows.front().clean()) out << "; the machine fails its checks even without a fault";
  out << ".\n";
}

// Writes all rows in order, including the one without a fault, whose fault is "none". Each begin
// must be matched by its end, innermost first.
void write_campaign_json(std::ostream& out, const CampaignResult& c) {
  JsonWriter j(out);
  j.begin_object().value("format", "fabric-sim campaign 1").value("machine", c.machine).value("file", c.file);
  j.begin_array("runs");
  for (const CampaignRow& row : c.rows) {
    j.begin_object()
        .value("fault", row.fault)
        .value("nodes", static_cast<uint64_t>(row.nodes))
        .value("clean", row.clean());
    j.begin_array("reported");
    for (const Event& e : row.reported) {
      j.begin_object().value("code", e.code).value("name", e.name()).value("fields", e.fields_text()).end_object();
    }
    j.end_array().begin_array("failed_checks");
    for (const std::string& name : row.failed_checks) j.item(name);
    // Written for every row, so it is an empty string when no check failed.
    j.end_array().value("first_problem", row.first_problem).end_object();
  }
  j.end_array().end_object();
}

}  // namespace fabric_sim
