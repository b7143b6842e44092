/*
 * Turns the stored list of recent checks into records and writes such records back as JSON, in a
 * single pass each way. Reading starts at readList and goes down through datedOf, resultOf and
 * foundOf; each visits an object's members in whatever order they stand, ticks off the required
 * ones and checks the tally at the end. A check of other folders nests a further list of records,
 * read by the same code. The writers go down the same levels but put keys in a fixed order. A
 * reader and its writer must change together, since each names the keys itself.
 */
#include "core/check/ScanJson.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/check/Standing.h"
#include "core/check/StoredJson.h"

namespace vantrel::ScanJson {

using namespace StoredJson;  // NOLINT(google-build-using-namespace): the readers of every store

namespace {

// The public header names the padding as a plain number, so that its callers need not include
// simdjson; this stops the build if the library ever needs more.
static_assert(kPadding >= simdjson::SIMDJSON_PADDING);

// The paths the records of one list name again and again (every link to a file names
// where it was found): one shared copy of each, as when checked. Read apart, the found
// paths of a large scan take as much memory as the rest of it.
class SharedPaths {
 public:
  // Gives nothing for null. Otherwise the first record with a path makes the text and later ones
  // get a copy that shares it.
  SharedText operator()(Value& value, std::string_view key) {
    if (isNull(value, key)) return std::nullopt;
    const std::string_view stored = rawText(value, key);
    std::string decoded;
    std::string_view text = stored;
    // Text without the byte EE, which opens the UTF-8 form of U+E000 to U+EFFF, is the same stored
    // and decoded, so it is looked up without building a string. With it, the decoded form is the
    // one looked up; `decoded` is declared outside the block because `text` then points into it.
    if (stored.find('\xEE') != std::string_view::npos) {
      decoded = storedText(stored);
      text = decoded;
    }
    if (const auto known = paths_.find(text); known != paths_.end()) return known->second;
    SharedText made(std::string{text});
    // Keyed by the shared text itself, which never moves.
    paths_.emplace(made.str(), made);
    return made;
  }

