// The campaign as JSON (docs/schema/campaign.schema.json), and read back, so
// that `fabric-sim merge` can join shards run on other machines. Keys keep the
// order they are written in: the same campaign gives the same bytes.
//
// A shard comes from elsewhere, so reading takes nothing on trust: every
// value is held to its schema's type and range (no number is wrapped or cut
// to fit), every object to its keys, once each, and the document to what
// this tool writes (its version, a summary that is that of its runs, rows
// that agree with themselves). A shard that fails is refused with the path
// of the value that does, "runs[3].reported[0].fields.node".
#include <algorithm>
#include <limits>
#include <set>

#include "fabric-sim/campaign/campaign.h"
#include "fabric-sim/campaign/merge_identity.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/report/json.h"
#include "fabric-sim/version.h"
#include "fabric/fabric_init.h"
#include "sim/board.h"
#include "sim/boot.h"

namespace fabric_sim {
namespace {

constexpr uint64_t kWordMax = std::numeric_limits<uint32_t>::max();
// A campaign's JSON nests six deep (runs, a row, its events, an event, its fields).
constexpr size_t kMaxNesting = 8;
// An event's payload: its length byte, itself included, counts up to 255.
constexpr size_t kMaxEventFields = 254;
// The largest object is an event's fields. (The parser's objects keep their
// keys in order and look each new one up among them: a limit keeps a shard
// of a million keys from taking hours.)
constexpr size_t kMaxKeys = kMaxEventFields;

// ---- writing ----

Json lost_json(const CampaignRow& row) {
  if (!row.lost) return nullptr;
  const LostLink& l = *row.lost;
  return {{"link", l.link},
          {"before_discovery", l.before_discovery},
          {"reachable", l.reachable},
          {"left_alone", l.left_alone},
          {"chains_numbered", l.chains_numbered},
          {"came_up_whole", row.came_up_whole()}};
}

Json row_json(const CampaignRow& row, unsigned boots) {
  Json faults = Json::array();
  for (const FaultLabel& f : row.faults) faults.push_back(fault_json(f.kind, f.where, f.what));
  Json reported = Json::array();
  for (const Event& e : row.reported) reported.push_back(event_json(e));
  Json numbered = Json::array();
  for (const NodePlace& n : row.numbered) numbered.push_back({{"node", n.node}, {"position", n.position}});
  Json j = {{"index", row.index}, {"faults", faults}, {"nodes", row.nodes}};
  if (boots >= 2) j["nodes_after_warm_reset"] = row.nodes_after_warm_reset;
  j["numbered"] = numbered;
  j["lost_link"] = lost_json(row);
  j["clean"] = row.clean();
  j["reported"] = reported;
  j["failed_checks"] = row.failed_checks;
  j["first_problem"] = row.first_problem;
  return j;
}

Json summary_json(const CampaignResult& c) {
  Json not_clean = Json::array();
  for (const CampaignRow& row : c.rows) {
    if (!row.clean()) not_clean.push_back(row.index);
  }
  const LostLinkCount lost = count_lost_links(c);
  Json kinds = Json::array();
  for (const KindCount& n : count_by_kind(c)) {
    kinds.push_back({{"kind", n.kind}, {"runs", n.runs}, {"clean", n.clean}, {"not_clean", n.runs - n.clean}});
  }
  return {{"runs", c.rows.size()},
          {"clean", c.rows.size() - not_clean.size()},
          {"unclean_without_fault", c.unclean_without_fault()},
          {"not_clean_runs", not_clean},
          {"kinds", kinds},
          {"lost_links",
           {{"before_discovery", lost.before_discovery},
            {"came_up_whole", lost.came_up_whole},
            {"after_discovery", lost.after_discovery}}}};
}

// ---- reading ----

// A value of the document and where it stands in it.
class Field {
 public:
  Field(const std::string& file, const Json& value, std::string path)
      : file_(file), value_(value), path_(std::move(path)) {}

  [[noreturn]] void refuse(const std::string& problem) const { throw DescriptionError(file_, 0, path_, problem); }

