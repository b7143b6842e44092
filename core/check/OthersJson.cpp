/*
 * Reads and writes the index as JSON text without building a DOM, and carries out the locked load,
 * edit and write of its store. Reading makes two passes: the first checks the outer shape and
 * notes where each project's text lies, the second decodes the projects in parallel and then puts
 * them into the index in a fixed order. Writing sorts the projects by bytes so that the text does
 * not depend on the order of the map in memory. A load turns text that cannot be decoded into an
 * empty index marked as such, and a change relies on that mark to move the damaged store aside
 * before writing.
 */
#include "core/check/OthersJson.h"

#include <simdjson.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/check/StoredJson.h"
#include "core/files/StoreAside.h"
#include "core/files/Stores.h"
#include "core/platform/Env.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Spread.h"

namespace vantrel::OthersJson {

using namespace StoredJson;  // NOLINT(google-build-using-namespace): the readers of every store

namespace {

// simdjson may read past the end of the text by up to its own padding, so the spare bytes kept
// behind each text must cover that. A library with a larger padding stops the build here.
static_assert(kPadding >= simdjson::SIMDJSON_PADDING);

// Treats an explicit null like a key that is not there.
std::optional<std::string> optionalTextOf(Value& value, std::string_view key) {
  if (isNull(value, key)) return std::nullopt;
  return textOf(value, key);
}

std::vector<Link> indexLinksOf(Value& value, std::string_view key) {
  Array array = arrayOf(value, key);
  std::vector<Link> links;
  // Each link is decoded inside the callback, because an on-demand value can be read only while
  // the parser stands at it.
  forElements(array, key, [&](Value& element) { links.push_back(linkOf(element)); });
  return links;
}

// Members come in the order of the text, so presence is recorded on the way and checked at the
// end. The number given to met is the position of the name in the list given to check. Keys
// without a branch here are ignored, and are lost when the store is next written.
Others::Folder indexFolderOf(Value& value) {
  if (typeOf(value, "folders") != json_type::object) throw json::DecodeError("a folder is not an object");
  Object object = take(value.get_object(), "folders");
  // The empty path is a placeholder: the check for "path" throws if no member replaced it.
  Others::Folder folder{std::string()};
  Required required;
  forMembers(object, "folders", [&](std::string_view key, Value& member) {
    if (key == "path") {
      folder.path = textOf(member, key);
      required.met(0);
    } else if (key == "searched") {
      folder.searched = isNull(member, key) ? std::nullopt : std::optional<double>(numberOf(member, key));
    } else if (key == "volume") {
      folder.volume = optionalTextOf(member, key);
    }
  });
  required.check({"path"});
  return folder;
}

Others::Project::Twin twinOf(Value& value) {
  Object object = objectOf(value, "twins");
  Others::Project::Twin twin;
  Required required;
  forMembers(object, "twins", [&](std::string_view key, Value& member) {
    if (key == "links") {
      twin.links = indexLinksOf(member, key);
      required.met(0);
    } else if (key == "why") {
      twin.why = optionalTextOf(member, key);
    } else if (key == "via") {
      twin.via = isNull(member, key) ? std::nullopt : std::optional<std::vector<std::string>>(textsOf(member, key));
    }
  });
  required.check({"links"});
  return twin;
}

// The numbers given to met follow the list at the end: size 0, saved 1, links 2, via 3. A new
// required key needs a number of its own and the matching place in that list.
Others::Project projectOf(Object& object) {
  Others::Project project;
  Required required;
  forMembers(object, "projects", [&](std::string_view key, Value& member) {
    if (key == "size") {
      project.size = intOf(member, key);
      required.met(0);
    } else if (key == "saved") {
      project.saved = numberOf(member, key);
      required.met(1);
    } else if (key == "links") {
      project.links = indexLinksOf(member, key);
      required.met(2);
    } else if (key == "why") {
      project.why = optionalTextOf(member, key);
    } else if (key == "via") {
      project.via = textsOf(member, key);
      required.met(3);
    } else if (key == "volume") {
      project.volume = optionalTextOf(member, key);
    } else if (key == "twins") {
      if (isNull(member, key)) {
        // A key may occur twice in one object and the last one counts, so a null has to undo twins
        // read earlier. The return leaves only this member's callback.
        project.twins.reset();
        return;
      }
      Object twins = objectOf(member, key);
      std::map<std::string, Others::Project::Twin> byVolume;
      forMembers(twins, key, [&](std::string_view volume, Value& twin) {
        byVolume.insert_or_assign(storedText(volume), twinOf(twin));
      });
      project.twins = std::move(byVolume);
    }
  });
  required.check({"size", "saved", "links", "via"});
  return project;
}

// The writers below give each object's keys in byte order, as the DOM does.

void writeIndexLinks(json::Writer& out, const std::vector<Link>& links) {
  out.beginArray();
  for (const auto& link : links) writeLink(out, link);
  out.endArray();
}

void writeIndexFolder(json::Writer& out, const Others::Folder& folder) {
  out.beginObject();
  out.key("path");
  out.text(folder.path);
  if (folder.searched) {
    out.key("searched");
    out.number(*folder.searched);
  }
  if (folder.volume) {
    out.key("volume");
    out.text(*folder.volume);
  }
  out.endObject();
}

void writeIndexTwin(json::Writer& out, const Others::Project::Twin& twin) {
  out.beginObject();
  out.key("links");
  writeIndexLinks(out, twin.links);
  if (twin.via) {
    out.key("via");
    writeTexts(out, *twin.via);
  }
  if (twin.why) {
    out.key("why");
    out.text(*twin.why);
  }
  out.endObject();
}

// The order of these blocks is part of the format: "via" comes before "volume" because i sorts
// before o. A new key has to be put in at its sorted place.
void writeIndexProject(json::Writer& out, const Others::Project& project) {
  out.beginObject();
  out.key("links");
  writeIndexLinks(out, project.links);
  out.key("saved");
  out.number(project.saved);
  out.key("size");
  out.integer(project.size);
  if (project.twins) {
    out.key("twins");
    out.beginObject();
    for (const auto& [volume, twin] : *project.twins) {  // a map of bytes: in byte order
      out.key(volume);
      writeIndexTwin(out, twin);
    }
    out.endObject();
  }
  out.key("via");
  writeTexts(out, project.via);
  if (project.volume) {
    out.key("volume");
    out.text(*project.volume);
  }
  if (project.why) {
    out.key("why");
    out.text(*project.why);
  }
  out.endObject();
}

}  // namespace

void write(json::Writer& out, const Others& index) {
  out.beginObject();
  out.key("folders");
  out.beginArray();
  for (const auto& folder : index.folders) writeIndexFolder(out, folder);
  out.endArray();
  out.key("projects");
  // The index keeps its paths in NFC scalar order; the store's are in byte order.
  std::vector<const Others::Projects::value_type*> entries;
  entries.reserve(index.projects.size());
  for (const auto& entry : index.projects) entries.push_back(&entry);
  // The two orders differ for decomposed names: e with a combining accent starts with byte 65 hex
  // and sorts before f here, but composes to U+00E9 and follows f in the map. Sorting pointers
  // avoids copying the projects.
  std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  out.beginObject();
  for (const auto* entry : entries) {
    out.key(entry->first);
    writeIndexProject(out, entry->second);
  }
  out.endObject();
  out.endObject();
}

// The caller must provide kPadding readable bytes behind the text, and the text must stay in place
// until this returns, since the project texts are views into it.
Others read(std::string_view text) {
  // The parser's buffers are as large as the text: they go with it.
  simdjson::ondemand::parser parser;
  simdjson::padded_string_view padded(text.data(), text.size(), text.size() + kPadding);
  simdjson::ondemand::document document = take(parser.iterate(padded), "the index");
  if (take(document.type(), "the index") != json_type::object) throw json::DecodeError("the index is not an object");
  Object object = take(document.get_object(), "the index");
  Others index;
  // Each project's own text, in the order of the text: the projects are read from them
  // side by side on the operation's threads once the whole text is known to be an index.
  std::vector<std::pair<std::string, std::string_view>> texts;
  Required required;
  forMembers(object, "the index", [&](std::string_view key, Value& member) {
    if (key == "folders") {
      Array folders = arrayOf(member, key);
      // A repeated key starts afresh, so the last list counts instead of being added to the
      // earlier one. The same goes for the projects below.
      index.folders.clear();
      forElements(folders, key, [&](Value& folder) { index.folders.push_back(indexFolderOf(folder)); });
      required.met(0);
    } else if (key == "projects") {
      Object projects = objectOf(member, key);
      texts.clear();
      forMembers(projects, key, [&](std::string_view path, Value& project) {
        if (typeOf(project, key) != json_type::object) throw json::DecodeError("a project is not an object");
        Object fields = take(project.get_object(), key);
        // Steps over the project and keeps a view of its raw text. Its fields are decoded in the
        // second pass, so a missing or mistyped one throws there.
        texts.emplace_back(storedText(path), take(fields.raw_json(), key));
      });
      required.met(1);
    }
  });
  required.check({"folders", "projects"});
  // Past the index's end there is nothing to be at.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    throw json::DecodeError("the index is followed by more text");
  }

