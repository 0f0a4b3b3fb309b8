// A processor's northbridge as configuration space sees it: functions 0 to 4
// of device 0x18 + node, for families 0Fh and 10h. A test describes the
// processor (family, model, cores, capacity, clock, links) and the model
// derives the register values and their behaviour from that.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/config_function.h"
#include "sim/machine.h"
#include "sim/processor_regs.h"

namespace sim {

enum class Family { k0Fh, k10h };

// What a link's type register (capability block + 0x18, bits 4:0) reports.
enum class LinkType { kUnconnected, kCoherent, kNoncoherent };

// How a link's Link Failure bit (control register bit 4) behaves.
enum class LinkFailure {
  kNone,            // clear
  kClears,          // set at reset, cleared by writing 1
  kSticks,          // set, and stays set whatever is written
  kAppearsLater,    // clear at the first read, set from the second read on
                    // (the bit rises once the register has been written, so a
                    // check that reads it, writes it back and reads it again sees
                    // it change; from then on it stays set)
  kAfterWarmReset,  // clear until the first warm reset, then set and sticking:
                    // a link that trains at its cold-reset speed but not at
                    // the one it was programmed to
};

struct ProcessorLinkSpec {
  LinkType type = LinkType::kUnconnected;
  // Overrides the derived type flags (bits 4:0) when >= 0: 0x13, 0x0B and the like.
  int type_flags = -1;
  uint8_t max_width_in_code = 1;  // HyperTransport width code: 0 = 8 bits, 1 = 16, 4 = 2, 5 = 4
  uint8_t max_width_out_code = 1;
  // 0: the family's default set, as real parts report it: family 10h 0xFFF5
  // (codes 0, 2, 4 to 14: 200 to 2600 MHz), family 0Fh 0x8075 (codes 0, 2, 4,
  // 5, 6: up to 1000 MHz); both with bit 15, which names no frequency.
  uint16_t freq_cap = 0;
  LinkFailure failure = LinkFailure::kNone;
  uint8_t crc_errors = 0;        // control register bits 9:8 at reset
  bool end_of_chain = false;     // control register bit 6
  bool transmitter_off = false;  // control register bit 7
  // What an earlier boot left, for a board that starts warm (a warm reset
  // leaves the same): -1 keeps the cold-reset value, the width both ends
  // negotiate and 200 MHz (code 0).
  int start_frequency = -1;  // frequency code, frequency register bits 11:8
  int start_width_in = -1;   // width codes, control register bits 26:24 and 30:28
  int start_width_out = -1;
  // Family 10h links 0 to 3: the two sublinks run as one link, as a warm
  // reset leaves a link whose regang bit is set: the regang bit reads 1,
  // sublink 0 reports 16 bits each way and sublink 1 reads unconnected.
  bool ganged = false;
};

struct NbClockSpec {
  bool from_fuse = false;        // F3 0x1FC bit 0: take the clock from 0x1FC rather than 0xD4
  uint8_t fuse_value = 0;        // F3 0x1FC bits 6:2
  uint8_t fuse_addend = 0;       // F3 0x1FC bits 16:14
  bool addend_disabled = false;  // F3 0xA0 bit 8
  uint8_t clock_value = 9;       // F3 0xD4 bits 4:0
  bool divide = false;           // bit 16 of one of F4 0x1E0..0x1F0 (the model uses 0x1E8)
};

struct ProcessorSpec {
  Family family = Family::k10h;
  uint8_t model = 2;  // extended model x 16 + base model
  uint8_t stepping = 0;
  int extended_family = -1;    // >= 0 overrides the family's (0 for 0Fh, 1 for 10h): unknown families
  int base_family = -1;        // >= 0 overrides 0xF
  uint8_t cores = 2;           // cores built, 1 to 8 (family 0Fh and 10h models below 8: up to 4)
  uint8_t disabled_cores = 0;  // F3 0x190 mask (family 10h)
  uint8_t capacity_field = 0;  // raw capacity field of F3 0xE8 (family 10h bits 18:16, family 0Fh bits 2:1)
  NbClockSpec clock;
  uint8_t southbridge_link = 0;              // F0 0x64 bits 10:8
  std::array<ProcessorLinkSpec, 8> links{};  // links 0 to 3 and their second sublinks 4 to 7
};

class Processor final : public Device {
 public:
  Processor(Machine* machine, const ProcessorSpec& params, std::string name = "processor");
  ~Processor() override;

