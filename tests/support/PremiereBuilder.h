#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/Bytes.h"
#include "tests/support/Deflate.h"

namespace vantrel::testing {

// Writes small Premiere projects from a description, laid out as Premiere writes them:
// an XML declaration, the "PremiereData" root, media objects, video streams and any
// other text in the order they were added. Element texts are written exactly as given,
// so a test can put escaped or broken text in them (Premiere::escape gives the escaped
// form of a plain path).
class PremiereBuilder {
 public:
  static constexpr std::string_view kStillDuration = "10973491200000000";

  // A "<Media ObjectUID=...>" object.
  struct Media {
    // Child elements in order, as (name, text): "FilePath", "ActualMediaFilePath",
    // "RelativePath", "MediaFileHistory0", "Title", ...
    std::vector<std::pair<std::string, std::string>> elements = {};
    // Written first as <VideoStream ObjectRef="..."/> when present.
    std::optional<std::string> stream = std::nullopt;
    // Whether the object ends with "</Media>".
    bool closed = true;
  };

  // A "<VideoStream ObjectID=...>" object.
  struct Stream {
    std::string id = {};
    bool isStill = true;
    std::string duration = std::string(kStillDuration);
  };

  PremiereBuilder& media(Media media);
  // A media object for one file: its FilePath and ActualMediaFilePath (the path is
  // escaped here), with a RelativePath and a video stream reference when given.
  PremiereBuilder& clip(std::string_view path, std::string_view relative = {},
                        std::optional<std::string> stream = std::nullopt);
  PremiereBuilder& stream(Stream stream);
  // Any text, written where it stands among the objects.
  PremiereBuilder& raw(std::string text);
  // The root element's name; "PremiereData" unless changed.
  PremiereBuilder& root(std::string name);

  std::string xml() const;
  Bytes plain() const;
  // One gzip member, as Premiere saves projects, followed by `trailing`.
  Bytes gzip(const Bytes& trailing = {}) const;
  // A zlib stream (not gzip) of the same text.
  Bytes zlib() const;

 private:
  std::string root_ = "PremiereData";
  std::vector<std::string> parts_;
  int objects_ = 0;
};

}  // namespace vantrel::testing
