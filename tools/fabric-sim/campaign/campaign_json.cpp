// The campaign as JSON (docs/schema/campaign.schema.json), and read back, so
// that `fabric-sim merge` can join shards run on other machines. Keys keep the
// order they are written in: the same campaign gives the same bytes.
#include "fabric-sim/campaign/campaign.h"
#include "fabric-sim/report/json.h"
#include "fabric/fabric_init.h"

namespace fabric_sim {
namespace {

uint32_t class_of(const std::string& name) {
  for (uint32_t c : {EV_CLASS_ERROR, EV_CLASS_HW_FAULT, EV_CLASS_WARNING, EV_CLASS_INFO}) {
    Event e;
    e.event_class = c;
    if (e.class_name() == name) return c;
  }
  return static_cast<uint32_t>(std::stoul(name.substr(name.find(' ') + 1)));  // "class 9"
}

// The fields are the payload bytes in order.
Event event_from(const Json& j) {
  Event e;
  e.event_class = class_of(j.at("class").get<std::string>());
  e.code = j.at("code").get<uint32_t>();
  for (const auto& field : j.at("fields").items()) e.payload.push_back(field.value().get<uint8_t>());
  return e;
}

Json row_json(const CampaignRow& row, unsigned boots) {
  Json faults = Json::array();
  for (const FaultLabel& f : row.faults) faults.push_back(fault_json(f.kind, f.where, f.what));
  Json reported = Json::array();
  for (const Event& e : row.reported) reported.push_back(event_json(e));
  Json j = {{"index", row.index}, {"faults", faults}, {"nodes", row.nodes}};
  if (boots >= 2) j["nodes_after_warm_reset"] = row.nodes_after_warm_reset;
  j["clean"] = row.clean();
  j["reported"] = reported;
  j["failed_checks"] = row.failed_checks;
  j["first_problem"] = row.first_problem;
  return j;
}

CampaignRow row_from(const Json& j) {
  CampaignRow row;
  row.index = j.at("index").get<size_t>();
  for (const Json& f : j.at("faults")) {
    row.faults.push_back(
        {f.at("kind").get<std::string>(), f.at("where").get<std::string>(), f.at("what").get<std::string>()});
  }
  row.nodes = j.at("nodes").get<size_t>();
  row.nodes_after_warm_reset = j.value("nodes_after_warm_reset", size_t{0});
  for (const Json& e : j.at("reported")) row.reported.push_back(event_from(e));
  row.failed_checks = j.at("failed_checks").get<std::vector<std::string>>();
  row.first_problem = j.at("first_problem").get<std::string>();
  return row;
}

Json summary_json(const CampaignResult& c) {
  Json not_clean = Json::array();
  for (const CampaignRow& row : c.rows) {
    if (!row.clean()) not_clean.push_back(row.index);
  }
  Json kinds = Json::array();
  for (const KindCount& n : count_by_kind(c)) {
    kinds.push_back({{"kind", n.kind}, {"runs", n.runs}, {"clean", n.clean}, {"not_clean", n.runs - n.clean}});
  }
  return {{"runs", c.rows.size()},
          {"clean", c.rows.size() - not_clean.size()},
          {"unclean_without_fault", c.unclean_without_fault()},
          {"not_clean_runs", not_clean},
          {"kinds", kinds}};
}

}  // namespace

void write_campaign_json(std::ostream& out, const CampaignResult& c) {
  Json runs = Json::array();
  for (const CampaignRow& row : c.rows) runs.push_back(row_json(row, c.boots));
  Json doc = json_document("campaign");
  doc["machine"] = {{"name", c.machine}, {"file", c.file}, {"summary", c.summary}};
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
  try {
    const Json doc = Json::parse(text);
    if (doc.at("kind") != "campaign" || doc.at("schema_version") != kJsonSchemaVersion) {
      throw DescriptionError(file, 0, "", "not the JSON of a campaign of schema version 1");
    }
    CampaignResult c;
    const Json& machine = doc.at("machine");
    c.machine = machine.at("name").get<std::string>();
    c.file = machine.at("file").get<std::string>();
    c.summary = machine.at("summary").get<std::string>();
    c.max_faults = doc.at("max_faults").get<unsigned>();
    c.boots = doc.value("boots", 1u);
    c.single_faults = doc.at("single_faults").get<size_t>();
    c.total_runs = doc.at("total_runs").get<size_t>();
    c.shard.index = doc.at("shard").at("index").get<unsigned>();
    c.shard.count = doc.at("shard").at("count").get<unsigned>();
    for (const Json& row : doc.at("runs")) c.rows.push_back(row_from(row));
    return c;
  } catch (const DescriptionError&) {
    throw;
  } catch (const std::exception& e) {
    throw DescriptionError(file, 0, "", std::string("not a campaign's JSON: ") + e.what());
  }
}

}  // namespace fabric_sim
