/*
 * Turns a check's result into a JSON object and back. Both directions spell the same keys, so a
 * change to one needs the same change in the other. `learnt` is not written, and a result read
 * back holds no names.
 */
#include "core/check/Result.h"

namespace vantrel {

ScanRecords::Result ScanRecords::Result::fromJson(const json::Json& in) {
  Result result;
  result.root = json::requireString(in, "root");
  result.projects = json::requireStrings(in, "projects");
  result.autoSaves = json::requireInt(in, "autoSaves");
  result.nested = json::requireInt(in, "nested");
  result.outputs = json::requireInt(in, "outputs");
  const auto& links = json::requireArray(in, "links");
  result.links.reserve(links.size());
  for (const auto& found : links) {
    Found read = Found::fromJson(found);
    // Records of one project come together: they share its path again, as when checked.
    if (!result.links.empty() && result.links.back().project == read.project)
      read.project = result.links.back().project;
    result.links.push_back(std::move(read));
  }
  for (const auto& [path, message] : json::requireObject(in, "unread").items()) {
    result.unread[path] = json::asString(message, "unread");
  }
  result.onlineOnly = json::requireStrings(in, "onlineOnly");
  if (const auto* others = json::optionalField(in, "others")) result.others = Others::Known::fromJson(*others);
  return result;
}

void to_json(json::Json& out, const ScanRecords::Result& result) {
  out = json::Json::object();
  out["root"] = result.root;
  out["projects"] = result.projects;
  out["autoSaves"] = result.autoSaves;
  out["nested"] = result.nested;
  out["outputs"] = result.outputs;
  out["links"] = result.links;
  // Begun as an object so that a result without messages writes {} and not null, which fromJson()
  // would refuse, as it requires an object here.
  json::Json unread = json::Json::object();
  for (const auto& [path, message] : result.unread) unread[path] = message;
  out["unread"] = std::move(unread);
  out["onlineOnly"] = result.onlineOnly;
  if (result.others) out["others"] = *result.others;
}

}  // namespace vantrel
