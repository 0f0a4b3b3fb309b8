// What the reports say about the links the module left alone, the devices it
// did not number and the widths and frequencies the platform decided, in the
// text, the JSON and the Graphviz graph alike.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "fabric-sim/description/description.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/run/run.h"
#include "fabric-sim/version.h"
#include "tools/boards.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

std::string text_of(const RunResult& r) {
  std::ostringstream out;
  write_text_report(out, r);
  return out.str();
}

nlohmann::json json_of(const RunResult& r) {
  std::ostringstream out;
  write_json_report(out, r);
  return nlohmann::json::parse(out.str());
}

std::string dot_of(const RunResult& r) {
  std::ostringstream out;
  write_dot(out, r);
  return out.str();
}

const LinkView& link_between(const RunResult& r, const std::string& a, const std::string& b) {
  for (const LinkView& l : r.links) {
    if (l.a.label == a && l.b.label == b) return l;
  }
  throw std::runtime_error("no link " + a + " - " + b);
}

size_t index_of(const RunResult& r, const LinkView& l) { return static_cast<size_t>(&l - r.links.data()); }

// One processor with the southbridge chain on L2 and a second chain on L1,
// whose link shows `fault` ("transmitter_off = true" and the like).
RunResult two_chains_with_fault_on_l1(const std::string& fault) {
  const std::string second_chain =
      "[[chain]]\nprocessor = 0\nlink = 1\n  [[chain.device]]\n  vendor = 0xFAB5\n  device = 0x0100\n";
  const std::string on_l1 = "[[fault]]\nprocessor = 0\nlink = 1\n" + fault + "\n";
  return run_machine(parse_description(small_board("10h", 1, 0) + second_chain + on_l1, "two-chains.toml"));
}

// faults.toml: P1 L1 - P3 L0 has a Link Failure that sticks at both ends, so
// neither end is explored; P0 L1 has one that clears, and is used.
TEST(Report, ALinkFailureThatDoesNotClearLeavesTheLinkAlone) {
  const RunResult r = run_machine(load_description(kExamples + "faults.toml"));
  const LinkView& stuck = link_between(r, "P1 L1", "P3 L0");
  ASSERT_EQ(stuck.left_alone.size(), 2u);
  EXPECT_EQ(stuck.left_alone[0].cause, LeftAloneCause::kLinkFailure);
  EXPECT_EQ(stuck.left_alone[1].cause, LeftAloneCause::kLinkFailure);
  EXPECT_TRUE(link_between(r, "P0 L1", "P2 L0").left_alone.empty());
  EXPECT_EQ(r.links_left_alone(), 1u);

  const std::string text = text_of(r);
  EXPECT_TRUE(contains(text, "left alone: P1 L1 - P3 L0, both ends: a Link Failure that does not clear"));
  EXPECT_FALSE(contains(text, " 200 of 2200 MHz")) << "the link left alone shows as if chosen";
  EXPECT_TRUE(contains(text, "5 links (1 left alone)"));

  const nlohmann::json j = json_of(r);
  const nlohmann::json& link = j["links"][index_of(r, stuck)];
  ASSERT_TRUE(link["left_alone"].is_array());
  EXPECT_EQ(link["left_alone"][0]["cause"], "link_failure");
  EXPECT_EQ(link["left_alone"][0]["end"], "P1 L1");
  EXPECT_EQ(j["counts"]["links_left_alone"], 1);
  EXPECT_TRUE(j["links"][0]["left_alone"].is_null());

  EXPECT_TRUE(contains(dot_of(r), "P1 -- P3 [label=\"left alone\\nP1 L1: a Link Failure that does not clear"));
}

