#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/check/Result.h"
#include "core/platform/Dates.h"
#include "core/platform/JsonWriter.h"

// The stored form of a check's result, read and written without building a DOM: the list
// of recent checks holds hundreds of thousands of records. The form is the one of
// ScanRecords::Result::fromJson and to_json, through the stores' text escaping; the two ways
// read and write the same files byte for byte.
namespace vantrel::ScanJson {

// One element of the list of recent checks: {"checked": date, "scan": result}.
struct Dated {
  Date checked = 0;
  ScanRecords::Result scan;
};

// Readable bytes that must follow the text given to readList (their values do not
// matter): the parser reads whole blocks.
inline constexpr std::size_t kPadding = 64;

// The list of recent checks, in order. As strict as ScanRecords::Result::fromJson: a text that
// is not such a list in every part throws json::DecodeError. `text` must be followed by
// kPadding readable bytes. One parse at a time per thread.
std::vector<Dated> readList(std::string_view text);

// {"checked": checked, "scan": result}, as an element of the list.
void writeDated(json::Writer& out, Date checked, const ScanRecords::Result& result);
void writeResult(json::Writer& out, const ScanRecords::Result& result);

}  // namespace vantrel::ScanJson
