// The C that `fabric-sim emit-c` generates is the board's policy: each
// example's generated file, compiled into this test, runs the module on the
// board and must leave the same configuration accesses, events and callback
// calls as `fabric-sim run` with the description's TOML policies.
#include "fabric-sim/generate/emit_c.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/cli/emit_c_command.h"
#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/generate/graph.h"
#include "fabric-sim/run/policy.h"
#include "fabric-sim/run/run.h"
#include "fabric-sim/run/trace.h"
#include "fabric-sim/version.h"
#include "fabric/event_names.h"
#include "fabric/fabric_init.h"
#include "sim/board.h"

extern "C" {
// The list in emitted_boards.inc is expanded twice under different definitions of EMITTED_BOARD:
// here each entry becomes a declaration, further down a row of kBoards. One entry in the list
// therefore serves both, and the macro has to be undefined after each use so that the next
// definition is not a clash. The extern keeps the const objects visible across translation units,
// since C++ gives a plain const object internal linkage.
#define EMITTED_BOARD(prefix, name, file, graph) extern const PlatformConfig prefix##_platform_config;
#include "emitted_boards.inc"
#undef EMITTED_BOARD
// Declared by hand because NamedEventsCarryTheCatalogueNames runs this block directly and does not
// take it from kBoards.
extern const PlatformConfig named_platform_policies_platform_config;
}

namespace fabric_sim {
namespace {

// One generated file together with what is needed to repeat its run from the description. The
// config pointer refers to a constant defined in the generated C, so rows can be copied freely.
struct EmittedBoard {
  const char* name;
  const char* file;  // the description it was generated from
  bool graph;        // with --graph: the generated graph is the host's list
  const PlatformConfig* config;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EmittedBoard. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const EmittedBoard& board, std::ostream* os) { *os << board.name; }

const EmittedBoard kBoards[] = {
#define EMITTED_BOARD(prefix, name, file, graph) {name, file, graph, &prefix##_platform_config},
#include "emitted_boards.inc"
#undef EMITTED_BOARD
};

// Takes the name without its extension. The std::string around the macro is what makes the
// following + a concatenation.
std::string example_path(const std::string& name) {
  return std::string(FABRIC_SOURCE_DIR) + "/examples/machines/" + name + ".toml";
}

// Gives events from every side one spelling: those the recorder sees, those the firmware functions
// receive and those the tool decoded (through texts()). Comparing events is then comparing
// strings. The payload is passed with its leading size byte.
std::string event_text(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  const Event e = Event::delivered(event_class, code, payload);
  return e.class_name() + " " + hex(code, 4) + " " + e.name() + " " + e.fields_text();
}

// The first line where two texts part, with both versions; empty when they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
  // Both streams are read in every round, so they stay on the same line number. Texts that differ
  // only in a final newline count as the same, because getline yields the same lines for "a" and
  // "a\n".
  std::istringstream as(a), bs(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(as, la));
    const bool more_b = static_cast<bool>(std::getline(bs, lb));
    if (!more_a && !more_b) return "";
    // Comparing the lines alone would miss a text that goes on with an empty line: for "a\n"
    // against "a\n\n" the second round has la and lb both empty, and only more_a != more_b tells
    // them apart.
    if (more_a != more_b || la != lb) return "line " + std::to_string(line) + ":\n  " + la + "\n  " + lb;
  }
}

// What one run showed at its boundaries, each as text, in order.
struct Observed {
  std::string trace;
  std::vector<std::string> events;
  std::vector<std::string> calls;  // every callback call with what went in and what came out
  // Keyed by the callback's field name, such as "on_skip_link", so that it can be compared
  // directly with callback_calls of the tool's result.
  std::map<std::string, unsigned> call_counts;
};

// The run in progress: where the recording callbacks forward to and write to.
thread_local const PlatformConfig* g_inner = nullptr;
// The callbacks are plain C functions with no context argument, so the run's state reaches them
// through these two pointers. run_with sets both just before fabric_init and clears them after it;
// a recording callback called at another time would follow a null pointer. One run at a time per
// thread.
thread_local Observed* g_observed = nullptr;
thread_local std::vector<std::string> g_event_names;  // from fabric_platform_event_named

// Needs g_observed to be set. The count and the text are kept together here so that the two cannot
// drift apart.
void record(const std::string& callback, const std::string& call) {
  ++g_observed->call_counts[callback];
  g_observed->calls.push_back(callback + call);
}

