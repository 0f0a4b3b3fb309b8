#include "fabric-sim/generate/machine_generator.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>

#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/description_writer.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/generate/graph.h"
#include "fabric-sim/run/run.h"
#include "sim/board.h"
#include "topology/topology_generator.h"

namespace fabric_sim {
namespace {

// The frequency sets of the model's links when a description gives none:
// family 10h processor links 200 to 2200 MHz (codes 0, 2, 4 to 12), family
// 0Fh up to 1000 MHz, IO device links up to 1000 MHz.
constexpr uint16_t kFamily10hFrequencies = 0x1FF5;
constexpr uint16_t kFamily0FhFrequencies = 0x0075;
constexpr uint16_t kDeviceFrequencies = 0x0075;
// Code 0, 200 MHz: every link trains at it after a cold reset, so every end can do it.
constexpr uint16_t k200MHz = 0x0001;
// The sets a generated device link offers: the model's default, and up to
// 1200, 1600 and 2600 MHz.
constexpr uint16_t kDeviceFrequencySets[] = {kDeviceFrequencies, 0x00F5, 0x03F5, 0x7FF5};
constexpr unsigned kWidths[] = {2, 4, 8, 16};
// Four chains at most: the boot processor has four configuration map entries.
constexpr size_t kMaxChains = 4;
constexpr uint8_t kBusIncrements[] = {0x10, 0x20, 0x40};

uint8_t width_code(unsigned bits) { return *width_code_of_bits(bits); }

template <class T, size_t N>
T one_of(Choices& c, const T (&items)[N]) {
  return items[c.below(N)];
}

// A subset of `set` that keeps 200 MHz.
uint16_t some_frequencies(Choices& c, uint16_t set) {
  uint16_t subset = k200MHz;
  for (unsigned code = 1; code < 16; ++code) {
    if ((set >> code & 1) && c.chance(70)) subset = static_cast<uint16_t>(subset | 1u << code);
  }
  return subset;
}

// A width of at most `bits`, more often the widest.
unsigned width_up_to(Choices& c, unsigned bits) {
  if (c.chance(60)) return bits;
  std::vector<unsigned> narrower;
  for (unsigned w : kWidths) {
    if (w <= bits) narrower.push_back(w);
  }
  return narrower[c.below(static_cast<uint32_t>(narrower.size()))];
}

// A frequency code of the set, at random.
int code_in(Choices& c, uint16_t set) {
  std::vector<int> codes;
  for (int code = 0; code < 16; ++code) {
    if (set >> code & 1) codes.push_back(code);
  }
  return codes.empty() ? -1 : codes[c.below(static_cast<uint32_t>(codes.size()))];
}

// One end of a physical link, as the generator refers to it: a processor
// link, or a device's link.
struct EndRef {
  int position = -1;  // a processor end
  uint8_t link = 0;
  int chain = -1;  // a device end: its chain and depth
  int depth = -1;
};

class Generator {
 public:
  Generator(Choices& c, const std::string& name) : c_(c) {
    m_.name = name;
    m_.file = name + ".toml";
  }

  MachineDescription make() {
    choose_processors();
    plan_ports();
    join_fabric();
    add_chains();
    place_southbridge();
    choose_cores();
    if (c_.chance(50)) add_faults();
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (start_links()) break;
    }
    if (fits_catalogue(m_) && c_.chance(30)) {
      m_.platform.host_topologies = false;
    } else {
      give_generated_graph(m_);
    }
    add_policies();
    // The reader derives what the description's keys imply (the capacity
    // field), and what it reads is what every later run reads.
    return parse_description(description_toml(m_), m_.file);
  }

 private:
  // ---- processors and their ports ----

  void choose_processors() {
    family_ = c_.chance(80) ? sim::Family::k10h : sim::Family::k0Fh;
    const uint8_t model = family_ == sim::Family::k10h && c_.chance(50) ? static_cast<uint8_t>(8 + c_.below(2)) : 2;
    const int count = 1 + static_cast<int>(c_.below(8));
    for (int p = 0; p < count; ++p) {
      ProcessorDesc d;
      d.params.family = family_;
      d.params.model = model;
      d.capacity = capacity_for(count);
      m_.processors.push_back(d);
    }
  }