// square-4 with End Of Chain at P0 L0: discovery leaves that end alone and
// reaches P1 around the square (P0 N0, P2 N1, P3 N2, P1 N3); from P1 the
// probe over L0 gets no answer (EV_COH_NO_ANSWER node 3 link 0), as a link
// stopped at one end carries nothing. The link is left alone for a cause at
// each end, and no request went astray.
TEST(Report, ALinkLeftAloneAtOneEndAndUnansweredAtTheOther) {
  const RunResult r = run_machine(parse_description(read_description_file(kExamples + "square-4.toml") +
                                                        "\n[[fault]]\nprocessor = 0\nlink = 0\nend_of_chain = true\n",
                                                    "square-eoc.toml"));
  const LinkView& lost = link_between(r, "P0 L0", "P1 L0");
  ASSERT_EQ(lost.left_alone.size(), 2u);
  EXPECT_EQ(lost.left_alone[0].cause, LeftAloneCause::kEndOfChain);
  EXPECT_EQ(lost.left_alone[1].cause, LeftAloneCause::kNoAnswer);
  const std::string text = text_of(r);
  EXPECT_TRUE(contains(text, "left alone: P0 L0 - P1 L0, P0 L0 end of chain; P1 L0 nothing answered its probe"))
      << text;
  EXPECT_EQ(json_of(r)["links"][index_of(r, lost)]["left_alone"][1]["cause"], "no_answer");
  EXPECT_TRUE(r.checks.front().ok()) << r.checks.front().problems.front();
}

// square-4 with P0 L0's link type reading non-coherent: P0 walks it as a
// chain, and from P1 the probe over L0 arrives at P0, whose route for the
// probe target leads on round the square: the model records the loop for
// each of the probe's requests that takes it, three in all. The problem is
// listed once, with its count.
TEST(Report, AProblemSeenThriceIsListedOnceWithItsCount) {
  std::string text = read_description_file(kExamples + "square-4.toml");
  const std::string p1 = "[[processor]]            # P1";
  text.insert(text.find(p1), "  [[processor.link]]\n  link = 0\n  type_flags = 0x07\n");
  const RunResult r = run_machine(parse_description(text, "square-wrong-type.toml"));
  const sim::CheckResult& faults = r.checks.front();
  ASSERT_EQ(faults.name, "faults");
  ASSERT_FALSE(faults.problems.empty());
  EXPECT_TRUE(contains(faults.problems[0], "loops at hop 4")) << faults.problems[0];
  EXPECT_TRUE(contains(faults.problems[0], " (3 times)")) << faults.problems[0];
  size_t loops = 0;
  for (const std::string& p : faults.problems) loops += contains(p, "loops at hop 4") ? 1 : 0;
  EXPECT_EQ(loops, 1u);
}

// ring-5-unmatched: discovery numbers all five processors, no graph fits,
// and the module keeps node 0 alone. Every report says 1 of 5.
TEST(Report, AFabricReducedToNodeZeroIsToldWithTheOneNodeThatCameUp) {
  const RunResult r = run_machine(load_description(kExamples + "ring-5-unmatched.toml"));
  EXPECT_EQ(r.nodes_found(), 5u);
  EXPECT_EQ(r.nodes_up(), 1u);
  EXPECT_FALSE(r.complete());
  std::ostringstream verdict;
  write_verdict(verdict, r);
  EXPECT_TRUE(contains(verdict.str(), "(1 of 5 nodes, 1 IO device, ")) << verdict.str();
  const std::string text = text_of(r);
  EXPECT_TRUE(contains(text,
                       "Processors (1 of 5 nodes came up; discovery numbered 5; EV_COH_UNMATCHED reduced the fabric "
                       "to node 0)"))
      << text;
  EXPECT_TRUE(contains(text, "numbered, then dropped")) << text;
  EXPECT_TRUE(contains(text,
                       "  No graph of the list fits this fabric of 5 nodes (the catalogue fits every connected "
                       "shape of 1 to\n  4 nodes, the fully connected ones of 5 to 8, and two more of 8"))
      << text;
  EXPECT_TRUE(contains(r.unmatched, "`fabric-sim graph " + kExamples + "ring-5-unmatched.toml` makes one"))
      << r.unmatched;
  const nlohmann::json j = json_of(r);
  EXPECT_EQ(j["unmatched"], r.unmatched);
  EXPECT_TRUE(json_of(run_machine(load_description(kExamples + "ring-5-generated.toml")))["unmatched"].is_null());
  EXPECT_EQ(j["counts"]["processors"], 5);
  EXPECT_EQ(j["counts"]["nodes"], 1);
  EXPECT_EQ(j["counts"]["numbered"], 5);
  EXPECT_EQ(j["processors"][0]["came_up"], true);
  EXPECT_EQ(j["processors"][1]["came_up"], false);
  EXPECT_EQ(j["processors"][1]["numbered"], true);
}