// Taking unsigned makes uint8_t values print as numbers and not as characters. For {1, 2} the text
// grows from "(1" to "(1, 2" and is closed to "(1, 2)". An empty list would give only ")", so a
// callback without arguments writes its own "()".
std::string args(std::initializer_list<unsigned> values) {
  std::string text;
  for (unsigned v : values) text += (text.empty() ? "(" : ", ") + std::to_string(v);
  return text + ")";
}

// The pattern of the recording callbacks that return a value: forward first, record arguments and
// result, then hand the result back unchanged, so the module behaves as if the recorder were not
// there.
FABRIC_STANDARD_CALL uint8_t rec_skip_link(uint8_t node, uint8_t link) {
  const uint8_t r = g_inner->on_skip_link(node, link);
  record("on_skip_link", args({node, link}) + " -> " + std::to_string(r));
  return r;
}
FABRIC_STANDARD_CALL uint8_t rec_bus_override(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate) {
  const uint8_t r = g_inner->on_bus_override(node, link, secondary, subordinate);
  // The two bus numbers are read only when the callback returned nonzero; on zero it may have left
  // them unset.
  record("on_bus_override",
         args({node, link}) + " -> " + std::to_string(r) + (r ? " " + args({*secondary, *subordinate}) : ""));
  return r;
}
FABRIC_STANDARD_CALL uint8_t rec_device_list(uint8_t node, uint8_t link, const uint8_t** list) {
  const uint8_t r = g_inner->on_device_list(node, link, list);
  // The bytes are recorded and not the pointer, because the TOML policy and the generated C keep
  // their lists at different addresses. For 00 04 00 06 FF 04 46 FF, ends becomes 1 at the fifth
  // byte and 2 at the eighth, which stops the loop. The limit of 64 bounds the text for a list
  // without its two end marks, and nothing is read when r is zero.
  std::string bytes;
  // The list ends at its second 0xFF: assignments, then the order.
  for (int i = 0, ends = 0; r && ends < 2 && i < 64; ++i) {
    bytes += " " + hex((*list)[i], 2);
    ends += (*list)[i] == 0xFF;
  }
  record("on_device_list", args({node, link}) + " -> " + std::to_string(r) + bytes);
  return r;
}
FABRIC_STANDARD_CALL void rec_device_caps(uint8_t node, uint8_t link, uint8_t depth, uint32_t addr_top, uint32_t bus,
                                          uint32_t device, uint32_t id, uint8_t device_link, uint8_t* width_in,
                                          uint8_t* width_out, uint16_t* freq_cap) {
  // The incoming widths and frequencies must be turned to text before the call, because the
  // callback changes them in place through the same pointers. Taken afterwards, both halves of the
  // record would show the outgoing values. The other limit and override recorders below follow the
  // same order.
  const std::string in =
      args({node, link, depth, addr_top, bus, device, id, device_link, *width_in, *width_out, *freq_cap});
  g_inner->on_device_caps(node, link, depth, addr_top, bus, device, id, device_link, width_in, width_out, freq_cap);
  record("on_device_caps", in + " -> " + args({*width_in, *width_out, *freq_cap}));
}
FABRIC_STANDARD_CALL void rec_cpu_link_limits(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b,
                                              uint8_t* width_a_to_b, uint8_t* width_b_to_a, uint16_t* freq_limit) {
  const std::string in = args({node_a, link_a, node_b, link_b, *width_a_to_b, *width_b_to_a, *freq_limit});
  g_inner->on_cpu_link_limits(node_a, link_a, node_b, link_b, width_a_to_b, width_b_to_a, freq_limit);
  record("on_cpu_link_limits", in + " -> " + args({*width_a_to_b, *width_b_to_a, *freq_limit}));
}
FABRIC_STANDARD_CALL void rec_io_link_limits(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_a_to_b,
                                             uint8_t* width_b_to_a, uint16_t* freq_limit) {
  const std::string in = args({node, link, depth, *width_a_to_b, *width_b_to_a, *freq_limit});
  g_inner->on_io_link_limits(node, link, depth, width_a_to_b, width_b_to_a, freq_limit);
  record("on_io_link_limits", in + " -> " + args({*width_a_to_b, *width_b_to_a, *freq_limit}));
}
FABRIC_STANDARD_CALL uint8_t rec_skip_regang(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b) {
  const uint8_t r = g_inner->on_skip_regang(node_a, link_a, node_b, link_b);
  record("on_skip_regang", args({node_a, link_a, node_b, link_b}) + " -> " + std::to_string(r));
  return r;
}
FABRIC_STANDARD_CALL uint8_t rec_custom_traffic() {
  const uint8_t r = g_inner->on_custom_traffic();
  // The parentheses are written out because args() cannot produce an empty pair.
  record("on_custom_traffic", "() -> " + std::to_string(r));
  return r;
}
FABRIC_STANDARD_CALL uint8_t rec_custom_buffers(uint8_t node) {
  const uint8_t r = g_inner->on_custom_buffers(node);
  record("on_custom_buffers", args({node}) + " -> " + std::to_string(r));
  return r;
}
FABRIC_STANDARD_CALL void rec_io_port_override(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link,
                                               uint8_t* width_in, uint8_t* width_out, uint8_t* freq) {
  const std::string in = args({node, link, depth, device_link, *width_in, *width_out, *freq});
  g_inner->on_io_port_override(node, link, depth, device_link, width_in, width_out, freq);
  record("on_io_port_override", in + " -> " + args({*width_in, *width_out, *freq}));
}
FABRIC_STANDARD_CALL void rec_cpu_port_override(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out,
                                                uint8_t* freq) {
  const std::string in = args({node, link, *width_in, *width_out, *freq});
  g_inner->on_cpu_port_override(node, link, width_in, width_out, freq);
  record("on_cpu_port_override", in + " -> " + args({*width_in, *width_out, *freq}));
}
FABRIC_STANDARD_CALL void rec_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  // Events go into the same list as the other callbacks, so comparing calls also checks at which
  // point between them each event was posted.
  record("on_event", "(" + event_text(event_class, code, payload) + ")");
  g_inner->on_event(event_class, code, payload);
}

