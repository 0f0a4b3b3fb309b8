// The property checks: generated machines are consistent and cover what they
// are meant to, boards that keep the properties are told so, a board whose
// platform breaks one is caught and minimised to the parts that break it,
// and the properties command tells it.
#include "fabric-sim/generate/properties.h"

#include <gtest/gtest.h>

#include <bitset>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fabric-sim/description/description_writer.h"
#include "fabric-sim/generate/machine_generator.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

MachineDescription generated(uint64_t seed, uint64_t index) {
  SeededChoices choices(seed, index);
  return generate_machine(choices, "generated");
}

TEST(Properties, MachineIOfSeedSIsAlwaysTheSame) {
  EXPECT_EQ(description_toml(generated(7, 3)), description_toml(generated(7, 3)));
  EXPECT_NE(description_toml(generated(7, 3)), description_toml(generated(7, 4)));
  EXPECT_NE(description_toml(generated(7, 3)), description_toml(generated(8, 3)));
}

// What the generator is for, counted over many machines: each kind of board
// the property checks must see comes up, and every machine is consistent.
TEST(Properties, GeneratedMachinesAreConsistentAndCoverTheHardCases) {
  std::map<std::string, size_t> seen;
  const auto link_used = [](const MachineDescription& m, int p, uint8_t l) -> std::string {
    for (const CoherentLinkDesc& c : m.coherent) {
      if ((c.a.position == p && c.a.link == l) || (c.b.position == p && c.b.link == l)) return "coherent";
    }
    for (const ChainDesc& c : m.chains) {
      if (c.host.position == p && c.host.link == l) return "chain";
    }
    return "";
  };
  for (uint64_t i = 0; i < 600; ++i) {
    const MachineDescription m = generated(1, i);
    ASSERT_TRUE(consistent(m)) << description_toml(m);
    if (m.platform.host_topologies) {
      ASSERT_EQ(m.platform.topologies.size(), 1u);
    } else {
      ASSERT_TRUE(fits_catalogue(m));
      ++seen["the built-in catalogue"];
    }
    if (m.processors[0].params.family == sim::Family::k0Fh) ++seen["family 0Fh"];
    int total = 0;
    for (size_t p = 0; p < m.processors.size(); ++p) {
      const sim::ProcessorSpec& s = m.processors[p].params;
      total += working_cores(s);
      if (working_cores(s) == 0) ++seen["a processor with no working core"];
      for (uint8_t l = 0; l < 4 && s.family == sim::Family::k10h; ++l) {
        const std::string first = link_used(m, static_cast<int>(p), l);
        const std::string second = link_used(m, static_cast<int>(p), static_cast<uint8_t>(l + 4));
        if (first == "coherent" && second == "coherent") ++seen["two coherent sublinks"];
        if (first == "coherent" && second == "chain") ++seen["a chain beside a coherent sublink"];
        if (s.links[l].ganged) ++seen["a ganged start"];
      }
      for (const sim::ProcessorLinkSpec& l : s.links) {
        if (l.start_frequency >= 0) ++seen["a warm start"];
      }
    }
    if (total >= 17 && total % 16 == 1) ++seen["cores 16k + 1"];
    const uint8_t southbridge = m.processors[0].params.southbridge_link;
    if (link_used(m, 0, southbridge) == "coherent") ++seen["the southbridge link coherent"];
    if (m.faults.empty()) ++seen["no fault"];
    for (const LinkFaultDesc& f : m.faults) {
      if (f.failure == sim::LinkFailure::kAfterWarmReset) ++seen["a failure at the warm reset"];
      if (f.failure == sim::LinkFailure::kAppearsLater) ++seen["a failure that appears later"];
    }
    if (!m.platform.cpu_link_limits.empty()) ++seen["processor link limits"];
    if (!m.platform.io_link_limits.empty()) ++seen["IO link limits"];
    if (!m.platform.device_caps.empty()) ++seen["device caps"];
    if (!m.platform.skip_links.empty()) ++seen["a skipped chain"];
    if (m.processors.size() == 8) ++seen["eight processors"];
  }
  for (const char* kind :
       {"family 0Fh", "a processor with no working core", "two coherent sublinks", "a chain beside a coherent sublink",
        "a ganged start", "a warm start", "cores 16k + 1", "the southbridge link coherent", "no fault",
        "a failure at the warm reset", "a failure that appears later", "processor link limits", "IO link limits",
        "device caps", "a skipped chain", "eight processors", "the built-in catalogue"}) {
    EXPECT_GE(seen[kind], 5u) << kind;
  }
  EXPECT_GE(seen["no fault"], 200u);
}