 private:
  // The keys are views, so each must point into the text its own entry holds, never into `text` or
  // `decoded`, which are gone or overwritten after the call.
  std::unordered_map<std::string_view, SharedText> paths_;
};

// A record; one of the same project as `previous` shares its path, as when checked.
ScanRecords::Found foundOf(Value& value, const ScanRecords::Found* previous, SharedPaths& paths) {
  Object object = objectOf(value, "project");
  ScanRecords::Found found{.project = {}, .link = Link("", Link::Use::media, Link::Entry::file)};
  // The numbers given to met() are positions in the list given to check() below: 0 is "project", 3
  // is "onlineOnly". Change both together. "actual", "copy" and "stays" are left out of it because
  // the writer omits them when they are empty.
  Required required;
  forMembers(object, "links", [&](std::string_view key, Value& member) {
    if (key == "project") {
      const std::string_view raw = rawText(member, key);
      // The raw text can be compared with a decoded path only when it holds no escape. Only the
      // record just before is looked at: for projects A, A, B, A the second record shares its
      // path, while the fourth gets a text of its own.
      if (previous != nullptr && raw.find('\xEE') == std::string_view::npos && previous->project.str() == raw) {
        found.project = previous->project;
      } else {
        found.project = storedText(raw);
      }
      required.met(0);
    } else if (key == "link") {
      found.link = linkOf(member);
      required.met(1);
    } else if (key == "standing") {
      // A word this version does not know (written by a newer one, say) reads as missing.
      found.standing = recordStanding(textOf(member, key)).value_or(Standing::missing);
      required.met(2);
    } else if (key == "actual") {
      found.actual = paths(member, key);
    } else if (key == "copy") {
      found.copy = paths(member, key);
    } else if (key == "onlineOnly") {
      found.onlineOnly = boolOf(member, key);
      required.met(3);
    } else if (key == "stays") {
      // Null and an absent key both mean that no verdict was made, which differs from a stored
      // false.
      found.stays = isNull(member, key) ? std::nullopt : std::optional<bool>(boolOf(member, key));
    }
  });
  required.check({"project", "link", "standing", "onlineOnly"});
  return found;
}

// Appends to `into`, so a caller that may meet its key twice clears the list first. The pool of
// paths lasts for this one list.
void readFounds(Value& value, std::string_view key, std::vector<ScanRecords::Found>& into) {
  Array array = arrayOf(value, key);
  SharedPaths paths;
  // The pointer to the last record is used only while the next one is built; push_back, which may
  // move the whole vector, runs after foundOf has returned.
  forElements(array, key,
              [&](Value& element) { into.push_back(foundOf(element, into.empty() ? nullptr : &into.back(), paths)); });
}

Others::Known knownOf(Value& value) {
  Object object = objectOf(value, "folders");
  Others::Known known;
  Required required;
  forMembers(object, "others", [&](std::string_view key, Value& member) {
    if (key == "folders") {
      known.folders = textsOf(member, key);
      required.met(0);
    } else if (key == "searched") {
      known.searched = isNull(member, key) ? std::nullopt : std::optional<double>(numberOf(member, key));
    } else if (key == "projects") {
      known.projects = intOf(member, key);
      required.met(1);
    } else if (key == "unread") {
      known.unread = intOf(member, key);
      required.met(2);
    } else if (key == "links") {
      // readFounds appends: without this, a second "links" key would add to the first list rather
      // than replace it.
      known.links.clear();
      readFounds(member, key, known.links);
      required.met(3);
    }
  });
  required.check({"folders", "projects", "unread", "links"});
  return known;
}

Messages messagesOf(Value& value, std::string_view key) {
  Object object = objectOf(value, key);
  // A key given twice keeps its last value, and keys that are one path in another
  // spelling the value of the last in byte order, as the stored text always read.
  std::map<std::string, std::string> byBytes;
  forMembers(object, key, [&](std::string_view path, Value& message) {
    byBytes.insert_or_assign(storedText(path), textOf(message, key));
  });
  Messages messages;
  // Going up in byte order makes the last spelling win. If Messages takes "e" with a combining
  // accent (65 CC 81) and the single letter (C3 A9) as one path, the message of the second stays,
  // wherever the two stood in the file.
  for (auto& [path, message] : byBytes) messages[path] = std::move(message);
  return messages;
}

ScanRecords::Result resultOf(Value& value) {
  Object object = objectOf(value, "root");
  ScanRecords::Result result;
  Required required;
  forMembers(object, "scan", [&](std::string_view key, Value& member) {
    if (key == "root") {
      result.root = textOf(member, key);
      required.met(0);
    } else if (key == "projects") {
      result.projects = textsOf(member, key);
      required.met(1);
    } else if (key == "autoSaves") {
      result.autoSaves = intOf(member, key);
      required.met(2);
    } else if (key == "nested") {
      result.nested = intOf(member, key);
      required.met(3);
    } else if (key == "outputs") {
      result.outputs = intOf(member, key);
      required.met(4);
    } else if (key == "links") {
      result.links.clear();
      readFounds(member, key, result.links);
      required.met(5);
    } else if (key == "unread") {
      result.unread = messagesOf(member, key);
      required.met(6);
    } else if (key == "onlineOnly") {
      result.onlineOnly = textsOf(member, key);
      required.met(7);
    } else if (key == "others") {
      result.others = isNull(member, key) ? std::nullopt : std::optional<Others::Known>(knownOf(member));
    }
  });
  // Eight names for the numbers 0 to 7 above; "others" is optional, as a check may have none.
  required.check({"root", "projects", "autoSaves", "nested", "outputs", "links", "unread", "onlineOnly"});
  return result;
}

Dated datedOf(Value& value) {
  if (typeOf(value, "checked") != json_type::object) throw json::DecodeError("a recent check is not an object");
  Object object = take(value.get_object(), "checked");
  Dated dated;
  Required required;
  forMembers(object, "checked", [&](std::string_view key, Value& member) {
    if (key == "checked") {
      dated.checked = numberOf(member, key);
      required.met(0);
    } else if (key == "scan") {
      dated.scan = resultOf(member);
      required.met(1);
    }
  });
  required.check({"checked", "scan"});
  return dated;
}

}  // namespace

std::vector<Dated> readList(std::string_view text) {
  // The parser's buffers are as large as the text: they go with it.
  simdjson::ondemand::parser parser;
  // The text is parsed in place, without a copy: for 1000 bytes the parser is told that 1064 may
  // be read. The text must therefore stay unchanged until this function returns.
  simdjson::padded_string_view padded(text.data(), text.size(), text.size() + kPadding);
  simdjson::ondemand::document document = take(parser.iterate(padded), "the list");
  if (take(document.type(), "the list") != json_type::array) throw json::DecodeError("the list is not a list");
  Array array = take(document.get_array(), "the list");
  std::vector<Dated> list;
  // The parser works forward as values are asked for, so a fault late in the text shows only after
  // earlier elements were read. The exception then discards the whole list; no partial one is
  // returned.
  forElements(array, "the list", [&](Value& element) { list.push_back(datedOf(element)); });
  // Past the list's end there is nothing to be at.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    // Reached by a text such as "[] []", whose first list is sound by itself.
    throw json::DecodeError("the list is followed by more text");
  }
  return list;
}

