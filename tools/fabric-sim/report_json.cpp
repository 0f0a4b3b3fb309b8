// The report's content for programs. Field names are stable; numbers are
// plain integers (register values, masks and IDs too), link numbers are the
// module's (0 to 7, 4 to 7 the second sublinks).
#include "fabric-sim/json_writer.h"
#include "fabric-sim/names.h"
#include "fabric-sim/reports.h"

namespace fabric_sim {
namespace {

// Turns a link mask into a flag and a list. Bit 0 is tested for "self", and 2u << l reaches bit 1
// + l, so a mask of 0x05 gives self true and links [1].
void route(JsonWriter& j, const char* key, uint32_t links) {
  j.begin_object(key).value("self", (links & 1) != 0).begin_array("links");
  for (unsigned l = 0; l < 8; ++l) {
    if (links & (2u << l)) j.item(l);
  }
  j.end_array().end_object();
}

// Writes one end of a link as an object with a fixed set of keys. A negative node or depth means
// there is none and goes out as null, so a program can rely on the key being there and never meets
// -1.
void end(JsonWriter& j, const char* key, const EndView& e) {
  j.begin_object(key).value("label", e.label).value("position", e.position);
  if (e.node < 0) {
    j.null("node");
  } else {
    j.value("node", e.node);
  }
  j.value("link", unsigned{e.link});
  if (e.depth < 0) {
    j.null("depth");
  } else {
    j.value("depth", e.depth);
  }
  j.value("width_in", e.width_in)
      .value("width_out", e.width_out)
      .value("max_width_in", e.max_width_in)
      .value("max_width_out", e.max_width_out)
      .value("frequency_code", unsigned{e.frequency})
      .value("frequency_mhz", frequency_mhz(e.frequency))
      .value("frequency_cap", unsigned{e.frequency_cap})
      .end_object();
}

// Writes the events in the order they were recorded. The fields of one event become a single
// object keyed by field name, so two fields of the same name in one event could not be told apart
// by most JSON readers.
void events(JsonWriter& j, const RunResult& r) {
  j.begin_array("events");
  for (const Event& e : r.events) {
    j.begin_object()
        .value("class", e.event_class)
        .value("class_name", e.class_name())
        .value("code", e.code)
        .value("code_hex", hex(e.code, 4))
        .value("name", e.name())
        .begin_object("fields");
    for (const EventField& f : e.fields()) j.value(f.name.c_str(), unsigned{f.value});
    j.end_object().end_object();
  }
  j.end_array();
}

void processors(JsonWriter& j, const RunResult& r) {
  j.begin_array("processors");
  for (const ProcessorView& p : r.processors) {
    j.begin_object()
        .value("position", p.position)
        .value("name", p.name)
        .value("boot", p.boot)
        .value("numbered", p.numbered);
    // The node number is filled in even for a processor that is not numbered, so this flag, not
    // the number, decides whether it is shown. Without the test such a processor would look like a
    // real node.
    if (p.numbered) {
      j.value("node", unsigned{p.node});
    } else {
      j.null("node");
    }
    j.value("family", family_text(p.family))
        .value("model", unsigned{p.model})
        .value("stepping", unsigned{p.stepping})
        .value("cores", unsigned{p.cores})
        .value("disabled_cores", unsigned{p.disabled_cores})
        .value("capacity", unsigned{p.capacity})
        .value("southbridge_link", unsigned{p.southbridge_link})
        .end_object();
  }
  j.end_array();
}

// Writes one object per numbered processor, with one entry per target node. Each entry holds three
// separate masks, since requests, responses and broadcasts to the same target may leave by
// different links.
void routing(JsonWriter& j, const RunResult& r) {
  j.begin_array("routing");
  for (const NodeRoutes& n : r.routes) {
    j.begin_object().value("node", unsigned{n.node}).value("position", n.position).begin_array("entries");
    for (const RouteView& e : n.entries) {
      j.begin_object().value("target", unsigned{e.target});
      route(j, "request", e.request);
      route(j, "response", e.response);
      route(j, "broadcast", e.broadcast);
      j.end_object();
    }
    j.end_array().end_object();
  }
  j.end_array();
}

void chains(JsonWriter& j, const RunResult& r) {
  j.begin_array("chains");
  for (const ChainView& c : r.chains) {
    j.begin_object().value("position", c.position);
    if (c.node < 0) {
      j.null("node");
    } else {
      j.value("node", c.node);
    }
    j.value("link", unsigned{c.link});
    // The base and limit are only filled in together with a matching map entry, so without one all
    // three go out as null. Bus 0 is a legal number and could not serve as a sign for "not
    // mapped".
    if (c.map_entry < 0) {
      j.null("map_entry").null("bus_base").null("bus_limit");
    } else {
      j.value("map_entry", c.map_entry)
          .value("bus_base", unsigned{c.bus_base})
          .value("bus_limit", unsigned{c.bus_limit});
    }
    j.value("secondary_bus", unsigned{c.secondary_bus}).begin_array("devices");
    for (const DeviceView& d : c.devices) {
      // The ID is written whole and also split, the vendor from the low 16 bits and the device
      // from the high 16: 0x12345678 gives vendor 0x5678 and device 0x1234, both as plain decimal
      // numbers.
      j.begin_object()
          .value("depth", d.depth)
          .value("name", d.name)
          .value("id", d.id)
          .value("vendor", d.id & 0xFFFF)
          .value("device", d.id >> 16)
          .value("unit_id", unsigned{d.unit_id})
          .value("unit_count", unsigned{d.unit_count})
          .value("upstream_link", unsigned{d.upstream_link})
          .end_object();
    }
    j.end_array().end_object();
  }
  j.end_array();
}

// Writes each link with both ends and then values for the link as a whole. The width from a to b
// is what a sends, and the width from b to a is what b sends. The ends agree only if each side
// receives at the width the other sends and both run at the same frequency code; a sending 16 bits
// while b receives 8 gives false.
void links(JsonWriter& j, const RunResult& r) {
  j.begin_array("links");
  for (const LinkView& l : r.links) {
    j.begin_object().value("coherent", l.coherent).value("ganged", l.ganged);
    end(j, "a", l.a);
    end(j, "b", l.b);
    j.value("width_ab", l.a.width_out)
        .value("width_ba", l.b.width_out)
        .value("width_cap_ab", l.width_cap_ab())
        .value("width_cap_ba", l.width_cap_ba())
        .value("frequency_mhz", frequency_mhz(l.a.frequency))
        .value("common_frequencies", unsigned{l.common_frequencies()})
        .value("ends_agree",
               l.a.width_out == l.b.width_in && l.b.width_out == l.a.width_in && l.a.frequency == l.b.frequency)
        .end_object();
  }
  j.end_array();
}

// Writes two arrays, the traffic registers and the link buffers. The traffic value goes out whole
// and in two parts: 0x00030005 gives links 3 and control 5. Bits 24 and up are seen only in the
// whole value.
void tuning(JsonWriter& j, const RunResult& r) {
  j.begin_array("traffic");
  for (const TrafficView& t : r.traffic) {
    j.begin_object()
        .value("node", unsigned{t.node})
        .value("position", t.position)
        .value("distribution", t.distribution)
        .value("links", (t.distribution >> 16) & 0xFF)
        .value("control", t.distribution & 0xFFFF)
        .end_object();
  }
  j.end_array().begin_array("buffers");
  for (const BufferView& b : r.buffers) {
    j.begin_object().value("node", unsigned{b.node}).value("position", b.position).value("link", unsigned{b.link});
    j.value("counts", b.counts);
    // Whether a register was read is kept apart from its value, because 0 is a possible reading.
    // Null means it was not read for this link, which is not the same as a register holding 0.
    if (b.has_tuning) {
      j.value("tuning", b.tuning);
    } else {
      j.null("tuning");
    }
    if (b.has_allocation) {
      j.value("allocation", unsigned{b.allocation});
    } else {
      j.null("allocation");
    }
    j.end_object();
  }
  j.end_array();
}

// Callback counts go out as one object keyed by callback name, the checks as an array in the order
// they were run. Each check carries its own list of problems beside the ok flag.
void checks(JsonWriter& j, const RunResult& r) {
  j.begin_object("callbacks");
  for (const auto& [name, count] : r.callback_calls) j.value(name.c_str(), count);
  j.end_object().begin_array("checks");
  for (const sim::CheckResult& c : r.checks) {
    j.begin_object().value("name", c.name).value("ok", c.ok()).begin_array("problems");
    for (const std::string& p : c.problems) j.item(p);
    j.end_array().end_object();
  }
  j.end_array();
}

// Keeps the channels in the order given, since the order is what makes them a path. An empty list
// gives an empty array, not a null.
void cycle(JsonWriter& j, const char* key, const std::vector<sim::Channel>& channels) {
  j.begin_array(key);
  for (const sim::Channel& c : channels)
    j.begin_object().value("node", c.node).value("link", c.link).value("to", c.to).end_object();
  j.end_array();
}

// Told, not checked: "clean" does not depend on it.
void channel_dependencies(JsonWriter& j, const sim::DependencyVerdict& d) {
  // Both cycles are written whatever the two flags say, so the keys are present in every report.
  j.begin_object("channel_dependencies").value("determined", d.determined).value("acyclic", d.acyclic());
  cycle(j, "request_cycle", d.request_cycle);
  cycle(j, "response_cycle", d.response_cycle);
  j.end_object();
}

// The casts bring the counters to one fixed 64-bit type for the writer, whatever type they are
// counted in. The total is asked from the counts themselves instead of being added up here, so the
// two cannot drift apart.
void platform_calls(JsonWriter& j, const sim::AccessCounts& c) {
  j.begin_object("platform_calls")
      .value("config_reads", static_cast<uint64_t>(c.config_reads))
      .value("config_writes", static_cast<uint64_t>(c.config_writes))
      .value("cpuid", static_cast<uint64_t>(c.cpuid))
      .value("rdmsr", static_cast<uint64_t>(c.rdmsr))
      .value("wrmsr", static_cast<uint64_t>(c.wrmsr))
      .value("port_writes", static_cast<uint64_t>(c.port_writes))
      .value("port_reads", static_cast<uint64_t>(c.port_reads))
      .value("total", static_cast<uint64_t>(c.platform_calls()))
      .end_object();
}

}  // namespace

// Writes the whole report as one object. Each helper called below adds its own keys to the object
// that is open and closes only what it opened itself, so the calls must stay between the first
// begin_object and the last end_object. The order of the calls sets the order of the keys and
// nothing else.
void write_json_report(std::ostream& out, const RunResult& r) {
  JsonWriter j(out);
  j.begin_object()
      .value("format", "fabric-sim report 1")
      .begin_object("machine")
      .value("name", r.machine)
      .value("file", r.file)
      .value("summary", r.summary)
      .end_object()
      .value("clean", r.clean())
      .value("on_event", r.on_event)
      .begin_object("counts")
      .value("nodes", static_cast<uint64_t>(r.nodes_found()))
      .value("devices", static_cast<uint64_t>(r.io_devices()))
      .value("links", static_cast<uint64_t>(r.links.size()))
      .value("events", static_cast<uint64_t>(r.events.size()))
      .value("config_accesses", static_cast<uint64_t>(r.config_accesses))
      .end_object();
  platform_calls(j, r.cost);
  events(j, r);
  processors(j, r);
  routing(j, r);
  chains(j, r);
  links(j, r);
  tuning(j, r);
  checks(j, r);
  channel_dependencies(j, r.dependencies);
  j.end_object();
}

}  // namespace fabric_sim