TEST(Properties, ExampleBoardsKeepEveryProperty) {
  for (const char* name : {"two-socket", "square-4", "star-4", "ladder-8", "eight-full", "faults",
                           "four-0fh-three-chains", "single-10h", "single-0fh"}) {
    SCOPED_TRACE(name);
    const PropertyVerdict v = check_properties(load_description(kExamples + name + ".toml"));
    for (const Violation& violation : v.violations) ADD_FAILURE() << violation.problem;
  }
}

const Violation* violation_of(const PropertyVerdict& v, Property property) {
  for (const Violation& violation : v.violations) {
    if (violation.property == property) return &violation;
  }
  return nullptr;
}

// The square with a platform that programs one end of P0 L0 - P1 L0 at 800
// MHz (code 5) and leaves the other at what the module chose, 2600 MHz (code
// 14, the highest of both ends' default capability 0xFFF5): the two ends
// disagree, the link does not come up at the warm reset, and the second boot
// routes around it.
MachineDescription square_overridden_at_one_end() {
  MachineDescription m = load_description(kExamples + "square-4.toml");
  give_generated_graph(m);
  CpuPortOverride o;
  o.port = NodeLink{0, 0};
  o.frequency_code = 5;
  m.platform.cpu_port_overrides.push_back(o);
  return m;
}

TEST(Properties, APlatformThatBreaksALinkIsCaughtAndMinimised) {
  const MachineDescription m = square_overridden_at_one_end();
  const PropertyVerdict v = check_properties(m);
  const Violation* clean = violation_of(v, Property::kCleanWithoutFaults);
  ASSERT_NE(clean, nullptr);
  EXPECT_EQ(clean->problem,
            "first boot: warm reset: processor 0 link 0 <-> processor 1 link 0: frequency codes differ, 5 on processor "
            "0 link 0 and 14 on processor 1 link 0");
  EXPECT_TRUE(v.violates(Property::kBootsConverge));

  // What is left: the boot processor, the processor at the link's far end,
  // the link, the override, and the southbridge's chain, which the boot
  // processor's southbridge link must lead to.
  const MachineDescription small = minimise(m, *clean);
  EXPECT_EQ(small.processors.size(), 2u);
  ASSERT_EQ(small.coherent.size(), 1u);
  EXPECT_EQ(small.coherent[0].a.link, 0);
  EXPECT_EQ(small.coherent[0].b.link, 0);
  EXPECT_EQ(small.platform.cpu_port_overrides.size(), 1u);
  EXPECT_LE(small.chains.size(), 1u);
  for (const ProcessorDesc& p : small.processors) EXPECT_EQ(p.params.cores, 1);
  const PropertyVerdict small_verdict = check_properties(small);
  const Violation* again = violation_of(small_verdict, Property::kCleanWithoutFaults);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->kind, clean->kind);
}

// Both sublinks of P0 L0 to both of P1 L0, kept apart, the platform
// programming the second pair at 1000 MHz (code 6) while the first runs at
// 2600 MHz (code 14, the highest of the default capability 0xFFF5): every
// link's ends agree, but code 14 allows no other code beside it.
const char* const kSublinksApart = R"([[processor]]
family = "10h"
southbridge_link = 2
[[processor]]
family = "10h"
[[coherent]]
from = 0
from_link = 0
to = 1
to_link = 0
[[coherent]]
from = 0
from_link = 4
to = 1
to_link = 4
[[chain]]
processor = 0
link = 2
  [[chain.device]]
[platform]
skip_all_regang = true
  [[platform.cpu_port_override]]
  node = 0
  link = 4
  frequency = 1000
  [[platform.cpu_port_override]]
  node = 1
  link = 4
  frequency = 1000
)";

TEST(Properties, SublinksAtAPairTheyDoNotAllowAreCaught) {
  const PropertyVerdict v = check_properties(parse_description(kSublinksApart, "apart.toml"));
  const Violation* clash = violation_of(v, Property::kSublinkPairs);
  ASSERT_NE(clash, nullptr);
  EXPECT_EQ(clash->problem,
            "first boot: processor 0 link 0 (code 14) and its second sublink, link 4 (code 6): the sublinks do not "
            "allow this pair of frequencies (and 1 more)");
}

// Node 0's southbridge link is its coherent link to P1 and no chain exists:
// the module walks it as the southbridge chain all the same, and map entry 0
// sends bus 0 down the coherent link. Such a board is miswired, so it is not
// held to passing every check; it keeps every other property.
TEST(Properties, ABoardWhoseSouthbridgeLinkIsCoherentNeedNotPassItsChecks) {
  const char* const text = R"([[processor]]
family = "10h"
southbridge_link = 0
[[processor]]
family = "10h"
[[coherent]]
from = 1
from_link = 1
to = 0
to_link = 0
)";
  const PropertyVerdict v = check_properties(parse_description(text, "miswired.toml"));
  EXPECT_FALSE(v.applies(Property::kCleanWithoutFaults));
  for (Property p : {Property::kSublinkPairs, Property::kBootsConverge, Property::kSecondCallRepeats})
    EXPECT_TRUE(v.applies(p));
  for (const Violation& violation : v.violations) ADD_FAILURE() << violation.problem;
}