// A block with the same data as `inner` whose callbacks record every call and forward it.
PlatformConfig recording(const PlatformConfig& inner) {
  // The copy is shallow: pointers such as the topology list still refer to what inner uses, which
  // must outlive the result. Only callbacks that are set get replaced. A null one stays null, so
  // the module sees the same callbacks as absent, and no recorder can forward to a null pointer. A
  // callback left out of this list would still run, but without a record.
  PlatformConfig c = inner;
  if (inner.on_skip_link) c.on_skip_link = rec_skip_link;
  if (inner.on_bus_override) c.on_bus_override = rec_bus_override;
  if (inner.on_device_list) c.on_device_list = rec_device_list;
  if (inner.on_device_caps) c.on_device_caps = rec_device_caps;
  if (inner.on_cpu_link_limits) c.on_cpu_link_limits = rec_cpu_link_limits;
  if (inner.on_io_link_limits) c.on_io_link_limits = rec_io_link_limits;
  if (inner.on_skip_regang) c.on_skip_regang = rec_skip_regang;
  if (inner.on_custom_traffic) c.on_custom_traffic = rec_custom_traffic;
  if (inner.on_custom_buffers) c.on_custom_buffers = rec_custom_buffers;
  if (inner.on_io_port_override) c.on_io_port_override = rec_io_port_override;
  if (inner.on_cpu_port_override) c.on_cpu_port_override = rec_cpu_port_override;
  if (inner.on_event) c.on_event = rec_event;
  return c;
}

// The module on a fresh board of the description, with `config` as the platform's block.
Observed run_with(const MachineDescription& d, const PlatformConfig& config) {
  // The board has to be built before fabric_init, which is handed only the config and not the
  // board. Each call makes its own board, so no register state carries over from one run to the
  // next.
  Observed observed;
  sim::Board board;
  build_board(d, board);
  const PlatformConfig recorded = recording(config);
  // This must be the original block. Pointing it at recorded would make each recording callback
  // call itself without end.
  g_inner = &config;
  g_observed = &observed;
  fabric_init(&recorded);
  // Cleared at once, since g_observed points at a local of this function and would otherwise be
  // left dangling.
  g_inner = nullptr;
  g_observed = nullptr;
  std::ostringstream trace;
  write_trace(trace, decode_trace(board));
  observed.trace = trace.str();
  return observed;
}

