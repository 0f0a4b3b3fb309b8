// What a campaign's shard ran, so that `merge` joins only shards of one
// campaign. Beside the tool's version and the fault options, which the JSON
// holds as they are, the description is known by a digest of its canonical
// form: the board and the policies as the reader made them, every field by
// name, so that two files that read the same (whatever their layout,
// comments, key order or number forms) digest the same and two that differ
// in any value do not.
//
// The digest is 64-bit FNV-1a: it tells shards of different descriptions
// apart, which is all merge asks of it. It is no defence against a shard
// made to deceive: whoever can write one can copy any digest into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

uint64_t fnv1a_64(std::string_view bytes);

// The description as its runs see it, as compact JSON: the machine's name,
// summary and boot processor, every processor, link, chain, device and
// fault, and the platform's policies, in a fixed order. Neither the path it
// was read from nor the lines it was read at are part of it.
std::string canonical_description(const MachineDescription& machine);

// "fnv1a64:" and the FNV-1a digest of the canonical description, 16 hex digits.
std::string description_digest(const MachineDescription& machine);

// The form of such a digest, for a reader to check one.
bool is_description_digest(const std::string& text);

}  // namespace fabric_sim