  // Family 10h has functions 0 to 4, family 0Fh 0 to 3 (no second sublinks);
  // a request to a function the processor lacks is a fault and master-aborts.
  // Every configuration access to a processor asks for its function, so the
  // fault is kept apart.
  ConfigFunction* function(uint8_t fn) override { return fn < function_count_ ? files_[fn] : missing_function(fn); }
  // Throws std::out_of_range for a missing function. Every configuration
  // request that travels the fabric asks several processors for function 0,
  // so this stays inline.
  RegisterFile& f(uint8_t fn) {
    if (fn >= function_count_) no_function(fn);
    return *files_[fn];
  }
  const RegisterFile& f(uint8_t fn) const { return const_cast<Processor*>(this)->f(fn); }
  const ProcessorSpec& params() const { return spec_; }
  const std::string& name() const { return name_; }

  // Changes a link's description after construction (join and add_chain use
  // this): the link's capability block is rebuilt as at reset. A link the
  // family does not have is a std::invalid_argument.
  void set_link(uint8_t link, const ProcessorLinkSpec& link_spec);
  // Puts the described starting widths back over those the cold-reset
  // negotiation of a newly joined link set (Board calls it after joining).
  void restore_start_widths(uint8_t link);

  // A warm reset (Board::warm_reset applies it to every processor at once):
  // every register goes back to its reset value but for the sticky fields
  // (docs/warm-reset.md lists them); a link whose regang bit is set comes up
  // ganged, and failures move on: one that has appeared, or is due at a warm
  // reset, now sticks, one written clear is gone. The links in links_down
  // (bit L for link L) do not come up: their Link Failure sets and sticks.
  void warm_reset(uint8_t links_down);
  // Links of the family: 8 on family 10h (4 to 7 the second sublinks), 3 on family 0Fh.
  uint8_t link_count() const { return link_count_; }

  // Routing state as programmed.
  // Inline: a configuration request asks them at every hop.
  bool routing_enabled() const {  // F0 0x6C bit 0 clear
    return nb_regs::kRoutingTableDisable.get(files_[0]->peek(nb_regs::kLinkInitControl)) == 0;
  }
  uint8_t node_id() const {  // F0 0x60 bits 2:0
    return static_cast<uint8_t>(nb_regs::kNodeIdField.get(files_[0]->peek(nb_regs::kNodeId)));
  }
  uint32_t route_entry(uint8_t target) const {  // F0 0x40 + 4 x target
    return target < nb_regs::kRouteTargets ? files_[0]->peek(nb_regs::routing_entry(target)) : 0;
  }
  // A request reached this processor over `link` while its routing is
  // disabled: the default link fields (F0 0x6C bits 3:2 and 8) follow it.
  // Board also calls it for a processor with routing enabled that takes a
  // request over a link, so that a processor reached again over a second link
  // reports that link.
  void note_arrival(uint8_t link);

  // Decoded routing word, in link numbers (kSelf for the node itself).
  static constexpr uint8_t kSelf = 0xF;
  // Link masks: bit 0 self, bit 1 + L link L.
  uint32_t request_links(uint8_t target) const { return routes_->request.get(route_entry(target)); }
  uint32_t response_links(uint8_t target) const { return routes_->response.get(route_entry(target)); }
  uint32_t broadcast_links(uint8_t source) const { return routes_->broadcast.get(route_entry(source)); }

  // Programmed link settings, for the warm-reset check and reports.
  uint8_t width_in_code(uint8_t link) const;
  uint8_t width_out_code(uint8_t link) const;
  uint8_t frequency_code(uint8_t link) const;
  bool regang_bit(uint8_t link) const;
  // Cores built less those F3 0x190 marks disabled, among the cores its
  // mask covers: bits 5:0 on family 10h model 8 and later, 3:0 on the earlier
  // models; family 0Fh has no mask. What the fabric's core total counts.
  uint8_t working_cores() const;
  // The link's Link Failure bit is set and does not clear ("sticks", or
  // "appears-later" once it has appeared): the link carries no traffic.
  bool link_failure_stuck(uint8_t link) const;
  // End Of Chain or Transmitter Off is set in the link's control register.
  // A transmitter that is off sends nothing, and End Of Chain takes the link
  // out of use: on a coherent link either one, at either end, leaves the link
  // carrying nothing, whoever sends first.
  bool link_stopped(uint8_t link) const;

 private:
  struct Impl;
  [[noreturn]] void no_function(uint8_t fn) const;
  // The link type register, unconnected for the second sublink of a ganged link.
  void define_link_type(uint8_t link);
  // How the link's Link Failure behaves once the board has warm-reset.
  LinkFailure failure_after_warm_reset(uint8_t link, bool down) const;
  [[gnu::cold, gnu::noinline]] ConfigFunction* missing_function(uint8_t fn);

  Machine* machine_;
  ProcessorSpec spec_;
  std::string name_;
  std::unique_ptr<Impl> impl_;
  uint8_t function_count_;
  uint8_t link_count_;
  const nb_regs::RouteLayout* routes_;    // where the family keeps the three routes of an entry
  std::array<RegisterFile*, 5> files_{};  // impl_'s functions, 0 to function_count_ - 1
};

}  // namespace sim