// A start that no earlier boot leaves: P0 L3 to P1 from reset (code 0) and
// its second sublink, L7, into a chain at 1400 MHz (code 8), which is not
// allowed beside 0. A Link Failure on L7 that clears hides it from the
// warm-reset check at the start (a failed sublink imposes nothing), but the
// links run at that pair once it is cleared: not a consistent start. At 1600
// MHz (code 9, allowed beside 0) it is one.
TEST(Properties, AStartIsJudgedWithoutTheBoardsLinkFaults) {
  const auto board = [](int frequency) {
    return "[[processor]]\nfamily = \"10h\"\nsouthbridge_link = 7\n"
           "  [[processor.link]]\n  link = 7\n  frequency = " +
           std::to_string(frequency) +
           "\n[[processor]]\nfamily = \"10h\"\n"
           "[[coherent]]\nfrom = 1\nfrom_link = 0\nto = 0\nto_link = 3\n"
           "[[chain]]\nprocessor = 0\nlink = 7\n  [[chain.device]]\n  name = \"southbridge\"\n"
           "    [chain.device.link0]\n    frequencies = 0x7FF5\n    frequency = " +
           std::to_string(frequency) + "\n[[fault]]\nprocessor = 0\nlink = 7\nfailure = \"clears\"\n";
  };
  EXPECT_FALSE(starts_consistent(parse_description(board(1400), "hidden.toml")));
  EXPECT_TRUE(starts_consistent(parse_description(board(1600), "allowed.toml")));
}

TEST(Properties, ViolationFilesReadBackAndBreakTheSameProperty) {
  const MachineDescription m = parse_description(kSublinksApart, "apart.toml");
  const Violation clash = *violation_of(check_properties(m), Property::kSublinkPairs);
  const std::string text = violation_text(m, clash, "a test");
  EXPECT_EQ(text.rfind("# A machine that breaks a property of the module's results", 0), 0u) << text;
  EXPECT_NE(text.find("\n# Minimised from a test.\n"), std::string::npos) << text;
  const std::string name = violation_file_name(Property::kSublinkPairs, text);
  EXPECT_EQ(name.rfind("sublink-pair-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("sublink-pair-12345678.toml").size());
  EXPECT_TRUE(check_properties(parse_description(text, name)).violates(Property::kSublinkPairs));
}

TEST(Properties, TheCommandTellsAndKeepsEachViolation) {
  const std::string folder = ::testing::TempDir() + "properties-kept";
  std::filesystem::remove_all(folder);
  const std::string board = ::testing::TempDir() + "apart.toml";
  std::ofstream(board) << kSublinksApart;
  std::string out;
  EXPECT_EQ(cli({"properties", kExamples + "two-socket.toml"}, &out), kExitClean);
  EXPECT_TRUE(contains(out, "Verdict: every property holds (0 violations in 0 of 1 machine)")) << out;
  EXPECT_EQ(cli({"properties", board, "--keep", folder}, &out), kExitCheckFailed);
  EXPECT_TRUE(contains(out, "every split link ends at a pair of frequencies its sublinks allow")) << out;
  EXPECT_TRUE(contains(out, "    minimised: " + folder + "/sublink-pair-")) << out;
  // The board is fault free, so the clash also fails its warm-reset check;
  // at the warm reset both sublinks go down, so the second boot finds P0
  // alone: four properties broken, a file each.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const PropertiesResult again = check_described({entry.path().string()}, {});
    EXPECT_FALSE(again.holds()) << entry.path();
    kept.push_back(entry.path().filename().string().substr(0, entry.path().filename().string().rfind('-')));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"clean", "converge", "nodes", "sublink-pair"}));
  EXPECT_EQ(cli({"properties", "--machines", "0"}), kExitClean);
  EXPECT_EQ(cli({"properties", ::testing::TempDir() + "no-such-file.toml"}), kExitBadInput);
}

TEST(Properties, SameOutputWhateverTheNumberOfThreads) {
  PropertiesOptions options;
  options.machines = 40;
  options.seed = 5;
  options.jobs = 1;
  std::ostringstream one, four;
  write_properties(one, check_generated(options));
  options.jobs = 4;
  write_properties(four, check_generated(options));
  EXPECT_EQ(one.str(), four.str());
}

}  // namespace
}  // namespace fabric_sim