// Event keeps its payload without the leading size byte, while event_text expects the form a
// callback receives. The byte is put back here and counts itself: three payload bytes are preceded
// by 4.
std::vector<std::string> texts(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    std::vector<uint8_t> payload{static_cast<uint8_t>(e.payload.size() + 1)};
    payload.insert(payload.end(), e.payload.begin(), e.payload.end());
    out.push_back(event_text(e.event_class, e.code, payload.data()));
  }
  return out;
}

// The events the generated on_event handed to the firmware.
thread_local std::vector<std::string> g_firmware_events;

class EmittedBoardRun : public testing::TestWithParam<EmittedBoard> {};

// Three runs of one description are compared: the tool's own, the TOML policies under the
// recorder, and the generated C under the recorder. The first two are compared with ASSERT, so the
// test stops there if the recorder itself changes the run; a difference reported after that
// belongs to the generated code.
TEST_P(EmittedBoardRun, IsTheRunOfTheTomlPolicies) {
  MachineDescription d = load_description(GetParam().file);
  // The generated file already holds the graph as its topology list, so the description must be
  // given the same one, in place of its own lists, before the runs. Otherwise the two sides would
  // start from different topologies.
  if (GetParam().graph) {
    d.platform.host_topologies = true;
    d.platform.topologies = {generate_topology_graph(d)};
  }
  RunOptions options;
  options.trace = true;
  const RunResult tool = run_machine(d, options);
  std::ostringstream tool_trace;
  write_trace(tool_trace, tool.trace);

  // The TOML policies under the recorder: the very run `fabric-sim run` makes.
  Observed policies;
  std::vector<std::string> policy_events;
  {
    // The policy must live as long as its config is in use, and its events have to be copied out
    // as text before the block ends and destroys it.
    PlatformPolicy policy(d.platform);
    policies = run_with(d, policy.config());
    policy_events = texts(policy.events());
  }
  ASSERT_EQ(first_difference(policies.trace, tool_trace.str()), "");
  ASSERT_EQ(policy_events, texts(tool.events));
  // The tool's result is matched by number of calls only. The arguments and results of each call
  // are compared further down, between the two recorded runs.
  ASSERT_EQ(policies.call_counts, tool.callback_calls);

  // The list lives as long as the thread, so events of the previous parameter would still be in
  // it.
  g_firmware_events.clear();
  const Observed generated = run_with(d, *GetParam().config);
  EXPECT_EQ(first_difference(generated.trace, policies.trace), "");
  EXPECT_EQ(generated.calls, policies.calls);
  EXPECT_EQ(generated.call_counts, tool.callback_calls);
  // With on_event off the generated file calls no firmware function, so the list has to be empty
  // even if the tool saw events.
  EXPECT_EQ(g_firmware_events, d.platform.on_event ? texts(tool.events) : std::vector<std::string>{});
  // Two empty traces would compare as equal, so this makes sure that there was something to
  // compare.
  EXPECT_FALSE(policies.trace.empty());
  // A board on its generated graph passes every model check.
  EXPECT_TRUE(tool.clean() || !GetParam().graph);
}

INSTANTIATE_TEST_SUITE_P(EveryExample, EmittedBoardRun, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<EmittedBoard>& board) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "two-socket" becomes two_socket. Names that differ only in
                           // such replaced characters would collide, and test names must be
                           // unique. The cast is needed because isalnum is undefined for negative
                           // char values.
                           std::string name = board.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(EmittedBoards, EveryExampleIsThere) {
  // The example boards (examples/machines/*.toml) and the test's own, each generated at build time.
  EXPECT_GE(std::size(kBoards), 17u);
}

TEST(EmittedBoards, NamedEventsCarryTheCatalogueNames) {
  const MachineDescription d = load_description(example_path("platform-policies"));
  g_firmware_events.clear();
  g_event_names.clear();
  // The returned observations are not needed: what counts is what fabric_platform_event_named left
  // in the two thread-local lists, which is why both are cleared first.
  run_with(d, named_platform_policies_platform_config);
  const RunResult tool = run_machine(d);
  EXPECT_EQ(g_firmware_events, texts(tool.events));
  // The board posts 0x1004 (node, link, new node number) and 0x2006 (host node, host link, depth of the
  // last device): their names and fields written out by hand, not read from the table the emitted code uses.
  ASSERT_EQ(tool.events.size(), 2u);
  EXPECT_EQ(tool.events[0].code, 0x1004u);
  EXPECT_EQ(tool.events[1].code, 0x2006u);
  // Each text is the event name followed by its field names, joined by single spaces, as
  // fabric_platform_event_named builds them.
  const std::vector<std::string> expected = {"EV_COH_NODE_ADDED node link new_node",
                                             "EV_NC_CHAIN_END node link last_depth"};
  EXPECT_EQ(g_event_names, expected);
  ASSERT_FALSE(expected.empty());
}