  // An object with exactly these keys.
  void has_keys(const std::vector<const char*>& keys) const {
    if (!value_.is_object()) refuse(shown() + " is not an object");
    for (const char* key : keys) {
      if (!value_.contains(key)) at_key(key).refuse("missing");
    }
    for (const auto& member : value_.items()) {
      const std::string& key = member.key();
      if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) == keys.end()) {
        at_key(key).refuse("not a key of a campaign's JSON here");
      }
    }
  }
  Field operator[](const char* key) const { return at_key(key); }

  // A float (2.5, 1e3, or an integer too large for 64 bits) is no integer.
  uint64_t integer(uint64_t min, uint64_t max) const {
    const bool non_negative = value_.is_number_unsigned() || (value_.is_number_integer() && value_.get<int64_t>() >= 0);
    if (non_negative && value_.get<uint64_t>() >= min && value_.get<uint64_t>() <= max) return value_.get<uint64_t>();
    refuse(shown() + " is not an integer from " + std::to_string(min) + " to " + std::to_string(max));
  }
  std::string string() const {
    if (!value_.is_string()) refuse(shown() + " is not a string");
    return value_.get<std::string>();
  }
  bool boolean() const {
    if (!value_.is_boolean()) refuse(shown() + " is not true or false");
    return value_.get<bool>();
  }
  std::vector<Field> array(size_t max_items = std::numeric_limits<size_t>::max()) const {
    if (!value_.is_array()) refuse(shown() + " is not an array");
    if (value_.size() > max_items) refuse("more than " + std::to_string(max_items) + " items");
    std::vector<Field> items;
    for (size_t i = 0; i < value_.size(); ++i)
      items.emplace_back(file_, value_[i], path_ + "[" + std::to_string(i) + "]");
    return items;
  }
  // An object's members in order: key and value.
  std::vector<std::pair<std::string, Field>> members() const {
    if (!value_.is_object()) refuse(shown() + " is not an object");
    std::vector<std::pair<std::string, Field>> out;
    for (const auto& [key, value] : value_.items()) out.emplace_back(key, at_key(key));
    return out;
  }
  const Json& json() const { return value_; }

  // The value as the message shows it, cut short.
  std::string shown() const {
    const std::string text = value_.dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.size() <= 40 ? text : text.substr(0, 37) + "...";
  }

 private:
  Field at_key(const std::string& key) const {
    static const Json missing;
    const Json& value = value_.is_object() && value_.contains(key) ? value_.at(key) : missing;
    return Field(file_, value, path_.empty() ? key : path_ + "." + key);
  }

  const std::string& file_;
  const Json& value_;
  std::string path_;
};

// Refuses, while the text is parsed, a key given twice in one object (the
// parser would keep one of them) and nesting deeper than the document has.
class ParseGuard {
 public:
  explicit ParseGuard(const std::string& file) : file_(file) {}

  bool operator()(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        element_begins();
        if (levels_.size() == kMaxNesting) refuse(path(), "nested deeper than a campaign's JSON");
        levels_.push_back(Level{event == Json::parse_event_t::object_start});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        levels_.pop_back();
        break;
      case Json::parse_event_t::key: {
        Level& object = levels_.back();
        object.key = parsed.get<std::string>();
        if (!object.keys.insert(object.key).second) refuse(path(), "the key is given twice");
        if (object.keys.size() > kMaxKeys) refuse(path(), "more keys than any object of a campaign's JSON has");
        break;
      }
      case Json::parse_event_t::value:
        element_begins();
        break;
    }
    return true;
  }

 private:
  struct Level {
    bool object;
    size_t items = 0;  // of an array, so far
    std::string key;   // of an object, the last one read
    std::set<std::string> keys;
  };

  void element_begins() {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().items;
  }
  std::string path() const {
    std::string text;
    for (const Level& l : levels_) {
      if (l.object) {
        text += (text.empty() ? "" : ".") + l.key;
      } else {
        text += "[" + std::to_string(l.items == 0 ? 0 : l.items - 1) + "]";
      }
    }
    return text;
  }
  [[noreturn]] void refuse(const std::string& path, const std::string& problem) const {
    throw DescriptionError(file_, 0, path, problem);
  }

  const std::string& file_;
  std::vector<Level> levels_;
};

