/*
 * Parses the command line's numbers strictly and ties that parsing to CLI11. whole_number tests
 * the digits and the range; number_pair applies it to both sides of a separator, and parse_shard
 * builds on that pair. whole_number_check wraps the same test as an option check, which
 * add_jobs_option uses.
 */
#include "fabric-sim/cli/numbers.h"

#include <charconv>

namespace fabric_sim {

std::optional<uint64_t> whole_number(std::string_view text, uint64_t lo, uint64_t hi) {
  // from_chars takes no sign, space or prefix of its own, but a leading '-' it would read as one.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // "12x" yields 12 but stops short of the end, so it is refused; a value past 64 bits sets
  // `error`.
  if (error != std::errc() || stop != end || value < lo || value > hi) return std::nullopt;
  return value;
}

std::optional<std::pair<uint64_t, uint64_t>> number_pair(std::string_view text, char separator, uint64_t lo,
                                                         uint64_t hi) {
  // The split is at the first separator: "1/2/3" leaves "2/3" as the second part, which
  // whole_number refuses.
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto first = whole_number(text.substr(0, at), lo, hi);
  const auto second = whole_number(text.substr(at + 1), lo, hi);
  if (!first || !second) return std::nullopt;
  return std::make_pair(*first, *second);
}

CLI::Validator whole_number_check(uint64_t lo, uint64_t hi, const std::string& allowed) {
  return CLI::Validator(
      [=](std::string& text) {
        // CLI11 takes an empty string as success and other text as the error message.
        return whole_number(text, lo, hi) ? std::string() : "\"" + text + "\" is not allowed; allowed " + allowed;
      },
      "");
}

CLI::Option* add_jobs_option(CLI::App& app, unsigned& jobs, const std::string& what) {
  const std::string range = "0 to " + std::to_string(kMaxJobs) + " (0: every core)";
  return app.add_option("-j,--jobs", jobs, what + " on N threads, " + range + "; default 0")
      ->type_name("N")
      ->check(whole_number_check(0, kMaxJobs, range));
}

std::optional<Shard> parse_shard(std::string_view text) {
  const auto parts = number_pair(text, '/', 1, kMaxShards);
  // "5/4" is refused here. Both parts are at most kMaxShards, the largest unsigned, so the casts
  // below lose nothing.
  if (!parts || parts->first > parts->second) return std::nullopt;
  Shard shard;
  shard.index = static_cast<unsigned>(parts->first);
  shard.count = static_cast<unsigned>(parts->second);
  return shard;
}

}  // namespace fabric_sim
