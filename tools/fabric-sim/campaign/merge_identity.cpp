/*
 * Turns a machine description into one line of JSON and hashes that text, so that two descriptions
 * can be compared by a short string. The top level is laid out first and its parts go through
 * overloads of one function, which call one another down to numbers, strings and booleans, with
 * templates carrying optionals and lists. The hash of the dumped bytes is then printed in hex
 * behind a prefix, the form the checking function accepts. Since the text is what is hashed, a
 * renamed key, a renumbered enumerator or another dump setting gives the same board a new digest.
 */
#include "fabric-sim/campaign/merge_identity.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "fabric-sim/report/json.h"

// Each record is taken apart by a structured binding, which names every
// member: a member added to a record stops this file from compiling until
// the canonical form has it too, so that no field can be left out of the
// digest unnoticed. Members that do not change a run (the lines a record
// was read at) are bound and left out on purpose.
namespace fabric_sim {
namespace {

// The record overloads below call these for their list and optional members, and a call in an
// ordinary function finds only what is declared above it. The definitions come after the last
// record, so that their own calls to canonical see all of the overloads.
template <class T>
Json canonical(const std::optional<T>& value);
template <class T>
Json canonical(const std::vector<T>& list);
template <class T, size_t N>
Json canonical(const std::array<T, N>& list);

// One exact overload per scalar type: without this one a bool would promote to int and be written
// as 1 instead of true. A member of a type not listed, such as a 64-bit integer or a double, makes
// the call ambiguous and stops the build rather than being narrowed.
Json canonical(bool value) { return value; }
Json canonical(int value) { return value; }
Json canonical(uint8_t value) { return value; }
Json canonical(uint16_t value) { return value; }
Json canonical(uint32_t value) { return value; }
Json canonical(const std::string& value) { return value; }
// A two-way choice: any family but k0Fh is written as 10h, so a family added to the enum needs its
// own text here to digest differently.
Json canonical(sim::Family value) { return value == sim::Family::k0Fh ? "0Fh" : "10h"; }
// Enumerators go in by number, here and for LinkFailure, so inserting one in the middle of the
// enum changes the digests of descriptions that use the later ones.
Json canonical(sim::LinkType value) { return static_cast<int>(value); }
Json canonical(sim::LinkFailure value) { return static_cast<int>(value); }

// The names bind by the order of declaration, not by spelling. Swapping two members of the same
// type in the record still compiles, but puts their values under each other's keys, so the order
// here must follow the record's.
Json canonical(const sim::ProcessorLinkSpec& s) {
  const auto& [type, type_flags, max_width_in_code, max_width_out_code, freq_cap, failure, crc_errors, end_of_chain,
               transmitter_off, start_frequency, start_width_in, start_width_out, ganged] = s;
  // A braced list whose items are all pairs starting with a string becomes a JSON object, not an
  // array of arrays. The other records rely on the same rule.
  return {{"type", canonical(type)},
          {"type_flags", canonical(type_flags)},
          {"max_width_in_code", canonical(max_width_in_code)},
          {"max_width_out_code", canonical(max_width_out_code)},
          {"freq_cap", canonical(freq_cap)},
          {"failure", canonical(failure)},
          {"crc_errors", canonical(crc_errors)},
          {"end_of_chain", canonical(end_of_chain)},
          {"transmitter_off", canonical(transmitter_off)},
          {"start_frequency", canonical(start_frequency)},
          {"start_width_in", canonical(start_width_in)},
          {"start_width_out", canonical(start_width_out)},
          {"ganged", canonical(ganged)}};
}

Json canonical(const sim::NbClockSpec& s) {
  // The inputs are digested, not the clock they lead to: two specs that differ in fuse_value
  // differ in digest even where from_fuse is false.
  const auto& [from_fuse, fuse_value, fuse_addend, addend_disabled, clock_value, divide] = s;
  return {{"from_fuse", canonical(from_fuse)},     {"fuse_value", canonical(fuse_value)},
          {"fuse_addend", canonical(fuse_addend)}, {"addend_disabled", canonical(addend_disabled)},
          {"clock_value", canonical(clock_value)}, {"divide", canonical(divide)}};
}

Json canonical(const sim::ProcessorSpec& s) {
  // clock and links are nested records, taken apart by their own overloads, so a member added to
  // either is caught there and not by this binding.
  const auto& [family, model, stepping, extended_family, base_family, cores, disabled_cores, capacity_field, clock,
               southbridge_link, links] = s;
  return {{"family", canonical(family)},
          {"model", canonical(model)},
          {"stepping", canonical(stepping)},
          {"extended_family", canonical(extended_family)},
          {"base_family", canonical(base_family)},
          {"cores", canonical(cores)},
          {"disabled_cores", canonical(disabled_cores)},
          {"capacity_field", canonical(capacity_field)},
          {"clock", canonical(clock)},
          {"southbridge_link", canonical(southbridge_link)},
          {"links", canonical(links)}};
}

Json canonical(const sim::IoLinkSpec& s) {
  const auto& [max_width_in_code, max_width_out_code, freq_cap, start_frequency, start_width_in, start_width_out] = s;
  return {{"max_width_in_code", canonical(max_width_in_code)},
          {"max_width_out_code", canonical(max_width_out_code)},
          {"freq_cap", canonical(freq_cap)},
          {"start_frequency", canonical(start_frequency)},
          {"start_width_in", canonical(start_width_in)},
          {"start_width_out", canonical(start_width_out)}};
}

Json canonical(const sim::IoDeviceSpec& s) {
  const auto& [id, unit_count, master_host_link, links, capability_list, slave_block, retry_mode, gen3, unit_id_sticks,
               looping_list, leading_block, revision] = s;
  // The two links are written by index. The binding counts the record's members, not the elements
  // inside one, so a third link would have to be added here by hand.
  return {{"id", canonical(id)},
          {"unit_count", canonical(unit_count)},
          {"master_host_link", canonical(master_host_link)},
          {"links", Json::array({canonical(links[0]), canonical(links[1])})},
          {"capability_list", canonical(capability_list)},
          {"slave_block", canonical(slave_block)},
          {"retry_mode", canonical(retry_mode)},
          {"gen3", canonical(gen3)},
          {"unit_id_sticks", canonical(unit_id_sticks)},
          {"looping_list", canonical(looping_list)},
          {"leading_block", canonical(leading_block)},
          {"revision", canonical(revision)}};
}

Json canonical(const LinkEnd& e) {
  // Both parts are needed to tell ends apart: link 0 and link 1 of the same position are different
  // ends.
  const auto& [position, link] = e;
  return {{"position", canonical(position)}, {"link", canonical(link)}};
}

Json canonical(const ProcessorDesc& p) {
  const auto& [line, name, params, capacity] = p;
  return {{"name", canonical(name)}, {"params", canonical(params)}, {"capacity", canonical(capacity)}};
}

Json canonical(const CoherentLinkDesc& c) {
  const auto& [line, a, b] = c;
  // The ends keep the order they were given in. The same cable written from b to a is another text
  // and so another digest.
  return {{"a", canonical(a)}, {"b", canonical(b)}};
}

Json canonical(const DeviceDesc& d) {
  const auto& [line, name, params] = d;
  return {{"name", canonical(name)}, {"params", canonical(params)}};
}

Json canonical(const ChainDesc& c) {
  const auto& [line, host, devices] = c;
  // devices stays in list order, so exchanging two different devices of a chain changes the
  // digest.
  return {{"host", canonical(host)}, {"devices", canonical(devices)}};
}

Json canonical(const LinkFaultDesc& f) {
  const auto& [line, where, failure, crc_errors, end_of_chain, transmitter_off] = f;
  // The fault's line is left out, but its place in the list of faults still counts, as the list is
  // written in order.
  return {{"where", canonical(where)},
          {"failure", canonical(failure)},
          {"crc_errors", canonical(crc_errors)},
          {"end_of_chain", canonical(end_of_chain)},
          {"transmitter_off", canonical(transmitter_off)}};
}

Json canonical(const NodeLink& n) {
  const auto& [node, link] = n;
  return {{"node", canonical(node)}, {"link", canonical(link)}};
}

Json canonical(const BusOverride& o) {
  const auto& [chain, secondary, subordinate] = o;
  return {{"chain", canonical(chain)}, {"secondary", canonical(secondary)}, {"subordinate", canonical(subordinate)}};
}

Json canonical(const DeviceListPolicy& l) {
  const auto& [chain, bytes] = l;
  // The bytes are written as a list of numbers in their order, not as text, so they need not be
  // valid UTF-8.
  return {{"chain", canonical(chain)}, {"bytes", canonical(bytes)}};
}

Json canonical(const DeviceCapsPolicy& c) {
  // The policies have no line member, so from here to the platform record whatever is bound is
  // also written.
  const auto& [node, link, depth, device_link, id, width_in, width_out, freq_cap] = c;
  return {{"node", canonical(node)},
          {"link", canonical(link)},
          {"depth", canonical(depth)},
          {"device_link", canonical(device_link)},
          {"id", canonical(id)},
          {"width_in", canonical(width_in)},
          {"width_out", canonical(width_out)},
          {"freq_cap", canonical(freq_cap)}};
}

Json canonical(const CpuLinkLimitPolicy& l) {
  const auto& [end, far, width_out, width_in, freq_limit] = l;
  return {{"end", canonical(end)},
          {"far", canonical(far)},
          {"width_out", canonical(width_out)},
          {"width_in", canonical(width_in)},
          {"freq_limit", canonical(freq_limit)}};
}

Json canonical(const IoLinkLimitPolicy& l) {
  const auto& [chain, depth, width_down, width_up, freq_limit] = l;
  return {{"chain", canonical(chain)},
          {"depth", canonical(depth)},
          {"width_down", canonical(width_down)},
          {"width_up", canonical(width_up)},
          {"freq_limit", canonical(freq_limit)}};
}

Json canonical(const CpuPortOverride& o) {
  const auto& [port, width_in, width_out, frequency_code] = o;
  return {{"port", canonical(port)},
          {"width_in", canonical(width_in)},
          {"width_out", canonical(width_out)},
          {"frequency_code", canonical(frequency_code)}};
}

Json canonical(const IoPortOverride& o) {
  const auto& [chain, depth, device_link, width_in, width_out, frequency_code] = o;
  return {{"chain", canonical(chain)},
          {"depth", canonical(depth)},
          {"device_link", canonical(device_link)},
          {"width_in", canonical(width_in)},
          {"width_out", canonical(width_out)},
          {"frequency_code", canonical(frequency_code)}};
}

Json canonical(const SkipRegangPolicy& s) {
  const auto& [end, far] = s;
  return {{"end", canonical(end)}, {"far", canonical(far)}};
}

Json canonical(const CustomBufferValues& v) {
  const auto& [node, allocation, tuning] = v;
  return {{"node", canonical(node)}, {"allocation", canonical(allocation)}, {"tuning", canonical(tuning)}};
}

Json canonical(const PlatformDesc& p) {
  const auto& [bus_start, bus_max, bus_increment, on_event, host_topologies, topologies, skip_links, bus_overrides,
               device_lists, device_caps, cpu_link_limits, io_link_limits, cpu_port_overrides, io_port_overrides,
               skip_all_regang, skip_regang, custom_traffic, custom_buffers, custom_buffer_values] = p;
  // Policies are written even when they hold their defaults or are empty. A description that
  // leaves a policy out and one that spells out the same value therefore give the same text.
  return {{"bus_start", canonical(bus_start)},
          {"bus_max", canonical(bus_max)},
          {"bus_increment", canonical(bus_increment)},
          {"on_event", canonical(on_event)},
          {"host_topologies", canonical(host_topologies)},
          {"topologies", canonical(topologies)},
          {"skip_links", canonical(skip_links)},
          {"bus_overrides", canonical(bus_overrides)},
          {"device_lists", canonical(device_lists)},
          {"device_caps", canonical(device_caps)},
          {"cpu_link_limits", canonical(cpu_link_limits)},
          {"io_link_limits", canonical(io_link_limits)},
          {"cpu_port_overrides", canonical(cpu_port_overrides)},
          {"io_port_overrides", canonical(io_port_overrides)},
          {"skip_all_regang", canonical(skip_all_regang)},
          {"skip_regang", canonical(skip_regang)},
          {"custom_traffic", canonical(custom_traffic)},
          {"custom_buffers", canonical(custom_buffers)},
          {"custom_buffer_values", canonical(custom_buffer_values)}};
}

template <class T>
Json canonical(const std::optional<T>& value) {
  // An absent value is null, which keeps it apart from a present zero or false: an unset width and
  // a width of 0 digest differently.
  return value ? canonical(*value) : Json(nullptr);
}

template <class T>
Json canonical(const std::vector<T>& list) {
  // Starts as an array because a default Json is null: an empty list must come out as [], not as
  // the null of an absent optional.
  Json out = Json::array();
  for (const T& item : list) out.push_back(canonical(item));
  return out;
}

template <class T, size_t N>
Json canonical(const std::array<T, N>& list) {
  // Same form as a vector, but with N fixed by the type, so unused elements are written too and
  // changing N changes the digest.
  Json out = Json::array();
  for (const T& item : list) out.push_back(canonical(item));
  return out;
}

}  // namespace

// FNV-1a mixes the byte in before it multiplies; the other order is FNV-1 and gives different
// hashes. The product wraps modulo 2^64, which is defined for unsigned integers and part of the
// algorithm.
uint64_t fnv1a_64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325;  // the offset basis
  for (char c : bytes) {
    // Where char is signed, byte 0xC3 is -61 and would widen to 0xffffffffffffffc3, flipping the
    // upper 56 bits as well. The cast keeps it to 0xc3, so the digest is the same on all
    // platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3;  // the 64-bit FNV prime
  }
  return hash;
}