  // Sized beforehand so that each task writes its own slot, which needs no lock and keeps the
  // results in the order of the text.
  std::vector<Others::Project> read(texts.size());
  const char* const end = text.data() + text.size() + kPadding;
  spread(texts.size(), Env::current().cores(), 16, [&](std::size_t at) {
    const std::string_view project = texts[at].second;
    // Sized to the one project; what follows it in the text is its padding.
    simdjson::ondemand::parser own;
    // The capacity runs to the end of the padding. In a text of 1000 bytes, a project of 50 bytes
    // at offset 900 gets 100 + kPadding, and even one that ends at the last byte has kPadding
    // behind it.
    simdjson::padded_string_view its(project.data(), project.size(), static_cast<std::size_t>(end - project.data()));
    simdjson::ondemand::document alone = take(own.iterate(its), "projects");
    Object fields = take(alone.get_object(), "projects");
    read[at] = projectOf(fields);
  });

  // Paths in the byte order of their texts, as a DOM keeps an object's keys: of two
  // spellings of one path, the value of the later and the spelling of the earlier.
  std::map<std::string, Others::Project> byBytes;
  for (std::size_t at = 0; at < texts.size(); ++at) {
    byBytes.insert_or_assign(std::move(texts[at].first), std::move(read[at]));
  }
  while (!byBytes.empty()) {
    // Taking the node out makes its key movable, which it is not inside the map, so paths and
    // projects move into the index without a copy.
    auto node = byBytes.extract(byBytes.begin());
    index.projects.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
  }
  return index;
}

}  // namespace vantrel::OthersJson