// ---- the generated text ----

MachineDescription two_socket() { return load_description(example_path("two-socket")); }

// The description is loaded separately for each side, so output that depended on addresses or on
// the state of one loaded object could differ here.
TEST(EmitC, TheSameDescriptionGivesTheSameBytes) {
  const std::string first = emit_c(load_description(example_path("platform-policies")));
  const std::string second = emit_c(load_description(example_path("platform-policies")));
  EXPECT_EQ(first, second);
}

TEST(EmitC, FirstLineNamesTheDescriptionAndTheToolVersion) {
  const MachineDescription d = two_socket();
  const std::string text = emit_c(d);
  const std::string first_line = text.substr(0, text.find('\n'));
  // The version macro has to be a string literal, since it is joined to its neighbours at compile
  // time. The path is expected exactly as the loaded description holds it.
  EXPECT_EQ(first_line,
            "/* Generated by fabric-sim " FABRIC_SIM_VERSION " emit-c from " + d.file + " (\"two-socket\"). */");
}

std::vector<std::string> includes(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test; an
    // indented include would not be collected.
    if (line.rfind("#include", 0) == 0) out.push_back(line);
  }
  return out;
}

TEST(EmitC, IncludesOnlyTheModulesHeader) {
  EXPECT_EQ(includes(emit_c(two_socket())), std::vector<std::string>{"#include \"fabric/fabric_init.h\""});
  EmitOptions named;
  named.event_names = true;
  // The whole list is compared in order, so the option may add exactly this one header, after the
  // module's own.
  EXPECT_EQ(includes(emit_c(two_socket(), named)),
            (std::vector<std::string>{"#include \"fabric/fabric_init.h\"", "#include \"fabric/event_names.h\""}));
}

TEST(EmitC, ThePrefixNamesTheConfigAndEveryStaticOne) {
  EmitOptions options;
  options.prefix = "tyan";
  const std::string text = emit_c(load_description(example_path("platform-policies")), options);
  EXPECT_NE(text.find("\nconst PlatformConfig tyan_platform_config = {"), std::string::npos);
  EXPECT_NE(text.find("static FABRIC_STANDARD_CALL uint8_t tyan_on_skip_link(uint8_t node, uint8_t link) {"),
            std::string::npos);
  EXPECT_NE(text.find("static const uint8_t tyan_device_list_node0_link2[] = {0x00, 0x04, 0x00, 0x06, 0xFF, 0x04, "
                      "0x46, 0xFF};"),
            std::string::npos);
  // board_ is the prefix used when none is given, as the topology test below shows. Finding it
  // anywhere here would mean that some name ignores the option.
  EXPECT_EQ(text.find("board_"), std::string::npos);
}

TEST(EmitC, WithoutOnEventNoFirmwareFunction) {
  MachineDescription d = two_socket();
  d.platform.on_event = false;
  const std::string text = emit_c(d);
  // The search text is also the beginning of fabric_platform_event_named, so this rules out both
  // firmware functions.
  EXPECT_EQ(text.find("fabric_platform_event"), std::string::npos);
  EXPECT_EQ(text.find(".on_event"), std::string::npos);
}

TEST(EmitC, AGivenTopologyListReplacesTheDescriptions) {
  EmitOptions options;
  // One node: routes byte 0x01 (the node itself), broadcast mask 0x01.
  options.topologies = TopologyList{{0x01, 0x01, 0x01}};
  const std::string text = emit_c(two_socket(), options);
  // Also fixes the layout: the first byte stands on a line of its own, then the node's pair of
  // bytes. The pointer list that follows must end in 0.
  EXPECT_NE(text.find("static const uint8_t board_topology_0[] = {\n    0x01,\n    0x01, 0x01,\n};"),
            std::string::npos);
  EXPECT_NE(text.find("static const uint8_t* const board_topology_list[] = {board_topology_0, 0};"), std::string::npos);
  EXPECT_NE(text.find(".topology_list = board_topology_list,"), std::string::npos);
}