namespace {

// Keys go out in byte order, here and in the other writers, and nothing sorts them afterwards: a
// new field has to be put at its sorted place by hand ("standing" before "stays").
void writeFound(json::Writer& out, const ScanRecords::Found& found) {
  out.beginObject();
  if (found.actual) {
    out.key("actual");
    out.text(*found.actual);
  }
  if (found.copy) {
    out.key("copy");
    out.text(*found.copy);
  }
  out.key("link");
  writeLink(out, found.link);
  out.key("onlineOnly");
  out.boolean(found.onlineOnly);
  out.key("project");
  out.text(found.project.str());
  out.key("standing");
  out.text(standingWord(found.standing));
  if (found.stays) {
    out.key("stays");
    out.boolean(*found.stays);
  }
  out.endObject();
}

void writeFounds(json::Writer& out, const std::vector<ScanRecords::Found>& founds) {
  out.beginArray();
  for (const auto& found : founds) writeFound(out, found);
  out.endArray();
}

void writeKnown(json::Writer& out, const Others::Known& known) {
  out.beginObject();
  out.key("folders");
  writeTexts(out, known.folders);
  out.key("links");
  writeFounds(out, known.links);
  out.key("projects");
  out.integer(known.projects);
  if (known.searched) {
    out.key("searched");
    out.number(*known.searched);
  }
  out.key("unread");
  out.integer(known.unread);
  out.endObject();
}

void writeMessages(json::Writer& out, const Messages& messages) {
  // An object's keys stand in the byte order of their stored form.
  std::map<std::string, std::pair<const std::string*, const std::string*>> byStored;
  // The map is ordered by the escaped path, but key() gets the path as it is. The pointers refer
  // to entries of `messages`, which outlives this map, so no message is copied.
  for (const auto& [path, message] : messages) byStored.emplace(json::escapeText(path), std::pair(&path, &message));
  out.beginObject();
  for (const auto& [stored, entry] : byStored) {
    out.key(*entry.first);
    out.text(*entry.second);
  }
  out.endObject();
}

}  // namespace

void writeResult(json::Writer& out, const ScanRecords::Result& result) {
  out.beginObject();
  out.key("autoSaves");
  out.integer(result.autoSaves);
  out.key("links");
  writeFounds(out, result.links);
  out.key("nested");
  out.integer(result.nested);
  out.key("onlineOnly");
  writeTexts(out, result.onlineOnly);
  if (result.others) {
    out.key("others");
    writeKnown(out, *result.others);
  }
  out.key("outputs");
  out.integer(result.outputs);
  out.key("projects");
  writeTexts(out, result.projects);
  out.key("root");
  out.text(result.root);
  out.key("unread");
  writeMessages(out, result.unread);
  out.endObject();
}

// Takes the date and the result apart, so that a caller can write a fresh result without first
// copying it into a Dated.
void writeDated(json::Writer& out, Date checked, const ScanRecords::Result& result) {
  out.beginObject();
  out.key("checked");
  out.number(checked);
  out.key("scan");
  writeResult(out, result);
  out.endObject();
}

}  // namespace vantrel::ScanJson