// The checks a run can fail: the model's, by the names it gives them, and the
// campaign's own; with two boots also the second boot's ("NAME (second
// boot)") and the convergence check.
const std::set<std::string>& check_names(unsigned boots) {
  static const std::set<std::string> one_boot = [] {
    std::set<std::string> all = {kModelRefusedCheck};
    for (const sim::CheckResult& c : sim::Board().check_all()) all.insert(c.name);
    return all;
  }();
  static const std::set<std::string> two_boots = [] {
    std::set<std::string> all = one_boot;
    for (const sim::CheckResult& c : sim::Board().check_all()) all.insert(c.name + kSecondBootSuffix);
    all.insert(sim::check_convergence({}, {}, {}).name);
    return all;
  }();
  return boots >= 2 ? two_boots : one_boot;
}

std::string fault_kind(const Field& f) {
  const std::string kind = f.string();
  const auto& kinds = fault_kinds();
  if (std::none_of(kinds.begin(), kinds.end(), [&](const FaultKind& k) { return kind == k.name; })) {
    f.refuse(f.shown() + " is not a kind of fault the campaign tries");
  }
  return kind;
}

// A class is written by its name, or as "class N" when it has none.
uint32_t event_class(const Field& f) {
  const std::string text = f.string();
  Event e;
  for (uint32_t c : {EV_CLASS_ERROR, EV_CLASS_HW_FAULT, EV_CLASS_WARNING, EV_CLASS_INFO}) {
    e.event_class = c;
    if (e.class_name() == text) return c;
  }
  const std::string prefix = "class ";
  const std::string digits = text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : "";
  const bool number = !digits.empty() && digits.size() <= 10 &&
                      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number && std::stoull(digits) <= kWordMax) {
    e.event_class = static_cast<uint32_t>(std::stoull(digits));
    if (e.class_name() == text) return e.event_class;  // no leading zeros, no named class by number
  }
  f.refuse(f.shown() +
           " is not an event class (\"error\", \"hw-fault\", \"warning\", \"info\" or \"class N\", N from "
           "0 to 4294967295, for the others)");
}

// The fields are the payload bytes in order, each named as the catalogue names it.
Event event_from(const Field& f) {
  f.has_keys({"class", "code", "name", "fields"});
  Event e;
  e.event_class = event_class(f["class"]);
  e.code = static_cast<uint32_t>(f["code"].integer(0, kWordMax));
  const Field fields = f["fields"];
  const auto members = fields.members();
  if (members.size() > kMaxEventFields) fields.refuse("more than " + std::to_string(kMaxEventFields) + " fields");
  for (const auto& [name, value] : members) e.payload.push_back(static_cast<uint8_t>(value.integer(0, 0xFF)));
  if (f["name"].string() != e.name())
    f["name"].refuse(f["name"].shown() + ", but code " + hex(e.code, 4) + " is " + e.name());
  const std::vector<EventField> named = e.fields();
  for (size_t i = 0; i < named.size(); ++i) {
    if (members[i].first != named[i].name) {
      fields[members[i].first.c_str()].refuse("field " + std::to_string(i + 1) + " of " + e.name() + " is " +
                                              named[i].name);
    }
  }
  return e;
}

FaultLabel fault_from(const Field& fault) {
  fault.has_keys({"kind", "where", "what"});
  return {fault_kind(fault["kind"]), fault["where"].string(), fault["what"].string()};
}

// How many faults run `index` has: none for the first, one for each single fault, two for each pair.
size_t faults_of_run(size_t index, size_t single_faults) { return index == 0 ? 0 : index <= single_faults ? 1 : 2; }

// A lost link as a row gives it: null for a run that lost none. Whether it
// came up whole follows from the row, and must agree with it.
std::optional<LostLink> lost_from(const Field& f) {
  if (f.json().is_null()) return std::nullopt;
  f.has_keys({"link", "before_discovery", "reachable", "left_alone", "chains_numbered", "came_up_whole"});
  LostLink l;
  l.link = f["link"].string();
  l.before_discovery = f["before_discovery"].boolean();
  l.reachable = f["reachable"].integer(1, 8);
  l.left_alone = f["left_alone"].boolean();
  l.chains_numbered = f["chains_numbered"].boolean();
  return l;
}