  uint8_t capacity_for(int count) {
    const std::vector<uint8_t> allowed =
        family_ == sim::Family::k10h ? std::vector<uint8_t>{1, 2, 4, 8} : std::vector<uint8_t>{1, 2, 8};
    std::vector<uint8_t> enough;
    for (uint8_t capacity : allowed) {
      if (capacity >= count) enough.push_back(capacity);
    }
    return enough[c_.below(static_cast<uint32_t>(enough.size()))];
  }

  bool f10h() const { return family_ == sim::Family::k10h; }

  // Each family 10h link is whole (16 bits) or split into two sublinks of 8
  // bits at most; family 0Fh has three whole links. The free ports are
  // taken in a random order.
  void plan_ports() {
    free_.assign(m_.processors.size(), {});
    split_.assign(m_.processors.size(), {});
    for (size_t p = 0; p < m_.processors.size(); ++p) {
      sim::ProcessorSpec& described = m_.processors[p].params;
      for (uint8_t l = 0; l < (f10h() ? 4 : 3); ++l) {
        const bool split = f10h() && c_.chance(35);
        split_[p][l] = split;
        const unsigned widest = split ? 8 : 16;
        for (const uint8_t port :
             split ? std::vector<uint8_t>{l, static_cast<uint8_t>(l + 4)} : std::vector<uint8_t>{l}) {
          free_[p].push_back(port);
          sim::ProcessorLinkSpec& link = described.links[port];
          link.max_width_in_code = width_code(width_up_to(c_, widest));
          link.max_width_out_code = c_.chance(80) ? link.max_width_in_code : width_code(width_up_to(c_, widest));
          if (c_.chance(40))
            link.freq_cap = some_frequencies(c_, f10h() ? kFamily10hFrequencies : kFamily0FhFrequencies);
        }
      }
      shuffle(free_[p]);
    }
    // The southbridge's port on the boot processor, kept before the fabric takes them all.
    southbridge_port_ = take(0);
  }

  void shuffle(std::vector<uint8_t>& ports) {
    for (size_t i = ports.size(); i > 1; --i) std::swap(ports[i - 1], ports[c_.below(static_cast<uint32_t>(i))]);
  }

  int take(size_t p) {
    if (free_[p].empty()) return -1;
    const uint8_t port = free_[p].back();
    free_[p].pop_back();
    return port;
  }

  bool has_free(size_t p) const { return !free_[p].empty(); }

  void join(int a, uint8_t link_a, int b, uint8_t link_b) {
    CoherentLinkDesc c;
    c.a = LinkEnd{a, link_a};
    c.b = LinkEnd{b, link_b};
    m_.coherent.push_back(c);
  }

  // A split link of processor p whose two sublinks are both free, or -1.
  int free_split_link(size_t p) const {
    for (uint8_t l = 0; l < 4; ++l) {
      const auto& f = free_[p];
      if (split_[p][l] && std::count(f.begin(), f.end(), l) && std::count(f.begin(), f.end(), l + 4)) return l;
    }
    return -1;
  }

  void take_port(size_t p, uint8_t port) { free_[p].erase(std::find(free_[p].begin(), free_[p].end(), port)); }

  // Both sublinks of one link to both sublinks of one link of the other
  // processor, sublink 0 with sublink 0: a link the module can gang.
  bool join_both_sublinks(int a, int b) {
    const int la = free_split_link(static_cast<size_t>(a));
    const int lb = free_split_link(static_cast<size_t>(b));
    if (la < 0 || lb < 0) return false;
    for (const int sub : {0, 4}) {
      take_port(static_cast<size_t>(a), static_cast<uint8_t>(la + sub));
      take_port(static_cast<size_t>(b), static_cast<uint8_t>(lb + sub));
      join(a, static_cast<uint8_t>(la + sub), b, static_cast<uint8_t>(lb + sub));
    }
    gangable_.push_back({a, static_cast<uint8_t>(la), b, static_cast<uint8_t>(lb)});
    return true;
  }