// platform-policies.toml skips P0 L3 - P1 L3 at both ends.
TEST(Report, ALinkTheHostSkipsAtBothEndsIsLeftAlone) {
  const RunResult r = run_machine(load_description(kExamples + "platform-policies.toml"));
  const LinkView& skipped = link_between(r, "P0 L3", "P1 L3");
  ASSERT_EQ(skipped.left_alone.size(), 2u);
  EXPECT_EQ(skipped.left_alone[0].cause, LeftAloneCause::kSkippedByPlatform);
  EXPECT_TRUE(contains(text_of(r), "left alone: P0 L3 - P1 L3, both ends: skipped by the platform"));
  EXPECT_EQ(json_of(r)["links"][index_of(r, skipped)]["left_alone"][1]["cause"], "skipped_by_platform");
}

// A chain whose host link shows End Of Chain or Transmitter Off is not walked:
// its link is left alone and its device is not numbered, with that reason.
TEST(Report, AChainBehindAStoppedLinkIsLostAndTheVerdictSaysSo) {
  const struct {
    const char* fault;
    LeftAloneCause cause;
    const char* text;
  } cases[] = {
      {"end_of_chain = true", LeftAloneCause::kEndOfChain, "end of chain"},
      {"transmitter_off = true", LeftAloneCause::kTransmitterOff, "transmitter off"},
      {"failure = \"sticks\"", LeftAloneCause::kLinkFailure, "a Link Failure that does not clear"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const RunResult r = two_chains_with_fault_on_l1(c.fault);
    const LinkView& lost = link_between(r, "P0 L1", "P0 L1 D0.0");
    ASSERT_EQ(lost.left_alone.size(), 1u);
    EXPECT_EQ(lost.left_alone[0].cause, c.cause);
    EXPECT_TRUE(link_between(r, "P0 L2", "P0 L2 D0.0").left_alone.empty());
    EXPECT_EQ(r.devices_numbered(), 1u);
    EXPECT_EQ(r.io_devices(), 2u);
    EXPECT_FALSE(r.complete());

    std::ostringstream verdict;
    write_verdict(verdict, r);
    EXPECT_EQ(verdict.str().find("Verdict: clean checks, but incomplete (1 of 1 node, 1 of 2 IO devices numbered, "),
              0u)
        << verdict.str();
    EXPECT_TRUE(contains(text_of(r), std::string("0 (not numbered: the chain's link was left alone: ") + c.text + ")"));
    const nlohmann::json j = json_of(r);
    EXPECT_FALSE(j["complete"]);
    EXPECT_EQ(j["counts"]["devices_numbered"], 1);
    EXPECT_EQ(j["chains"][1]["devices"][0]["numbered"], false);
  }
}

// A device that ignores its unit ID write keeps unit ID 0; the module reports
// EV_NC_UNIT_ID_MISMATCH for it.
TEST(Report, ADeviceTheModuleCouldNotNumberSaysWhy) {
  const RunResult r =
      run_machine(parse_description(small_board("10h", 1, 0, "  unit_id_sticks = false\n"), "deaf.toml"));
  ASSERT_EQ(r.chains.size(), 1u);
  const DeviceView& d = r.chains[0].devices.at(0);
  EXPECT_FALSE(d.numbered());
  EXPECT_EQ(d.not_numbered_reason, "its unit ID did not take (EV_NC_UNIT_ID_MISMATCH)");
  std::ostringstream verdict;
  write_verdict(verdict, r);
  EXPECT_TRUE(contains(verdict.str(), "0 of 1 IO device numbered")) << verdict.str();
  EXPECT_FALSE(contains(verdict.str(), "Verdict: clean (")) << verdict.str();
}

// A device list may keep a device at unit ID 0 (as firmware keeps a host
// bridge there): the module records it where it answers and programs its
// link, so it is numbered, in the table, the JSON and the counts. P0's
// southbridge chain on L2, as each list numbers it:
//   [] / [0x00]: D0 answers at 0 and is recorded there
//   [[0, 1]] / [0x01, 0x00]: D0 moves to 1, then D1 answers at 0, recorded there
//   [] / [0x00, 0x00]: D0 answers at 0 first, so D1 is never recorded
//   [] / []: the list names no device
TEST(Report, ADeviceTheListKeepsAtUnitIdZeroIsNumbered) {
  const std::string second = "  [[chain.device]]\n  name = \"southbridge\"\n";
  const struct {
    const char* assign;
    const char* order;
    std::string devices;
    std::vector<bool> kept;  // each device's kept_at_zero
    std::vector<bool> numbered;
    const char* reason;  // of the last device, when it is not numbered
  } cases[] = {
      {"[]", "[0x00]", "", {true}, {true}, ""},
      {"[[0, 1]]", "[0x01, 0x00]", second, {false, true}, {true, true}, ""},
      {"[]",
       "[0x00, 0x00]",
       second,
       {true, false},
       {true, false},
       "the platform's device list names device number 0 for it, where a device nearer the processor answers"},
      {"[]", "[]", "", {false}, {false}, "the platform's device list stops before it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.assign) + " / " + c.order);
    const std::string list = std::string("[[platform.device_list]]\nnode = 0\nlink = 2\nassign = ") + c.assign +
                             "\norder = " + c.order + "\n";
    const RunResult r = run_machine(parse_description(small_board("0Fh", 1, 0, c.devices) + list, "kept.toml"));
    ASSERT_EQ(r.chains.size(), 1u);
    const std::vector<DeviceView>& devices = r.chains[0].devices;
    ASSERT_EQ(devices.size(), c.kept.size());
    size_t numbered = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
      SCOPED_TRACE("D" + std::to_string(i));
      EXPECT_EQ(devices[i].kept_at_zero, c.kept[i]);
      EXPECT_EQ(devices[i].numbered(), c.numbered[i]);
      numbered += c.numbered[i] ? 1 : 0;
      // A recorded device's link is programmed; one never recorded is left alone.
      EXPECT_EQ(r.links.at(i).left_alone.empty(), c.numbered[i]);
    }
    EXPECT_EQ(r.devices_numbered(), numbered);
    EXPECT_EQ(devices.back().not_numbered_reason, c.reason);
    const std::string text = text_of(r);
    const nlohmann::json j = json_of(r);
    EXPECT_EQ(j["counts"]["devices_numbered"], numbered);
    if (c.kept.front()) {
      EXPECT_TRUE(contains(text, "0 (kept there by the platform's device list)")) << text;
      EXPECT_EQ(j["chains"][0]["devices"][0]["numbered"], true);
      EXPECT_TRUE(j["chains"][0]["devices"][0]["not_numbered_reason"].is_null());
      EXPECT_EQ(j["chains"][0]["devices"][0]["unit_id"], 0);
    }
    std::ostringstream verdict;
    write_verdict(verdict, r);
    EXPECT_EQ(contains(verdict.str(), " of " + std::to_string(devices.size()) + " IO device"),
              numbered != devices.size())
        << verdict.str();
  }
}

// Where the platform's policy decided, the report says so instead of "of".
//   platform-policies: N0 L1 limited to 8 bits out and 1600 MHz (both ends
//   can do 16 bits and 2600 MHz); the southbridge (P0 L2 D1) to 800 MHz by
//   its device capabilities.
//   eight-full: P6 L1 sends 8 bits by a port override; the P5 chain runs at
//   600 MHz by an override at both ends.
TEST(Report, WidthsAndFrequenciesThePlatformDecidedSaySo) {
  const RunResult policies = run_machine(load_description(kExamples + "platform-policies.toml"));
  const LinkView& limited = link_between(policies, "P0 L1", "P1 L1");
  EXPECT_EQ(limited.frequency_by, Decider::kPlatformLimit);
  EXPECT_EQ(limited.width_ab_by, Decider::kPlatformLimit);
  EXPECT_EQ(limited.width_ba_by, Decider::kEnds);
  EXPECT_EQ(link_between(policies, "P0 L2 D0.1", "P0 L2 D1.0").frequency_by, Decider::kPlatformLimit);
  const std::string text = text_of(policies);
  EXPECT_TRUE(contains(text, "8 of 16 (p)  16 of 16   1600 MHz, capped by the platform")) << text;
  EXPECT_TRUE(contains(text, "2600 of 2600 MHz"));
  const nlohmann::json j = json_of(policies);
  EXPECT_EQ(j["links"][index_of(policies, limited)]["frequency_by"], "platform_limit");
  EXPECT_EQ(j["links"][index_of(policies, limited)]["width_ab_by"], "platform_limit");

  const RunResult eight = run_machine(load_description(kExamples + "eight-full.toml"));
  EXPECT_EQ(link_between(eight, "P6 L1", "P7 L1").width_ab_by, Decider::kPlatformOverride);
  EXPECT_EQ(link_between(eight, "P5 L3", "P5 L3 D0.0").frequency_by, Decider::kPlatformOverride);
  EXPECT_EQ(link_between(eight, "P0 L1", "P2 L0").frequency_by, Decider::kEnds);
  EXPECT_TRUE(contains(text_of(eight), "600 MHz, set by the platform"));
}

// two-socket: F0 0x164 of N0 is 0x00030107 (links 0 and 1, other node 1 in
// bits 10:8); the report names its fields.
TEST(Report, RegistersAreDecoded) {
  const RunResult r = run_machine(load_description(kExamples + "two-socket.toml"));
  EXPECT_TRUE(contains(text_of(r),
                       "N0 spreads its traffic to N1 over L0 L1 (0x164 0x00030107: links 0x03, other node 1, bits 2:0 "
                       "111b)"));
  const nlohmann::json j = json_of(r);
  EXPECT_EQ(j["traffic"][0]["links"], nlohmann::json::parse("[0, 1]"));
  EXPECT_EQ(j["traffic"][0]["other_node"], 1);
  EXPECT_EQ(j["traffic"][1]["other_node"], 0);
  // Family 10h's default capability 0xFFF5: codes 0, 2, 4 to 14 and bit 15,
  // which names no frequency; the default clock (R 26) allows 0x7FFF.
  EXPECT_EQ(j["links"][0]["a"]["frequency_cap"], 0xFFF5);
  EXPECT_EQ(j["links"][0]["a"]["frequency_cap_mhz"],
            nlohmann::json::parse("[200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400, 2600]"));
  EXPECT_EQ(j["links"][0]["a"]["usable_frequencies"], 0x7FF5);
  EXPECT_EQ(j["links"][0]["common_frequencies"], 0x7FF5);
}

// Family 0Fh two-socket: the traffic step writes the request link's buffer
// counts 6, 3, 1, 6 (bits 3:0 to 15:12) and 4, 3, 1 (bits 18:16 to 26:24):
// 0x01346136.
TEST(Report, BufferCountsAreDecoded) {
  const RunResult r = run_machine(parse_description(small_board("0Fh", 2, 2), "two-0fh.toml"));
  const nlohmann::json j = json_of(r);
  bool found = false;
  for (const nlohmann::json& b : j["buffers"]) {
    if (b["counts"] != 0x01346136) continue;
    found = true;
    EXPECT_EQ(b["counts_decoded"], nlohmann::json::parse(R"({"request": 6, "posted": 3, "response": 1, "probe": 6,
                                                             "request_data": 4, "posted_data": 3, "response_data": 1})"));
  }
  EXPECT_TRUE(found) << j["buffers"].dump();
  EXPECT_TRUE(contains(text_of(r), "6/3/1/6, 4/3/1"));
}

TEST(Report, JsonNamesItsSchemaAndTheToolVersion) {
  const nlohmann::json j = json_of(run_machine(load_description(kExamples + "two-socket.toml")));
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["tool_version"], FABRIC_SIM_VERSION);
  EXPECT_EQ(j["kind"], "run");
  EXPECT_EQ(j["events"][0], nlohmann::json::parse(R"({"class": "info", "code": 4100, "name": "EV_COH_NODE_ADDED",
                                                      "fields": {"node": 0, "link": 0, "new_node": 1}})"));
}

