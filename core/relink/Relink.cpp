/*
 * Converts a relink record to a JSON object and back under the same seven keys, so fromJson can
 * read what to_json writes.
 */
#include "core/relink/Relink.h"

#include "core/platform/Json.h"

namespace vantrel {

Relink::Record Relink::Record::fromJson(const json::Json& in) {
  Record record;
  record.from = json::requireString(in, "from");
  record.to = json::requireString(in, "to");
  // Overwrites the now() a new Record starts with, so a stored copy keeps its own date.
  record.made = json::requireNumber(in, "made");
  record.backup = json::optionalString(in, "backup");
  record.fromSum = json::requireString(in, "fromSum");
  record.toSum = json::requireString(in, "toSum");
  record.bytes = json::requireInt(in, "bytes");
  return record;
}

void to_json(json::Json& out, const Relink::Record& record) {
  // Drops whatever `out` held: an earlier "backup" would otherwise survive when this record has
  // none.
  out = json::Json::object();
  out["from"] = record.from;
  out["to"] = record.to;
  out["made"] = record.made;
  if (record.backup) out["backup"] = *record.backup;
  out["fromSum"] = record.fromSum;
  out["toSum"] = record.toSum;
  out["bytes"] = record.bytes;
}

}  // namespace vantrel