  bool join_any(int a, int b) {
    if (!has_free(static_cast<size_t>(a)) || !has_free(static_cast<size_t>(b))) return false;
    if (c_.chance(25) && join_both_sublinks(a, b)) return true;
    const int pa = take(static_cast<size_t>(a));
    const int pb = take(static_cast<size_t>(b));
    join(a, static_cast<uint8_t>(pa), b, static_cast<uint8_t>(pb));
    return true;
  }

  // A random spanning tree first (processor i joins one before it that has a
  // port left; a processor none can take is dropped with all after it),
  // then some more links, parallel ones included.
  void join_fabric() {
    for (int i = 1; i < static_cast<int>(m_.processors.size()); ++i) {
      std::vector<int> open;
      for (int j = 0; j < i; ++j) {
        if (has_free(static_cast<size_t>(j))) open.push_back(j);
      }
      if (open.empty() || !has_free(static_cast<size_t>(i))) {
        m_.processors.resize(static_cast<size_t>(i));
        free_.resize(static_cast<size_t>(i));
        break;
      }
      join_any(i, open[c_.below(static_cast<uint32_t>(open.size()))]);
    }
    const auto n = static_cast<uint32_t>(m_.processors.size());
    if (n < 2) return;
    for (uint32_t extra = c_.below(n + 2); extra > 0; --extra) {
      const int a = static_cast<int>(c_.below(n));
      const int b = static_cast<int>(c_.below(n));
      if (a != b) join_any(a, b);
    }
  }

  // ---- chains ----

  sim::IoDeviceSpec device() {
    sim::IoDeviceSpec d;
    d.unit_count = static_cast<uint8_t>(c_.chance(20) ? 2 + c_.below(2) : 1);
    d.master_host_link = static_cast<uint8_t>(c_.chance(20) ? 1 : 0);
    d.retry_mode = c_.chance(40);
    d.gen3 = c_.chance(30);
    for (sim::IoLinkSpec& link : d.links) {
      link.max_width_in_code = width_code(width_up_to(c_, c_.chance(40) ? 16 : 8));
      link.max_width_out_code = c_.chance(80) ? link.max_width_in_code : width_code(width_up_to(c_, 16));
      link.freq_cap =
          c_.chance(50) ? one_of(c_, kDeviceFrequencySets) : some_frequencies(c_, one_of(c_, kDeviceFrequencySets));
    }
    return d;
  }

  void add_chain(int position, uint8_t link, bool southbridge) {
    ChainDesc chain;
    chain.host = LinkEnd{position, link};
    const uint32_t devices = 1 + c_.below(3);
    for (uint32_t i = 0; i < devices; ++i) {
      DeviceDesc d;
      d.name = southbridge && i + 1 == devices ? "southbridge" : "";
      d.params = device();
      chain.devices.push_back(d);
    }
    m_.chains.push_back(chain);
  }

  void add_chains() {
    if (southbridge_port_ >= 0) add_chain(0, static_cast<uint8_t>(southbridge_port_), true);
    for (size_t p = 0; p < m_.processors.size() && m_.chains.size() < kMaxChains; ++p) {
      if (has_free(p) && c_.chance(25)) add_chain(static_cast<int>(p), static_cast<uint8_t>(take(p)), false);
    }
  }