// Runs the command against string streams and returns its exit status. Both strings are
// overwritten and not appended to, so a test can use the same pair for several calls.
int emit_command(const EmitCRequest& request, const TopologyListSource& source, std::string* out_text,
                 std::string* err_text) {
  std::ostringstream out, err;
  const int status = emit_c_command(request, source, out, err);
  *out_text = out.str();
  *err_text = err.str();
  return status;
}

TEST(EmitCCommand, GraphTakesTheListFromItsSource) {
  EmitCRequest request;
  request.file = example_path("two-socket");
  request.graph = true;
  std::string out, err;
  // An empty source with --graph set is an error: status 2, a message naming the option, and
  // nothing on the output stream, so no partial file is left.
  EXPECT_EQ(emit_command(request, TopologyListSource(), &out, &err), 2);
  EXPECT_NE(err.find("--graph"), std::string::npos);
  EXPECT_TRUE(out.empty());

  int asked = 0;
  // Counts its calls and checks the description it is handed, so the test shows that the command
  // asks exactly once and for the machine in the request.
  const auto source = [&](const MachineDescription& d) {
    ++asked;
    EXPECT_EQ(d.name, "two-socket");
    return TopologyList{{0x01, 0x01, 0x01}};
  };
  EXPECT_EQ(emit_command(request, source, &out, &err), 0);
  EXPECT_EQ(asked, 1);
  EmitOptions options;
  options.topologies = TopologyList{{0x01, 0x01, 0x01}};
  // The command must write the same bytes as the generator given that list directly, with nothing
  // added around them.
  EXPECT_EQ(out, emit_c(load_description(request.file), options));
}

TEST(EmitCCommand, TheCommandLineWritesWhatTheGeneratorGives) {
  const std::string file = example_path("platform-policies");
  // The array borrows the characters of file, which therefore has to stay alive and unchanged
  // until run_cli returns.
  const char* const argv[] = {"fabric-sim", "emit-c", file.c_str(), "--prefix", "tyan", "--event-names"};
  std::ostringstream out, err;
  EXPECT_EQ(run_cli(static_cast<int>(std::size(argv)), argv, out, err), 0) << err.str();
  EmitOptions options;
  options.prefix = "tyan";
  options.event_names = true;
  // Equality alone would also hold if the generator ignored both options, so the searches below
  // look for their effect in the text.
  EXPECT_EQ(out.str(), emit_c(load_description(file), options));
  // What the two options ask for, in the file itself.
  EXPECT_NE(out.str().find("\nextern const PlatformConfig tyan_platform_config;\n"), std::string::npos);
  EXPECT_NE(out.str().find("\nconst PlatformConfig tyan_platform_config = {"), std::string::npos);
  EXPECT_NE(
      out.str().find("\nvoid fabric_platform_event_named(uint32_t event_class, uint32_t code, const uint8_t* payload, "
                     "const FabricEventName* name);\n"),
      std::string::npos);
  // The generated callback looks the name up itself and passes it on, so the firmware's function
  // need not search the table.
  EXPECT_NE(out.str().find("  fabric_platform_event_named(event_class, code, payload, fabric_event_name(code));\n"),
            std::string::npos);
  EXPECT_EQ(out.str().find("board_platform_config"), std::string::npos);
}

TEST(EmitCCommand, RefusesAPrefixThatIsNoCName) {
  EmitCRequest request;
  request.file = example_path("two-socket");
  // The prefix begins the emitted C names, and the hyphen would make them invalid, as in
  // two-socket_platform_config.
  request.options.prefix = "two-socket";
  std::string out, err;
  EXPECT_EQ(emit_command(request, TopologyListSource(), &out, &err), 2);
  EXPECT_NE(err.find("not a C identifier"), std::string::npos);
}

// ---- the freestanding event-name table ----