CampaignRow row_from(const Field& f, size_t index, const CampaignResult& c) {
  std::vector<const char*> keys = {"index", "faults",   "nodes",         "numbered",     "lost_link",
                                   "clean", "reported", "failed_checks", "first_problem"};
  if (c.boots >= 2) keys.push_back("nodes_after_warm_reset");
  f.has_keys(keys);
  CampaignRow row;
  row.index = f["index"].integer(index, index);
  const std::vector<Field> faults = f["faults"].array(2);
  const size_t expected = faults_of_run(index, c.single_faults);
  if (faults.size() != expected) {
    f["faults"].refuse(std::to_string(faults.size()) + " faults, but run " + std::to_string(index) + " has " +
                       std::to_string(expected));
  }
  for (const Field& fault : faults) row.faults.push_back(fault_from(fault));
  row.nodes = f["nodes"].integer(0, c.processors);
  if (c.boots >= 2) row.nodes_after_warm_reset = f["nodes_after_warm_reset"].integer(0, c.processors);
  for (const Field& n : f["numbered"].array(8)) {
    n.has_keys({"node", "position"});
    row.numbered.push_back(
        {static_cast<uint8_t>(n["node"].integer(0, 7)), static_cast<int>(n["position"].integer(0, 7))});
  }
  for (const Field& e : f["reported"].array()) row.reported.push_back(event_from(e));
  std::set<std::string> failed;
  for (const Field& check : f["failed_checks"].array()) {
    const std::string name = check.string();
    if (check_names(c.boots).count(name) == 0) {
      check.refuse(check.shown() + " is not the name of a check" + (c.boots >= 2 ? "" : " of a campaign of one boot"));
    }
    if (!failed.insert(name).second) check.refuse(check.shown() + " is named twice");
    row.failed_checks.push_back(name);
  }
  row.first_problem = f["first_problem"].string();
  if (f["clean"].boolean() != row.clean()) {
    f["clean"].refuse(f["clean"].shown() + ", but " + (row.clean() ? std::string("no check failed") : "checks failed"));
  }
  if (row.clean() && !row.first_problem.empty()) f["first_problem"].refuse("a clean run has no problem");
  row.lost = lost_from(f["lost_link"]);
  if (row.lost && f["lost_link"]["came_up_whole"].boolean() != row.came_up_whole()) {
    f["lost_link"]["came_up_whole"].refuse(f["lost_link"]["came_up_whole"].shown() + ", but the row says otherwise");
  }
  return row;
}

// The most runs a campaign of `single` faults can have: every one, and every pair of them.
uint64_t most_runs(uint64_t single, unsigned max_faults) {
  return 1 + single + (max_faults >= 2 && single > 0 ? single * (single - 1) / 2 : 0);
}