  // The boot processor's southbridge link: the chain kept for it, or now and
  // then one of its coherent links (preferably a second sublink), which the
  // module must not take for a chain.
  void place_southbridge() {
    sim::ProcessorSpec& boot = m_.processors[0].params;
    std::vector<uint8_t> coherent;
    for (const CoherentLinkDesc& c : m_.coherent) {
      if (c.a.position == 0) coherent.push_back(c.a.link);
      if (c.b.position == 0) coherent.push_back(c.b.link);
    }
    std::sort(coherent.begin(), coherent.end(), [](uint8_t x, uint8_t y) { return x > y; });
    if (f10h() && !coherent.empty() && c_.chance(15)) {
      boot.southbridge_link =
          c_.chance(60) ? coherent.front() : coherent[c_.below(static_cast<uint32_t>(coherent.size()))];
      return;
    }
    if (southbridge_port_ >= 0) boot.southbridge_link = static_cast<uint8_t>(southbridge_port_);
  }

  // ---- cores ----

  int mask_bits() const { return m_.processors[0].params.model >= 8 ? 6 : 4; }
  int max_cores() const { return most_cores(m_.processors[0].params); }

  void choose_cores() {
    for (ProcessorDesc& p : m_.processors) {
      sim::ProcessorSpec& s = p.params;
      s.cores = static_cast<uint8_t>(1 + c_.below(static_cast<uint32_t>(max_cores())));
      if (!f10h()) continue;
      const int maskable = std::min<int>(s.cores, mask_bits());
      if (c_.chance(10) && s.cores <= mask_bits()) {
        s.disabled_cores = static_cast<uint8_t>((1u << s.cores) - 1);  // no working core
      } else if (c_.chance(15)) {
        s.disabled_cores = static_cast<uint8_t>(c_.below(1u << maskable));
      }
    }
    if (c_.chance(30)) total_cores_16k_plus_1();
  }

  // Working cores in all: a multiple of 16, plus 1 (17 = 8 + 8 + 1), where
  // the processors can hold it; the discovery tokens of a run read 0 then.
  void total_cores_16k_plus_1() {
    const int n = static_cast<int>(m_.processors.size());
    const int most = n * max_cores();
    if (most < 17) return;
    int total = 0;
    for (const ProcessorDesc& p : m_.processors) total += working_cores(p.params);
    const int target = std::min(((total + 14) / 16) * 16 + 1, ((most - 1) / 16) * 16 + 1);
    int missing = target - total;
    for (int i = 0; i < n && missing != 0; ++i) {
      sim::ProcessorSpec& s = m_.processors[static_cast<size_t>((i + 1) % n)].params;
      const int w = working_cores(s);
      const int changed = std::clamp(w + missing, f10h() ? 0 : 1, max_cores());
      if (changed == w) continue;
      set_working_cores(s, changed);
      missing -= changed - w;
    }
  }

  // ---- what an earlier boot left on the links ----

  sim::ProcessorLinkSpec& processor_link(const EndRef& e) {
    return m_.processors[static_cast<size_t>(e.position)].params.links[e.link];
  }
  sim::IoLinkSpec& device_link(const EndRef& e) {
    return m_.chains[static_cast<size_t>(e.chain)].devices[static_cast<size_t>(e.depth)].params.links[e.link];
  }

  uint16_t frequencies_of(const EndRef& e) {
    if (e.position >= 0) {
      const uint16_t cap = processor_link(e).freq_cap;
      return cap ? cap : f10h() ? kFamily10hFrequencies : kFamily0FhFrequencies;
    }
    return device_link(e).freq_cap;
  }
  unsigned max_in(const EndRef& e) {
    return width_bits(e.position >= 0 ? processor_link(e).max_width_in_code : device_link(e).max_width_in_code);
  }
  unsigned max_out(const EndRef& e) {
    return width_bits(e.position >= 0 ? processor_link(e).max_width_out_code : device_link(e).max_width_out_code);
  }
  void set_start(const EndRef& e, int frequency, int width_in, int width_out) {
    if (e.position >= 0) {
      sim::ProcessorLinkSpec& l = processor_link(e);
      l.start_frequency = frequency;
      l.start_width_in = width_in;
      l.start_width_out = width_out;
    } else {
      sim::IoLinkSpec& l = device_link(e);
      l.start_frequency = frequency;
      l.start_width_in = width_in;
      l.start_width_out = width_out;
    }
  }

