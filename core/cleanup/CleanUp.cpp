#include "core/cleanup/CleanUp.h"

#include "core/platform/Json.h"

namespace vantrel {

CleanUp::Away CleanUp::Away::fromJson(const json::Json& in) {
  Away away;
  away.from = json::requireString(in, "from");
  away.to = json::requireString(in, "to");
  away.date = json::requireNumber(in, "date");
  away.sum = json::requireString(in, "sum");
  away.mark = json::optionalString(in, "mark");
  return away;
}

void to_json(json::Json& out, const CleanUp::Away& away) {
  out = json::Json::object();
  out["from"] = away.from;
  out["to"] = away.to;
  out["date"] = away.date;
  out["sum"] = away.sum;
  if (away.mark) out["mark"] = *away.mark;
}

}  // namespace vantrel