// The line of the links table that starts with `ends` ("P0 L2       P0 L2 D0.0").
std::string link_row(const std::string& text, const std::string& a, const std::string& b) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  " + a + " ", 0) == 0 && contains(line, " " + b + " ")) return line;
  }
  return "";
}

// The capable column is what the module may choose from: a processor link's
// capability without bit 15 (which every real part reports and which names no
// frequency), within the northbridges' limit, and the device's whole. Two
// processors joined L0 - L0 with their default capabilities (family 0Fh
// 0x8075, family 10h 0xFFF5) and a device on P0 L2 that runs up to 2600 MHz
// (0x7FF5). The limit, by hand:
//   family 0Fh: codes 0 to 6 (0x007F), so 0x0075 on both links: 1000 MHz
//   10h model 2, clock 6: R = 6 x 2 + 8 = 20, 2^(20/2 + 2) - 1 = 0x0FFF: 2000 MHz
//   10h model 9, clock 6: R = 20 is above 12: 0x7FFF: 2600 MHz
//   10h model 9, clock 2: R = 12: 0x3FFF: 2400 MHz
//   10h model 2, clock 9 divided: 9 / 2 = 4, R = 4 + 4 = 8, 0x003F: 800 MHz
TEST(Report, TheCapableFrequencyIsWhatTheModuleMayChoose) {
  const struct {
    const char* family;
    int model;
    const char* northbridge;
    uint16_t usable;  // a processor end's
    const char* cell;
  } cases[] = {
      {"0Fh", 2, "", 0x0075, "1000 of 1000 MHz"},
      {"10h", 2, "clock = 6\n", 0x0FF5, "2000 of 2000 MHz"},
      {"10h", 9, "clock = 6\n", 0x7FF5, "2600 of 2600 MHz"},
      {"10h", 9, "clock = 2\n", 0x3FF5, "2400 of 2400 MHz"},
      {"10h", 2, "clock = 9\ndivide = true\n", 0x0035, "800 of 800 MHz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " model " + std::to_string(c.model) + " " + c.northbridge);
    std::string text;
    for (int p = 0; p < 2; ++p) {
      text += "[[processor]]\nfamily = \"" + std::string(c.family) + "\"\nmodel = " + std::to_string(c.model) +
              "\nsouthbridge_link = 2\n";
      if (*c.northbridge) text += "  [processor.northbridge]\n  " + std::string(c.northbridge);
    }
    text +=
        "[[coherent]]\nfrom = 0\nfrom_link = 0\nto = 1\nto_link = 0\n"
        "[[chain]]\nprocessor = 0\nlink = 2\n  [[chain.device]]\n  retry_mode = true\n  gen3 = true\n"
        "    [chain.device.link0]\n    max_width_in = 16\n    max_width_out = 16\n    frequencies = 0x7FF5\n";
    const RunResult r = run_machine(parse_description(text, "capable.toml"));
    const uint16_t reported = std::string(c.family) == "0Fh" ? 0x8075 : 0xFFF5;
    const LinkView& coherent = link_between(r, "P0 L0", "P1 L0");
    const LinkView& io = link_between(r, "P0 L2", "P0 L2 D0.0");
    EXPECT_EQ(coherent.a.frequency_cap, reported);
    EXPECT_EQ(coherent.a.usable_frequencies, c.usable);
    EXPECT_EQ(coherent.common_frequencies(), c.usable);
    EXPECT_EQ(io.b.usable_frequencies, 0x7FF5);
    EXPECT_EQ(io.common_frequencies(), c.usable);
    const std::string report = text_of(r);
    EXPECT_TRUE(contains(link_row(report, "P0 L0", "P1 L0"), c.cell)) << report;
    EXPECT_TRUE(contains(link_row(report, "P0 L2", "P0 L2 D0.0"), c.cell)) << report;
    const nlohmann::json j = json_of(r);
    const nlohmann::json& end = j["links"][index_of(r, coherent)]["a"];
    EXPECT_EQ(end["frequency_cap"], reported);
    EXPECT_EQ(end["usable_frequencies"], c.usable);
    EXPECT_EQ(j["links"][index_of(r, io)]["common_frequencies"], c.usable);
  }
}

TEST(Report, FaultsOfTheDescriptionAreStructured) {
  const nlohmann::json j = json_of(run_machine(load_description(kExamples + "faults.toml")));
  EXPECT_EQ(j["faults"][0], nlohmann::json::parse(R"({"kind": "link_failure_clears", "where": "P0 L1",
                                                      "what": "a Link Failure that clears when written back"})"));
  EXPECT_EQ(j["faults"][1]["kind"], "crc_error");
  EXPECT_EQ(j["faults"][2]["kind"], "link_failure_sticks");
}

}  // namespace
}  // namespace fabric_sim