  // Both ends of one link start at one frequency both can do and widths
  // each end can send and the other receive.
  void start_link(const EndRef& a, const EndRef& b, unsigned widest = 0) {
    const int code = code_in(c_, static_cast<uint16_t>(frequencies_of(a) & frequencies_of(b)));
    const unsigned ab = width_up_to(c_, widest ? widest : std::min(max_out(a), max_in(b)));
    const unsigned ba = width_up_to(c_, widest ? widest : std::min(max_out(b), max_in(a)));
    const bool widths = c_.chance(70);
    set_start(a, code, widths ? width_code(ba) : -1, widths ? width_code(ab) : -1);
    set_start(b, code, widths ? width_code(ab) : -1, widths ? width_code(ba) : -1);
  }

  void clear_starts() {
    for (ProcessorDesc& p : m_.processors) {
      for (sim::ProcessorLinkSpec& l : p.params.links) {
        l.start_frequency = l.start_width_in = l.start_width_out = -1;
        l.ganged = false;
      }
    }
    for (ChainDesc& chain : m_.chains) {
      for (DeviceDesc& d : chain.devices) {
        for (sim::IoLinkSpec& l : d.params.links) l.start_frequency = l.start_width_in = l.start_width_out = -1;
      }
    }
  }

  // Some links start warm, as an earlier boot left them; a start the model's
  // warm-reset check refuses (two sublinks at a pair they do not allow) is
  // drawn again, and after a few tries the machine starts cold.
  bool start_links() {
    clear_starts();
    if (!c_.chance(40)) return true;
    for (const CoherentLinkDesc& l : m_.coherent) {
      if (c_.chance(50)) start_link({l.a.position, l.a.link}, {l.b.position, l.b.link});
    }
    for (const Gangable& g : gangable_) {
      if (!c_.chance(30)) continue;
      const EndRef a{g.a, g.link_a}, b{g.b, g.link_b};
      processor_link(a).ganged = processor_link(b).ganged = true;
      start_link(a, b, 16);
    }
    for (size_t i = 0; i < m_.chains.size(); ++i) {
      const ChainDesc& chain = m_.chains[i];
      EndRef up{chain.host.position, chain.host.link};
      for (size_t d = 0; d < chain.devices.size(); ++d) {
        const uint8_t upstream = chain.devices[d].params.master_host_link & 1;
        const EndRef down{-1, upstream, static_cast<int>(i), static_cast<int>(d)};
        if (c_.chance(50)) start_link(up, down);
        up = EndRef{-1, static_cast<uint8_t>(1 - upstream), static_cast<int>(i), static_cast<int>(d)};
      }
    }
    if (starts_consistent(m_)) return true;
    clear_starts();
    return false;
  }

  // ---- faults ----

  std::vector<LinkEnd> used_ports() const {
    std::vector<LinkEnd> ports;
    for (const CoherentLinkDesc& c : m_.coherent) ports.insert(ports.end(), {c.a, c.b});
    for (const ChainDesc& c : m_.chains) ports.push_back(c.host);
    return ports;
  }

  void add_faults() {
    const std::vector<LinkEnd> ports = used_ports();
    const sim::LinkFailure failures[] = {sim::LinkFailure::kNone, sim::LinkFailure::kClears, sim::LinkFailure::kSticks,
                                         sim::LinkFailure::kAppearsLater, sim::LinkFailure::kAfterWarmReset};
    for (uint32_t n = 1 + c_.below(2); n > 0 && !ports.empty(); --n) {
      const LinkEnd where = ports[c_.below(static_cast<uint32_t>(ports.size()))];
      const bool taken = std::any_of(m_.faults.begin(), m_.faults.end(), [&](const LinkFaultDesc& f) {
        return f.where.position == where.position && f.where.link == where.link;
      });
      if (taken) continue;
      LinkFaultDesc f;
      f.where = where;
      f.failure = one_of(c_, failures);
      if (c_.chance(20)) f.crc_errors = static_cast<uint8_t>(1 + c_.below(3));
      f.end_of_chain = c_.chance(10);
      f.transmitter_off = c_.chance(10);
      if (f.failure == sim::LinkFailure::kNone && !f.crc_errors && !f.end_of_chain && !f.transmitter_off) {
        f.failure = sim::LinkFailure::kClears;
      }
      m_.faults.push_back(f);
    }
    if (!m_.chains.empty() && c_.chance(20)) device_fault();
  }