TEST(EventNames, EveryCodeOfTheCatalogueByName) {
  // The expected entries are written out by hand, so a wrong entry in the table cannot agree with
  // itself.
  struct Case {
    uint32_t code;
    const char* name;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {0x1001, "EV_COH_UNMATCHED", {"last_node"}},
      {0x1002, "EV_COH_PORTS_FULL", {"node", "link", "far_node", "last_node", "max_links"}},
      {0x1003, "EV_COH_INCOMPATIBLE", {"node", "link", "last_node"}},
      {0x1004, "EV_COH_NODE_ADDED", {"node", "link", "new_node"}},
      {0x1005, "EV_COH_OVER_CAPACITY", {"node", "link", "node_limit", "last_node"}},
      {0x1006, "EV_COH_UNKNOWN_FAMILY", {"node", "base_family", "extended_family"}},
      {0x1007, "EV_COH_STALE_TOKEN", {"node", "link", "token", "last_node"}},
      {0x1008, "EV_COH_NO_ANSWER", {"node", "link"}},
      {0x2001, "EV_NC_UNIT_IDS_EXHAUSTED", {"node", "link", "depth", "next_unit_id", "unit_count"}},
      {0x2002, "EV_NC_PORTS_FULL", {"node", "link", "depth", "max_links"}},
      {0x2003, "EV_NC_BUS_RANGE_EXHAUSTED", {"node", "link", "next_bus"}},
      {0x2004, "EV_NC_CFG_MAPS_FULL", {"node", "link"}},
      {0x2005, "EV_NC_UNIT_ID_MISMATCH", {"node", "link", "depth", "unit_id"}},
      {0x2006, "EV_NC_CHAIN_END", {"node", "link", "last_depth"}},
      {0x3001, "EV_OPT_RETRY_MISSING", {"node", "link", "depth"}},
      {0x3002, "EV_OPT_GEN3_MISSING", {"node", "link", "depth"}},
      {0x3003, "EV_OPT_NO_COMMON_FREQUENCY", {"node", "link", "depth"}},
      {0x4001, "EV_HW_LINK_FAILURE", {"node", "link"}},
      {0x4002, "EV_HW_CRC_ERROR", {"node", "link", "crc_errors"}},
  };
  for (const Case& c : cases) {
    const FabricEventName* n = fabric_event_name(c.code);
    // Has to be an ASSERT: the lines below read through n.
    ASSERT_NE(n, nullptr) << hex(c.code, 4);
    EXPECT_EQ(n->code, c.code);
    EXPECT_STREQ(n->name, c.name);
    std::vector<std::string> fields;
    // The entry's field array has a fixed size with null in its unused slots, so those are skipped
    // before the comparison. Order still matters, as it tells which payload value each name
    // belongs to.
    for (const char* f : n->fields) {
      if (f) fields.emplace_back(f);
    }
    EXPECT_EQ(fields, c.fields) << c.name;
  }
  // 0x1009 directly follows the last 0x10xx code in the list above, so this shows that an unlisted
  // code gives null and not the nearest entry.
  EXPECT_EQ(fabric_event_name(0x1009), nullptr);
  EXPECT_EQ(fabric_event_name(0), nullptr);
}

TEST(EventNames, ClassNames) {
  EXPECT_STREQ(fabric_event_class_name(2), "error");
  EXPECT_STREQ(fabric_event_class_name(3), "hw-fault");
  EXPECT_STREQ(fabric_event_class_name(4), "warning");
  EXPECT_STREQ(fabric_event_class_name(5), "info");
  // Just below the first named class: it must give null and not a neighbour's name.
  EXPECT_EQ(fabric_event_class_name(1), nullptr);
}

}  // namespace
}  // namespace fabric_sim

// The firmware's side of the generated on_event.
extern "C" void fabric_platform_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  // Stands outside the namespaces with C linkage because the generated C refers to it by this
  // plain name. It runs inside fabric_init on the calling thread, so the events land in the list
  // that the test reads.
  fabric_sim::g_firmware_events.push_back(fabric_sim::event_text(event_class, code, payload));
}

// Called instead of the plain function by code generated with event names. It fills both lists:
// the first for comparison with the tool's events, the second with the names as they were handed
// over.
extern "C" void fabric_platform_event_named(uint32_t event_class, uint32_t code, const uint8_t* payload,
                                            const FabricEventName* name) {
  fabric_sim::g_firmware_events.push_back(fabric_sim::event_text(event_class, code, payload));
  std::string text = name ? name->name : "?";
  // The index is checked before the slot is read, because an event that uses all
  // FABRIC_EVENT_MAX_FIELDS slots has no null after its last field. A null name skips the loop and
  // leaves just "?".
  for (unsigned i = 0; name && i < FABRIC_EVENT_MAX_FIELDS && name->fields[i]; ++i)
    text += " " + std::string(name->fields[i]);
  fabric_sim::g_event_names.push_back(text);
}