namespace vantrel {
namespace {

// A store that is simply missing is not damaged: there is nothing to set aside.
bool indexStoreDamaged(const Others::Stored& stored) {
  return stored.found == stores::Found::undecodable || stored.found == stores::Found::unreadable;
}

}  // namespace

// The store's readers and its writer live beside the reader and writer of its text.

namespace OthersJson {

Others change(const std::string& store, const Others::Edit& edit, const Cancel& cancel,
              const std::function<void()>& written) {
  return withLock(
      store,
      [&] {
        // Loaded inside the lock, so that the edit applies to what the last writer left and no
        // change made in between is lost.
        Others::Stored stored = load(store).stored;
        // Runs before the disk is touched: if the edit throws, the store is neither set aside nor
        // written.
        edit(stored.index);
        // The folder list is the user's own work: a store that cannot be read is kept
        // beside it, never overwritten.
        if (indexStoreDamaged(stored)) stores::setAside(store);
        SafeFiles::storeWritten(store, [&](const SafeFiles::Put& put) {
          json::Writer out([&](std::string_view piece) {
            put({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
          });
          write(out, stored.index);
          out.finish();
        });
        // Called after the store is written and while the lock is still held. The test is needed
        // because Others::change passes an empty function, and calling one throws.
        if (written) written();
        // A member of a local is not moved implicitly, so without std::move the whole index would
        // be copied.
        return std::move(stored.index);
      },
      cancel);
}

Loaded load(const std::string& store) {
  // Asks for the spare bytes that read requires behind the text. The bytes need to live only until
  // read returns, as the index owns its strings.
  const auto reading = stores::readStorePadded(store, kPadding);
  if (reading.found == stores::Found::nothing) return {};
  if (reading.found != stores::Found::read) return {{Others{}, reading.found}};
  try {
    const std::string_view text(reinterpret_cast<const char*>(reading.bytes.data()), reading.bytes.size());
    return {{read(text), stores::Found::read}, reading.status};
  } catch (const json::DecodeError&) {
    return {{Others{}, stores::Found::undecodable}, reading.status};
  }
}

}  // namespace OthersJson

Others Others::change(const std::string& store, const Edit& edit, const Cancel& cancel) {
  return OthersJson::change(store, edit, cancel, {});
}

// Drops the finding, so a caller that must tell a missing store from a damaged one uses load
// instead.
Others Others::from(const std::string& store) { return load(store).index; }

Others::Stored Others::load(const std::string& store) { return OthersJson::load(store).stored; }

}  // namespace vantrel
