// The numbers of the command line: each one whole, decimal digits only (no
// sign, space, point or other base), and in its stated range, or refused
// with the range. A number too large for any type is out of range too, never
// cut to fit.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fabric-sim/campaign/parallel.h"

namespace fabric_sim {

// The most worker threads --jobs may ask for; 0 stands for every core.
constexpr unsigned kMaxJobs = 256;
// The most parts --shard may cut a campaign into (a part may hold no run).
constexpr uint64_t kMaxShards = std::numeric_limits<unsigned>::max();

// `text` as a number from lo to hi; nothing when it is not all digits or out of range.
std::optional<uint64_t> whole_number(std::string_view text, uint64_t lo, uint64_t hi);

// Two whole numbers from lo to hi joined by `separator` ("1/4", "2-6").
std::optional<std::pair<uint64_t, uint64_t>> number_pair(std::string_view text, char separator, uint64_t lo,
                                                         uint64_t hi);

// A CLI11 check of an option's value by whole_number; a refusal says "allowed `allowed`".
CLI::Validator whole_number_check(uint64_t lo, uint64_t hi, const std::string& allowed);

// The --jobs option: 0 (every core, the default) to kMaxJobs threads.
CLI::Option* add_jobs_option(CLI::App& app, unsigned& jobs, const std::string& what);

// "I/N": part I of N, 1 <= I <= N <= kMaxShards; nothing otherwise.
std::optional<Shard> parse_shard(std::string_view text);

}  // namespace fabric_sim
