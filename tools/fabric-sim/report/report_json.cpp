// The report's content for programs, as docs/schema/run.schema.json gives
// it. Field names are stable; numbers are plain integers (register values,
// masks and IDs too) beside their decoded forms; link numbers are the
// module's (0 to 7, 4 to 7 the second sublinks).
#include "fabric-sim/description/names.h"
#include "fabric-sim/report/json.h"
#include "fabric-sim/report/reports.h"

namespace fabric_sim {
namespace {

// Negative stands for "has none" and becomes null. 0 stays a number, because node 0 and depth 0
// are real values.
Json optional_number(int value) { return value < 0 ? Json(nullptr) : Json(value); }

// Turns a bit mask into an array of link numbers, where bit first_bit + l stands for link l. The
// callers' registers place link 0 differently: mask 0x06 gives [0, 1] with first_bit 1, but [1, 2]
// with first_bit 0. A mask without link bits gives [].
Json link_list(uint32_t mask, unsigned first_bit) {
  Json links = Json::array();
  for (unsigned l = 0; l < 8; ++l) {
    if (mask & (1u << (first_bit + l))) links.push_back(l);
  }
  return links;
}

// Bit 0 of a route means the node itself, and bits 1 to 8 mean links 0 to 7, hence the first bit
// of 1. For example, 0x05 has bits 0 and 2 set and gives self true and links [1].
Json route(uint32_t links) { return Json{{"self", (links & 1) != 0}, {"links", link_list(links, 1)}}; }

// A frequency mask decoded: the frequencies of its codes, in MHz (code 15, reserved, has none).
Json frequencies_mhz(uint16_t mask) {
  Json list = Json::array();
  for (unsigned code = 0; code < 16; ++code) {
    // A code for which frequency_mhz returns 0 is skipped, so the list can be shorter than the
    // number of bits set. That is why the callers write the raw mask beside it.
    if ((mask & (1u << code)) && frequency_mhz(code) != 0) list.push_back(frequency_mhz(code));
  }
  return list;
}

// One end of a link, with the same keys for a processor and for a device. Node and depth go
// through optional_number, so a value that does not apply reads null. The frequency and both
// frequency masks appear raw and in MHz, so that a reader can use the decoded form and still see
// codes that have none.
Json end(const EndView& e) {
  return Json{{"label", e.label},
              {"position", e.position},
              {"node", optional_number(e.node)},
              {"link", e.link},
              {"depth", optional_number(e.depth)},
              {"width_in", e.width_in},
              {"width_out", e.width_out},
              {"max_width_in", e.max_width_in},
              {"max_width_out", e.max_width_out},
              {"frequency_code", e.frequency},
              {"frequency_mhz", frequency_mhz(e.frequency)},
              {"frequency_cap", e.frequency_cap},
              {"frequency_cap_mhz", frequencies_mhz(e.frequency_cap)},
              {"usable_frequencies", e.usable_frequencies},
              {"usable_frequencies_mhz", frequencies_mhz(e.usable_frequencies)}};
}

// Keeps the order of r.events; an event's place in the array is the only record of its position,
// since event_json writes no index.
Json events(const RunResult& r) {
  Json list = Json::array();
  for (const Event& e : r.events) list.push_back(event_json(e));
  return list;
}

Json processors(const RunResult& r) {
  Json list = Json::array();
  for (const ProcessorView& p : r.processors) {
    // The node ID is written only for a numbered processor. Otherwise it is null, so that whatever
    // p.node holds is not taken for a real ID. "numbered" and "came_up" are separate because a
    // processor can be numbered and then dropped.
    list.push_back(Json{{"position", p.position},
                        {"name", p.name},
                        {"boot", p.boot},
                        {"numbered", p.numbered},
                        {"came_up", p.came_up},
                        {"node", p.numbered ? Json(p.node) : Json(nullptr)},
                        {"family", family_text(p.family)},
                        {"model", p.model},
                        {"stepping", p.stepping},
                        {"cores", p.cores},
                        {"disabled_cores", p.disabled_cores},
                        {"capacity", p.capacity},
                        {"southbridge_link", p.southbridge_link}});
  }
  return list;
}

// One object per node in r.routes, each with that node's own table. A table entry holds three
// masks for one target node, and route() decodes them the same way.
Json routing(const RunResult& r) {
  Json list = Json::array();
  for (const NodeRoutes& n : r.routes) {
    Json entries = Json::array();
    for (const RouteView& e : n.entries) {
      entries.push_back(Json{{"target", e.target},
                             {"request", route(e.request)},
                             {"response", route(e.response)},
                             {"broadcast", route(e.broadcast)}});
    }
    list.push_back(Json{{"node", n.node}, {"position", n.position}, {"entries", entries}});
  }
  return list;
}

Json devices(const ChainView& c) {
  Json list = Json::array();
  for (const DeviceView& d : c.devices) {
    // The ID packs the vendor in its low 16 bits and the device in its high 16 bits: 0x12345678
    // gives vendor 0x5678 (22136) and device 0x1234 (4660). The reason is null for a numbered
    // device, so a reader can tell "numbered" from "not numbered, with an empty reason".
    list.push_back(Json{{"depth", d.depth},
                        {"name", d.name},
                        {"id", d.id},
                        {"vendor", d.id & 0xFFFF},
                        {"device", d.id >> 16},
                        {"numbered", d.numbered()},
                        {"not_numbered_reason", d.numbered() ? Json(nullptr) : Json(d.not_numbered_reason)},
                        {"unit_id", d.unit_id},
                        {"unit_count", d.unit_count},
                        {"upstream_link", d.upstream_link}});
  }
  return list;
}

Json chains(const RunResult& r) {
  Json list = Json::array();
  for (const ChainView& c : r.chains) {
    // A negative map_entry means that the chain has no configuration map entry. The bus range then
    // has no meaning and is written as null, since 0 would look like a real bus number. The
    // secondary bus does not depend on the map entry and is written in both cases.
    const bool mapped = c.map_entry >= 0;
    list.push_back(Json{{"position", c.position},
                        {"node", optional_number(c.node)},
                        {"link", c.link},
                        {"map_entry", optional_number(c.map_entry)},
                        {"bus_base", mapped ? Json(c.bus_base) : Json(nullptr)},
                        {"bus_limit", mapped ? Json(c.bus_limit) : Json(nullptr)},
                        {"secondary_bus", c.secondary_bus},
                        {"devices", devices(c)}});
  }
  return list;
}

Json left_alone(const LinkView& l) {
  // Null says that the link was not left alone, so a reader can test this key before using the
  // link's widths and frequency.
  if (l.left_alone.empty()) return nullptr;
  Json ends = Json::array();
  for (const LeftAloneEnd& e : l.left_alone) {
    // The cause appears twice: "cause" is the key for programs to compare, "text" the wording that
    // the other reports print too.
    ends.push_back(Json{{"end", e.end}, {"cause", cause_key(e.cause)}, {"text", cause_text(e.cause)}});
  }
  return ends;
}

Json links(const RunResult& r) {
  Json list = Json::array();
  for (const LinkView& l : r.links) {
    // The link's own width_ab, width_ba and frequency_mhz are taken from the transmitting end and
    // from end A. They describe the whole link only if "ends_agree" is true, which needs each
    // end's transmit width to equal the other end's receive width and both frequency codes to
    // match. If A sends 16 bits and B receives 8, width_ab still reads 16 and ends_agree is false.
    list.push_back(Json{{"coherent", l.coherent},
                        {"ganged", l.ganged},
                        {"a", end(l.a)},
                        {"b", end(l.b)},
                        {"left_alone", left_alone(l)},
                        {"width_ab", l.a.width_out},
                        {"width_ba", l.b.width_out},
                        {"width_cap_ab", l.width_cap_ab()},
                        {"width_cap_ba", l.width_cap_ba()},
                        {"width_ab_by", decider_key(l.width_ab_by)},
                        {"width_ba_by", decider_key(l.width_ba_by)},
                        {"frequency_mhz", frequency_mhz(l.a.frequency)},
                        {"frequency_by", decider_key(l.frequency_by)},
                        {"common_frequencies", l.common_frequencies()},
                        {"common_frequencies_mhz", frequencies_mhz(l.common_frequencies())},
                        {"ends_agree", l.a.width_out == l.b.width_in && l.b.width_out == l.a.width_in &&
                                           l.a.frequency == l.b.frequency}});
  }
  return list;
}

Json traffic(const RunResult& r) {
  Json list = Json::array();
  for (const TrafficView& t : r.traffic) {
    // Here bit 0 of the mask is link 0, so the first bit is 0, unlike in route(). "distribution"
    // is the whole register value, "control" its low 16 bits, and the links and the other node are
    // decoded from it by the view.
    list.push_back(Json{{"node", t.node},
                        {"position", t.position},
                        {"distribution", t.distribution},
                        {"links", link_list(t.spread_links(), 0)},
                        {"control", t.distribution & 0xFFFF},
                        {"other_node", t.other_node()}});
  }
  return list;
}

Json buffer_counts(const BufferCounts& c) {
  return Json{{"request", c.request},
              {"posted", c.posted},
              {"response", c.response},
              {"probe", c.probe},
              {"request_data", c.request_data},
              {"posted_data", c.posted_data},
              {"response_data", c.response_data}};
}

Json buffers(const RunResult& r) {
  Json list = Json::array();
  for (const BufferView& b : r.buffers) {
    // The has_ flags decide between a value and null, so a register that holds 0 reads 0 and stays
    // distinct from one that the node does not have. The packed counts are written raw and
    // decoded.
    list.push_back(Json{{"node", b.node},
                        {"position", b.position},
                        {"link", b.link},
                        {"counts", b.counts},
                        {"counts_decoded", buffer_counts(b.counts_decoded())},
                        {"tuning", b.has_tuning ? Json(b.tuning) : Json(nullptr)},
                        {"allocation", b.has_allocation ? Json(b.allocation) : Json(nullptr)}});
  }
  return list;
}

// Lists the problems in full, while the text report stops after the first ten of a check and
// points here for the rest.
Json check(const sim::CheckResult& c) { return Json{{"name", c.name}, {"ok", c.ok()}, {"problems", c.problems}}; }

Json checks(const RunResult& r) {
  Json list = Json::array();
  for (const sim::CheckResult& c : r.checks) list.push_back(check(c));
  return list;
}

Json faults(const RunResult& r) {
  Json list = Json::array();
  for (const FaultView& f : r.faults) list.push_back(fault_json(f.kind, f.where, f.what));
  return list;
}

Json platform_calls(const sim::AccessCounts& c) {
  return Json{{"config_reads", c.config_reads},
              {"config_writes", c.config_writes},
              {"cpuid", c.cpuid},
              {"rdmsr", c.rdmsr},
              {"wrmsr", c.wrmsr},
              {"port_writes", c.port_writes},
              {"port_reads", c.port_reads},
              {"total", c.platform_calls()}};
}

Json machine(const RunResult& r) { return Json{{"name", r.machine}, {"file", r.file}, {"summary", r.summary}}; }

// Summary numbers, used for the first and for the second boot. "processors" counts those of the
// machine, "numbered" those that discovery gave a node ID, and "nodes" those that came up, so the
// three can differ. "links" includes the ones left alone, which are also counted separately.
Json counts(const RunResult& r) {
  return Json{{"processors", r.processors.size()},
              {"nodes", r.nodes_up()},
              {"numbered", r.nodes_found()},
              {"devices", r.io_devices()},
              {"devices_numbered", r.devices_numbered()},
              {"links", r.links.size()},
              {"links_left_alone", r.links_left_alone()},
              {"events", r.events.size()},
              {"config_accesses", r.config_accesses}};
}

// The boot after the warm reset: what it posted, programmed and left, the
// kernel's view of it (the state the kernel finds), and its checks.
Json second_boot(const RunResult& second) {
  // Takes the second boot's own result and uses the same builders as the top level, so a key found
  // in both places has the same shape. A change to a builder therefore changes both.
  return Json{{"clean", second.clean()},
              {"complete", second.complete()},
              {"counts", counts(second)},
              {"platform_calls", platform_calls(second.cost)},
              {"events", events(second)},
              {"processors", processors(second)},
              {"links", links(second)},
              {"callbacks", second.callback_calls},
              {"kernel_view", kernel_view_json(second.kernel)},
              {"checks", checks(second)}};
}

}  // namespace

void write_json_report(std::ostream& out, const RunResult& r) {
  // The header goes in first and the other keys follow in the order of assignment, because Json is
  // ordered. Moving a line here moves the key in the document.
  Json j = json_document("run");
  j["machine"] = machine(r);
  j["clean"] = r.clean();
  j["complete"] = r.complete();
  j["on_event"] = r.on_event;
  // An empty string means that nothing reduced the fabric and is written as null; "unmatched"
  // below follows the same rule.
  j["fabric_reduced_by"] = r.fabric_reduced_by.empty() ? Json(nullptr) : Json(r.fabric_reduced_by);
  j["unmatched"] = r.unmatched.empty() ? Json(nullptr) : Json(r.unmatched);
  j["counts"] = counts(r);
  j["platform_calls"] = platform_calls(r.cost);
  j["faults"] = faults(r);
  j["events"] = events(r);
  j["processors"] = processors(r);
  j["routing"] = routing(r);
  j["chains"] = chains(r);
  j["links"] = links(r);
  j["traffic"] = traffic(r);
  j["buffers"] = buffers(r);
  j["callbacks"] = r.callback_calls;
  j["kernel_view"] = kernel_view_json(r.kernel);
  j["checks"] = checks(r);
  j["channel_dependencies"] = dependencies_json(r.dependencies);  // told, not checked: "clean" does not read it
  // These three keys exist only when a second boot was run. A reader must test for their presence,
  // as a single boot writes neither "boots": 1 nor a null. The test also guards the dereference of
  // r.second_boot.
  if (r.second_boot) {
    j["boots"] = 2;
    j["second_boot"] = second_boot(*r.second_boot);
    j["convergence"] = check(r.convergence);
  }
  write_json(out, j);
}

void write_cost_json(std::ostream& out, const std::vector<RunResult>& runs) {
  Json j = json_document("cost");
  // An explicit array, so that an empty list of runs gives "machines": [] and not null. Runs keep
  // the order in which they were passed.
  Json machines = Json::array();
  for (const RunResult& r : runs) {
    machines.push_back(Json{{"machine", machine(r)},
                            {"processors", r.processors.size()},
                            {"io_devices", r.io_devices()},
                            {"config_accesses", r.config_accesses},
                            {"platform_calls", platform_calls(r.cost)}});
  }
  j["machines"] = machines;
  write_json(out, j);
}

}  // namespace fabric_sim
