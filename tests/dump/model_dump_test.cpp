// The model's result read as a real machine's: boards built in the model are
// run, read through the configuration-space source over the model, and
// imported; the board's shape and capabilities come back, the kernel's view
// is clean, and the lspci text of the run reads back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "dump/board_source.h"
#include "dump/decode.h"
#include "dump/description_writer.h"
#include "dump/kernel_view.h"
#include "dump/lspci_writer.h"
#include "model_boards.h"

namespace {

using dump_test::ModelBoard;

// Expected data is kept by position on the board, imported data by node ID. This turns the one
// into the other through the board itself, so no check has to assume that the two numbers agree.
uint8_t node_of(const ModelBoard& b, int position) { return b.board->processor(position).node_id(); }

// A coherent link with its lower end first, for comparing sets of them.
std::tuple<uint8_t, uint8_t, uint8_t, uint8_t> ordered(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b) {
  // Node is compared before link. The ends (3, 2) and (0, 1) come back as 0, 1, 3, 2 whichever of
  // them is passed first, so the same link seen from either end gives the same tuple.
  if (std::tie(node_b, link_b) < std::tie(node_a, link_a)) return {node_b, link_b, node_a, link_a};
  return {node_a, link_a, node_b, link_b};
}

// Compares in three passes: processors by node ID, coherent links as a sorted list, then chains by
// host node and link. A failed ASSERT leaves this function but not the caller's loop, so the next
// board is still tried.
void expect_board_back(const ModelBoard& b, const dump::ImportedMachine& m) {
  ASSERT_EQ(m.processors.size(), b.processors.size());
  for (size_t position = 0; position < b.processors.size(); ++position) {
    const dump_test::BuiltProcessor& built = b.processors[position];
    const uint8_t node = node_of(b, static_cast<int>(position));
    SCOPED_TRACE("P" + std::to_string(position) + ", node " + std::to_string(node));
    // The imported processors are taken to be indexed by node ID. at() throws if the index is out
    // of range, and the first check below confirms that index and node agree.
    const dump::ImportedProcessor& got = m.processors.at(node);
    EXPECT_EQ(got.node, node);
    EXPECT_EQ(got.family, built.family);
    EXPECT_EQ(got.model, built.model);
    EXPECT_EQ(got.stepping, built.stepping);
    EXPECT_EQ(got.cores, built.cores);
    EXPECT_EQ(got.capacity, built.capacity);
    EXPECT_EQ(got.southbridge_link, built.southbridge_link);
    ASSERT_EQ(got.links.size(), built.links.size());
    for (const dump_test::BuiltLink& l : built.links) {
      SCOPED_TRACE("link " + std::to_string(l.link));
      // The built link's own number is the index, so the order in which the board lists its links
      // does not matter.
      const dump::ImportedProcessorLink& link = got.links.at(l.link);
      EXPECT_EQ(link.kind, l.kind);
      EXPECT_EQ(link.max_width_in, l.width_in);
      EXPECT_EQ(link.max_width_out, l.width_out);
      EXPECT_EQ(link.frequencies, l.frequencies);
      EXPECT_FALSE(link.not_connected_at_reset);
      EXPECT_FALSE(link.no_capability_block);
    }
  }
  std::vector<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>> expected, got;
  for (const dump_test::BuiltCoherent& c : b.coherent) {
    expected.push_back(ordered(node_of(b, c.position_a), c.link_a, node_of(b, c.position_b), c.link_b));
  }
  for (const dump::ImportedCoherentLink& c : m.coherent) got.push_back(ordered(c.node_a, c.link_a, c.node_b, c.link_b));
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  // Sorted vectors keep duplicates, which sets would drop: a link imported once from each end
  // would make got longer than expected and fail here.
  EXPECT_EQ(got, expected);

  ASSERT_EQ(m.chains.size(), b.chains.size());
  for (const dump_test::BuiltChain& c : b.chains) {
    const uint8_t node = node_of(b, c.position);
    SCOPED_TRACE("chain on node " + std::to_string(node) + " link " + std::to_string(c.link));
    // The importer may list chains in another order than the board, so each is looked up by host
    // node and link. The ASSERT after it must come before the iterator is used.
    const auto chain = std::find_if(m.chains.begin(), m.chains.end(),
                                    [&](const dump::ImportedChain& i) { return i.node == node && i.link == c.link; });
    ASSERT_NE(chain, m.chains.end());
    ASSERT_EQ(chain->devices.size(), c.devices.size());
    // Devices are compared by index, not searched for: their order along the chain is part of what
    // must come back.
    for (size_t d = 0; d < c.devices.size(); ++d) {
      SCOPED_TRACE("D" + std::to_string(d));
      const dump_test::BuiltDevice& e = c.devices[d];
      const dump::ImportedDevice& got_device = chain->devices[d];
      EXPECT_EQ(got_device.id, e.id);
      EXPECT_EQ(got_device.unit_count, e.unit_count);
      EXPECT_EQ(got_device.master_host_link, e.master_host_link);
      for (int l = 0; l < 2; ++l) {
        // A built device has one width per link, so both directions are held against the same
        // number.
        EXPECT_EQ(got_device.links[l].max_width_in, e.widths[l]) << "link " << l;
        EXPECT_EQ(got_device.links[l].max_width_out, e.widths[l]) << "link " << l;
        EXPECT_EQ(got_device.links[l].frequencies, e.frequencies[l]) << "link " << l;
      }
      EXPECT_EQ(got_device.retry_mode, e.retry_mode);
      EXPECT_EQ(got_device.gen3, e.gen3);
      EXPECT_EQ(got_device.leading_block, e.leading_block);
      EXPECT_TRUE(got_device.leading_ht_blocks.empty());
      EXPECT_EQ(got_device.buses_behind, 0u);
    }
  }
}

TEST(ModelDump, ImportOfARunGivesBackTheBoardsShapeAndCapabilities) {
  for (auto make : dump_test::model_boards()) {
    ModelBoard b = make();
    SCOPED_TRACE(b.name);
    // The run comes before the source is made and before node IDs are asked for, so that both show
    // the board as the run left it.
    dump_test::build_and_run(b);
    const dump::BoardSource source(*b.board);
    expect_board_back(b, dump::decode_machine(source));
  }
}

TEST(ModelDump, TheKernelReadsTheModulesResultAsItShould) {
  for (auto make : dump_test::model_boards()) {
    ModelBoard b = make();
    SCOPED_TRACE(b.name);
    dump_test::build_and_run(b);
    const dump::KernelView view = dump::kernel_view(dump::BoardSource(*b.board));
    EXPECT_EQ(view.lines, b.kernel_lines);
    EXPECT_EQ(view.node_count, b.processors.size());
    EXPECT_TRUE(view.ok()) << ::testing::PrintToString(view.failures);
  }
}

// The run's lspci text, read back by the dump reader, is the same machine:
// every function the model shows, with every byte.
TEST(ModelDump, TheLspciTextOfARunReadsBackAsTheSameMachine) {
  for (auto make : dump_test::model_boards()) {
    ModelBoard b = make();
    SCOPED_TRACE(b.name);
    dump_test::build_and_run(b);
    const dump::BoardSource model(*b.board);
    const dump::ParsedDump parsed = dump::parse_dump(dump::write_lspci(model), b.name + ".lspci");
    // The reader adds a note when a function's bytes stop short, so an empty list says that the
    // written text held whole functions.
    EXPECT_TRUE(parsed.notes.empty()) << ::testing::PrintToString(parsed.notes);
    const dump::DumpSource read_back(parsed);
    // Together with the loop below this works both ways: a function lost in the text would have
    // another extent, and one too many would change the count.
    ASSERT_EQ(read_back.functions().size(), model.functions().size());
    for (const dump::FunctionAddress& f : model.functions()) {
      SCOPED_TRACE(dump::to_string(f));
      ASSERT_EQ(read_back.extent(f.bus, f.device, f.function), model.extent(f.bus, f.device, f.function));
      // Mismatches are counted and checked once, so a wrong function gives one failure instead of
      // one for each register, up to 1024 in 4096 bytes. The values compared are optionals, so a
      // register missing on one side counts as a difference too.
      size_t differing = 0;
      for (uint16_t reg = 0; reg < model.extent(f.bus, f.device, f.function); reg += 4) {
        differing +=
            read_back.read32(f.bus, f.device, f.function, reg) != model.read32(f.bus, f.device, f.function, reg);
      }
      EXPECT_EQ(differing, 0u);
    }
    dump::WriterOptions options;
    options.name = b.name;
    // Both descriptions use the same options, so the name cannot differ and any difference in the
    // text comes from what was decoded.
    EXPECT_EQ(dump::write_description(dump::decode_machine(read_back), options).toml,
              dump::write_description(dump::decode_machine(model), options).toml);
  }
}

// The model's northbridges carry the device IDs real ones do: function F of a
// family 0Fh northbridge 0x1100 + F, of a family 10h one 0x1200 + F, vendor
// 0x1022; family 10h has function 4, family 0Fh stops at function 3.
TEST(ModelDump, TheModelsNorthbridgesIdentifyAsRealOnes) {
  for (auto make : {dump_test::square_0fh, dump_test::two_socket_10h}) {
    ModelBoard b = make();
    dump_test::build_and_run(b);
    const dump::BoardSource source(*b.board);
    const bool f10h = b.processors[0].family == sim::Family::k10h;
    for (uint8_t node = 0; node < b.processors.size(); ++node) {
      // Function 4 is asked for on both families, so that its absence on family 0Fh is tested as
      // well as its presence on family 10h.
      for (uint8_t fn = 0; fn < 5; ++fn) {
        SCOPED_TRACE(b.name + " node " + std::to_string(node) + " function " + std::to_string(fn));
        const std::optional<uint32_t> id = source.read32(0, static_cast<uint8_t>(0x18 + node), fn, 0x00);
        // An absent function must give no value at all; a number such as all ones would fail here.
        if (fn == 4 && !f10h) {
          EXPECT_FALSE(id.has_value());
          continue;
        }
        // Register 0 holds the device ID in its upper half and the vendor in its lower: function 3
        // of a family 10h node is 0x12031022.
        EXPECT_EQ(id, ((f10h ? 0x1200u : 0x1100u) + fn) << 16 | 0x1022u);
      }
    }
  }
}

}  // namespace