void read_campaign(const std::string& file, const Field& doc, CampaignResult& c) {
  // "boots" is written only for a campaign of two boots, and then it is 2.
  const bool two_boots = doc.json().is_object() && doc.json().contains("boots");
  std::vector<const char*> keys = {
      "schema_version", "tool_version", "kind",       "machine",       "description_digest",
      "board_faults",   "processors",   "max_faults", "single_faults", "total_runs",
      "shard",          "summary",      "runs"};
  if (two_boots) keys.push_back("boots");
  doc.has_keys(keys);
  if (doc["kind"].string() != "campaign") doc["kind"].refuse(doc["kind"].shown() + " is not \"campaign\"");
  doc["schema_version"].integer(kJsonSchemaVersion, kJsonSchemaVersion);
  if (doc["tool_version"].string() != FABRIC_SIM_VERSION) {
    doc["tool_version"].refuse(doc["tool_version"].shown() + ", but this is fabric-sim " FABRIC_SIM_VERSION
                                                             ": run every shard with the same tool");
  }
  const Field machine = doc["machine"];
  machine.has_keys({"name", "file", "summary"});
  c.machine = machine["name"].string();
  c.file = machine["file"].string();
  c.summary = machine["summary"].string();
  c.description_digest = doc["description_digest"].string();
  if (!is_description_digest(c.description_digest)) {
    doc["description_digest"].refuse(doc["description_digest"].shown() + " is not \"fnv1a64:\" and 16 hex digits");
  }
  for (const Field& fault : doc["board_faults"].array()) {
    fault.has_keys({"kind", "where", "what"});
    const std::string kind = fault["kind"].string();
    if (!is_board_fault_kind(kind))
      fault["kind"].refuse(fault["kind"].shown() + " is not a kind of fault a description gives");
    c.board_faults.push_back({kind, fault["where"].string(), fault["what"].string()});
  }
  c.processors = doc["processors"].integer(1, 8);
  c.max_faults = static_cast<unsigned>(doc["max_faults"].integer(1, 2));
  c.boots = two_boots ? static_cast<unsigned>(doc["boots"].integer(2, 2)) : 1;
  c.single_faults = doc["single_faults"].integer(0, kWordMax);
  c.total_runs =
      doc["total_runs"].integer(1 + c.single_faults, std::min(kWordMax, most_runs(c.single_faults, c.max_faults)));

  const Field shard = doc["shard"];
  shard.has_keys({"index", "count", "first_run", "end_run"});
  c.shard.count = static_cast<unsigned>(shard["count"].integer(1, kWordMax));
  c.shard.index = static_cast<unsigned>(shard["index"].integer(1, c.shard.count));
  const size_t first = c.shard.begin(c.total_runs), end = c.shard.end(c.total_runs);
  shard["first_run"].integer(first, first);
  shard["end_run"].integer(end, end);

  const std::vector<Field> runs = doc["runs"].array();
  if (runs.size() != end - first) {
    doc["runs"].refuse(std::to_string(runs.size()) + " runs, but shard " + std::to_string(c.shard.index) + " of " +
                       std::to_string(c.shard.count) + " holds runs " + std::to_string(first) + " to " +
                       std::to_string(end) + " (end excluded)");
  }
  for (size_t i = 0; i < runs.size(); ++i) c.rows.push_back(row_from(runs[i], first + i, c));

  // The summary is told from the runs: it must be theirs.
  const Field summary = doc["summary"];
  summary.has_keys({"runs", "clean", "unclean_without_fault", "not_clean_runs", "kinds", "lost_links"});
  const Json expected = summary_json(c);
  for (const auto& [key, value] : expected.items()) {
    const Field given = summary[key.c_str()];
    if (given.json() != value)
      given.refuse(given.shown() + ", but the shard's runs give " + Field(file, value, "").shown());
  }
}

}  // namespace

void write_campaign_json(std::ostream& out, const CampaignResult& c) {
  Json runs = Json::array();
  for (const CampaignRow& row : c.rows) runs.push_back(row_json(row, c.boots));
  Json doc = json_document("campaign");
  doc["machine"] = {{"name", c.machine}, {"file", c.file}, {"summary", c.summary}};
  doc["description_digest"] = c.description_digest;
  Json board_faults = Json::array();
  for (const FaultView& f : c.board_faults) board_faults.push_back(fault_json(f.kind, f.where, f.what));
  doc["board_faults"] = board_faults;
  doc["processors"] = c.processors;
  doc["max_faults"] = c.max_faults;
  if (c.boots >= 2) doc["boots"] = c.boots;
  doc["single_faults"] = c.single_faults;
  doc["total_runs"] = c.total_runs;
  doc["shard"] = {{"index", c.shard.index},
                  {"count", c.shard.count},
                  {"first_run", c.shard.begin(c.total_runs)},
                  {"end_run", c.shard.end(c.total_runs)}};
  doc["summary"] = summary_json(c);
  doc["runs"] = runs;
  write_json(out, doc);
}

CampaignResult read_campaign_json(const std::string& text, const std::string& file) {
  Json doc;
  try {
    doc = Json::parse(text, ParseGuard(file));
  } catch (const Json::exception& e) {
    throw DescriptionError(file, 0, "", std::string("not a campaign's JSON: ") + e.what());
  }
  CampaignResult c;
  read_campaign(file, Field(file, doc, ""), c);
  return c;
}

}  // namespace fabric_sim
