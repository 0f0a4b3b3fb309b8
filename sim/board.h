// A whole machine: up to eight processors joined by coherent links, IO chains
// behind their non-coherent links, and configuration requests from the boot
// processor that travel hop by hop as on the hardware:
//  - bus 0, device 0x18 + t starts at the boot processor; a processor whose
//    routing is disabled accepts it, whatever t, and its default link then
//    reads as the arrival link; one with routing enabled follows the request
//    route of its entry for t (own bit: deliver; link bit: forward); any
//    processor that takes a request over a link, routing enabled or not,
//    then reads that link as its default link;
//  - the response returns by the response routes of the processors with
//    routing enabled (entry for the requester, node 0), over the arrival link
//    where routing is disabled;
//  - any other bus goes through the boot processor's configuration map
//    (F1 0xE0..0xEC) to the named node and link, then down the chain if the
//    link's secondary bus number is the request's bus;
//  - an unconnected or non-coherent hop, a route with no bit, or a loop is a
//    master abort (reads all ones, writes dropped) and a routing fault.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/channel_dependencies.h"
#include "sim/io_device.h"
#include "sim/machine.h"
#include "sim/processor.h"

namespace sim {

struct CheckResult {
  std::string name;
  std::vector<std::string> problems;
  bool ok() const { return problems.empty(); }
};

class Board;

// The devices behind one processor link, nearest first.
class IoChain {
 public:
  IoChain(Machine* machine, int position, uint8_t link) : machine_(machine), position_(position), link_(link) {}
  IoDevice& add_device(const IoDeviceSpec& params = {});
  size_t size() const { return devices_.size(); }
  IoDevice& device(size_t i) { return *devices_.at(i); }
  const IoDevice& device(size_t i) const { return *devices_.at(i); }
  int position() const { return position_; }  // physical position of the host processor
  uint8_t link() const { return link_; }

 private:
  friend class Board;
  // A new device's upstream link comes up at the width both of its ends can do.
  void negotiate_reset_widths(IoDevice& added);

  Machine* machine_;
  int position_;
  uint8_t link_;
  std::vector<std::unique_ptr<IoDevice>> devices_;
  Board* board_ = nullptr;  // set by Board::add_chain
};

// A configuration map entry (F1 0xE0 + 4 x index) as a processor decodes it.
struct ConfigMapEntry {
  uint8_t index = 0;
  bool enabled = false;   // both enable bits 1:0 set
  uint8_t node = 0;       // 6:4
  uint8_t link = 0;       // 10:8
  uint8_t bus_base = 0;   // 23:16
  uint8_t bus_limit = 0;  // 31:24
  bool covers(uint8_t bus) const { return enabled && bus_base <= bus && bus <= bus_limit; }
};

// The far end of a processor link.
struct LinkPeer {
  enum Kind { kNone, kProcessor, kChain } kind = kNone;
  int position = -1;  // kProcessor: physical position of the other processor
  uint8_t link = 0;   // kProcessor: its link
};

class Board : public Machine, public Router {
 public:
  Board();
  ~Board() override;

  // Processors take physical positions 0, 1, 2, ... in the order added. The
  // boot processor is position 0 unless set otherwise.
  Processor& add_processor(const ProcessorSpec& params = {});
  Processor& processor(int position) { return *processors_.at(position); }
  const Processor& processor(int position) const { return *processors_.at(position); }
  int processor_count() const { return static_cast<int>(processors_.size()); }
  void set_boot_position(int position) {
    boot_position_ = position;
    ++routing_changes_;
  }
  int boot_position() const { return boot_position_; }

  // A coherent link between link_a of one processor and link_b of another.
  void join(int position_a, uint8_t link_a, int position_b, uint8_t link_b);
  // An IO chain behind a processor link (which becomes non-coherent).
  IoChain& add_chain(int position, uint8_t link);
  const std::vector<std::unique_ptr<IoChain>>& chains() const { return chains_; }
  // The chain behind a processor link, or nullptr.
  IoChain* chain_at(int position, uint8_t link);
  const IoChain* chain_at(int position, uint8_t link) const;
  ConfigMapEntry config_map_entry(int position, uint8_t index) const;

  LinkPeer peer(int position, uint8_t link) const { return peers_.at(position).at(link); }
  // The coherent link carries nothing: at one end or the other its Link
  // Failure does not clear, or End Of Chain or Transmitter Off is set. A
  // message sent over it is lost there (a master abort), which is the
  // hardware's doing, not a fault of the module: a probe cannot know the far
  // end beforehand. False for a link that leads to no processor.
  bool link_down(int position, uint8_t link) const;
  // Physical position of the processor whose node ID register holds `node`, or -1.
  int position_of_node(uint8_t node) const;

  ConfigFunction* route(const CfgRequest& request, bool is_write) override;

  // A warm reset of the whole board: the programmed widths and frequencies
  // become what the links run at and stay in their registers; routes, node
  // IDs, totals, maps, bus numbers and unit IDs return to their reset values
  // (docs/warm-reset.md lists every field). A link whose ends disagree (what
  // check_warm_reset reports) does not come up: its processor ends show a
  // Link Failure that sticks. Faults and the access log are the caller's.
  void warm_reset();

  // Checks over the model's state after a run; none reads the module's tables.
  CheckResult check_routing() const;     // every pair reaches each other, broadcasts reach all once
  CheckResult check_chains() const;      // disjoint bus ranges, unique unit ranges, identical maps
  CheckResult check_warm_reset() const;  // both ends of every link agree and are within capabilities
  CheckResult check_totals() const;      // every node holds the node count and core total of the fabric
  // The four checks together, and the fault list.
  std::vector<CheckResult> check_all() const;
  // The channel dependencies of the programmed requests and responses: a
  // property of the routes, told in reports but not a check the run fails.
  DependencyVerdict check_channel_dependencies() const;

 private:
  friend class ChainRouting;
  // A request for node `target` from the boot processor: the processor that
  // accepts it, or nullptr after recording the routing fault.
  Processor* deliver_to_node(uint8_t target);
  // The hop-by-hop travel itself, out and back.
  Processor* travel_to_node(uint8_t target);
  // Requests for any bus but bus 0 devices 0x18 to 0x1F.
  ConfigFunction* route_io(const CfgRequest& request);

  int boot_position_ = 0;
  std::vector<std::unique_ptr<Processor>> processors_;
  std::vector<std::unique_ptr<IoChain>> chains_;
  std::vector<std::vector<LinkPeer>> peers_;  // [position][link]

  // The travel depends only on the boot position, the links and the
  // processors' function 0 registers 0x40 to 0x6C (routes, node IDs, routing
  // enable, default links), so a request goes the way the last one for
  // its node went until one of them changes: every change counts in
  // routing_changes_, and a delivery is kept with the count it was found at.
  // Only deliveries are kept: a lost request travels again to tell why.
  struct Delivery {
    uint64_t found_at = 0;
    Processor* accepted = nullptr;
  };
  uint64_t routing_changes_ = 1;
  std::array<Delivery, nb_regs::kRouteTargets> deliveries_{};
};

}  // namespace sim