  void device_fault() {
    ChainDesc& chain = m_.chains[c_.below(static_cast<uint32_t>(m_.chains.size()))];
    sim::IoDeviceSpec& d = chain.devices[c_.below(static_cast<uint32_t>(chain.devices.size()))].params;
    switch (c_.below(4)) {
      case 0:
        d.unit_id_sticks = false;
        break;
      case 1:
        d.slave_block = false;
        break;
      case 2:
        d.capability_list = false;
        break;
      default:
        d.looping_list = true;
        break;
    }
  }

  // ---- the platform's policies ----

  // Policies name nodes as the module numbers them: one run of the machine
  // as it stands tells which processor is which. None of the policies added
  // changes what discovery finds.
  void add_policies() {
    RunOptions quick;
    quick.watch_module = false;
    const RunResult plain = run_machine(m_, quick);
    std::map<int, uint8_t> node_of;
    for (const ProcessorView& p : plain.processors) {
      if (p.numbered) node_of[p.position] = p.node;
    }
    const auto numbered = [&](int position) { return node_of.count(position) != 0; };
    PlatformDesc& p = m_.platform;
    if (c_.chance(20)) p.bus_increment = one_of(c_, kBusIncrements);
    for (const CoherentLinkDesc& l : m_.coherent) {
      if (!numbered(l.a.position) || !numbered(l.b.position)) continue;
      if (c_.chance(10)) p.cpu_link_limits.push_back(cpu_limit(l, node_of));
      if (c_.chance(5)) p.skip_regang.push_back({NodeLink{node_of[l.a.position], l.a.link}, std::nullopt});
    }
    p.skip_all_regang = c_.chance(8);
    for (const ChainDesc& chain : m_.chains) {
      if (!numbered(chain.host.position)) continue;
      const NodeLink host{node_of[chain.host.position], chain.host.link};
      if (c_.chance(15)) p.io_link_limits.push_back(io_limit(host, chain));
      if (c_.chance(10)) p.device_caps.push_back(device_caps(host, chain));
      if (c_.chance(8)) p.skip_links.push_back(host);
    }
    p.custom_traffic = c_.chance(8);
    for (const auto& [position, node] : node_of) {
      if (c_.chance(5)) p.custom_buffers.push_back(node);
    }
  }

  std::optional<uint16_t> frequency_limit() {
    if (!c_.chance(60)) return std::nullopt;
    return some_frequencies(c_, 0x7FFF);
  }

  CpuLinkLimitPolicy cpu_limit(const CoherentLinkDesc& l, std::map<int, uint8_t>& node_of) {
    CpuLinkLimitPolicy limit;
    limit.end = NodeLink{node_of[l.a.position], l.a.link};
    if (c_.chance(50)) limit.far = NodeLink{node_of[l.b.position], l.b.link};
    if (c_.chance(50)) limit.width_out = static_cast<uint8_t>(one_of(c_, kWidths));
    if (c_.chance(50)) limit.width_in = static_cast<uint8_t>(one_of(c_, kWidths));
    limit.freq_limit = frequency_limit();
    return limit;
  }

  IoLinkLimitPolicy io_limit(NodeLink host, const ChainDesc& chain) {
    IoLinkLimitPolicy limit;
    limit.chain = host;
    if (c_.chance(40)) limit.depth = static_cast<uint8_t>(c_.below(static_cast<uint32_t>(chain.devices.size())));
    if (c_.chance(50)) limit.width_down = static_cast<uint8_t>(one_of(c_, kWidths));
    if (c_.chance(50)) limit.width_up = static_cast<uint8_t>(one_of(c_, kWidths));
    limit.freq_limit = frequency_limit();
    return limit;
  }

