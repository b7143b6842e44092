#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/formats/illustrator/IllustratorBook.h"
#include "core/platform/Bytes.h"

// The writer of relinked Illustrator documents: the whole PDF written again around new
// private-data streams, with the XMP file references and the document-files lists of the
// PostScript headers brought into line.
namespace vantrel::Illustrator {

// The new paths of one relink.
class Renames {
 public:
  // Records the new path of `from`; texts compare as canonically equivalent. An entry
  // that exists stays.
  void add(const std::string& from, const std::string& to);
  const std::string* find(std::string_view from) const;
  bool empty() const { return collected_.empty(); }

  // Both sides of every entry folded with asciiOnly; when two fold to the same key, the
  // one recorded first stays.
  const std::map<std::string, std::string>& folded() const { return folded_; }

 private:
  std::map<std::string, std::string> collected_;  // keyed by the NFC form of the old path
  std::map<std::string, std::string> folded_;
};

// Rewrites the entries of the first "%%DocumentFiles:" list (its own line and the "%%+"
// lines right after it) that the folded map knows; every other byte stays.
Bytes documentFiles(ByteView bytes, const std::map<std::string, std::string>& folded);

// Rewrites the XMP file references (<stRef:filePath> elements and stRef:filePath
// attributes) whose unescaped path has a new one. Bytes that are not UTF-8 stay as they are.
Bytes xmpPaths(ByteView bytes, const Renames& renames);

// An XMP packet goes through xmpPaths, a PostScript header through documentFiles;
// any other stream data stays.
Bytes rewriteStream(ByteView data, const Renames& renames);

// The whole new document: the old header and live objects in their order (the old private
// streams left out, the holder and the qualifying streams rewritten), the new private
// data in 64 KiB streams, one new cross-reference table and the trailer. `compression`
// is how the new private data is stored: plain or zlib (a rewrite never writes
// Zstandard). Throws ReadError::unreadable.
Bytes rewrite(const Bytes& privateData, Compression compression, const Book& book, const Renames& renames);

}  // namespace vantrel::Illustrator