std::string canonical_description(const MachineDescription& m) {
  // file is bound but not written, so copies of one description under different paths share a
  // digest. The name and summary are written, so editing either one makes it another campaign.
  const auto& [file, name, summary, boot_position, processors, coherent, chains, faults, platform] = m;
  const Json form = {{"name", canonical(name)},
                     {"summary", canonical(summary)},
                     {"boot_position", canonical(boot_position)},
                     {"processors", canonical(processors)},
                     {"coherent", canonical(coherent)},
                     {"chains", canonical(chains)},
                     {"faults", canonical(faults)},
                     {"platform", canonical(platform)}};
  // The reader's strings are UTF-8 (it refuses other text); bytes that are
  // not, in a description made some other way, are replaced rather than refused.
  return form.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string description_digest(const MachineDescription& machine) {
  // Sixteen hex digits for 64 bits, and the terminating zero.
  char digits[17];
  // The zero padding keeps the length fixed: a hash of 0x1f prints as 000000000000001f. Without it
  // a hash with leading zeros would be refused by is_description_digest.
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(fnv1a_64(canonical_description(machine))));
  return std::string("fnv1a64:") + digits;
}

bool is_description_digest(const std::string& text) {
  const std::string prefix = "fnv1a64:";
  // The length must be 8 + 16 = 24 exactly, so a digest with 15 digits, or with a trailing
  // newline, is refused here before its digits are looked at.
  if (text.size() != prefix.size() + 16 || text.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    const char c = text[i];
    // Lower case only, as description_digest prints it: digests are compared as strings, so the
    // same hash in capitals would count as a different one.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace fabric_sim