  // The platform tells the module less than a device can do, never more:
  // the caps replace those of both of the device's links.
  DeviceCapsPolicy device_caps(NodeLink host, const ChainDesc& chain) {
    DeviceCapsPolicy caps;
    caps.node = host.node;
    caps.link = host.link;
    const uint32_t depth = c_.below(static_cast<uint32_t>(chain.devices.size()));
    caps.depth = static_cast<uint8_t>(depth);
    const sim::IoLinkSpec(&links)[2] = chain.devices[depth].params.links;
    const unsigned in = std::min(width_bits(links[0].max_width_in_code), width_bits(links[1].max_width_in_code));
    const unsigned out = std::min(width_bits(links[0].max_width_out_code), width_bits(links[1].max_width_out_code));
    if (c_.chance(50)) caps.width_in = static_cast<uint8_t>(width_up_to(c_, in));
    if (c_.chance(50)) caps.width_out = static_cast<uint8_t>(width_up_to(c_, out));
    if (c_.chance(60)) caps.freq_cap = some_frequencies(c_, links[0].freq_cap & links[1].freq_cap);
    return caps;
  }

  struct Gangable {
    int a;
    uint8_t link_a;
    int b;
    uint8_t link_b;
  };

  Choices& c_;
  MachineDescription m_;
  sim::Family family_ = sim::Family::k10h;
  std::vector<std::vector<uint8_t>> free_;
  std::vector<std::array<bool, 4>> split_;
  std::vector<Gangable> gangable_;
  int southbridge_port_ = -1;
};

}  // namespace

int working_cores(const sim::ProcessorSpec& s) {
  return s.cores - static_cast<int>(std::bitset<8>(s.disabled_cores & ((1u << s.cores) - 1)).count());
}

int most_cores(const sim::ProcessorSpec& s) { return s.family == sim::Family::k10h && s.model >= 8 ? 8 : 4; }

void set_working_cores(sim::ProcessorSpec& s, int working) {
  s.cores = static_cast<uint8_t>(std::max(working, 1));
  s.disabled_cores = static_cast<uint8_t>(working == 0 ? 1 : 0);
}

SeededChoices::SeededChoices(uint64_t seed, uint64_t index) {
  std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(index),
                         static_cast<uint32_t>(index >> 32)};
  engine_.seed(sequence);
}

// The engine's own output, reduced: the same numbers on every platform.
uint32_t SeededChoices::below(uint32_t n) { return n <= 1 ? 0 : static_cast<uint32_t>(engine_() % n); }

MachineDescription generate_machine(Choices& choices, const std::string& name) {
  return Generator(choices, name).make();
}

// Judged without the board's link faults: a failure at the start (one that
// clears, say) hides a pair of sublink codes no earlier boot could leave,
// which the links run at once it is gone.
bool starts_consistent(const MachineDescription& machine) {
  MachineDescription fault_free = machine;
  fault_free.faults.clear();
  sim::Board board;
  build_board(fault_free, board);
  return board.check_warm_reset().ok();
}

bool fits_catalogue(const MachineDescription& m) {
  std::vector<topology::Link> links;
  for (const CoherentLinkDesc& c : m.coherent) links.push_back({c.a.position, c.b.position});
  return topology::builtin_graph_fitting(static_cast<int>(m.processors.size()), links).has_value();
}

void give_generated_graph(MachineDescription& m) {
  m.platform.host_topologies = true;
  try {
    m.platform.topologies = {generate_topology_graph(m)};
  } catch (const DescriptionError&) {
    std::vector<topology::Link> links;
    for (const CoherentLinkDesc& c : m.coherent) links.push_back({c.a.position, c.b.position});
    m.platform.topologies = {topology::generate_topology(static_cast<int>(m.processors.size()), links).bytes};
  }
}

}  // namespace fabric_sim
