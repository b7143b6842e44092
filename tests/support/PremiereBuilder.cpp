#include "tests/support/PremiereBuilder.h"

#include <cstdio>

#include "core/formats/Premiere.h"

namespace vantrel::testing {
namespace {

std::string objectUid(int number) {
  char uid[40];
  std::snprintf(uid, sizeof uid, "6f1c2a4e-93b0-4d7a-8c5e-%012d", number);
  return uid;
}

}  // namespace

PremiereBuilder& PremiereBuilder::media(Media media) {
  std::string xml = "\t<Media ObjectUID=\"" + objectUid(++objects_) +
                    "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"30\">\n";
  if (media.stream) xml += "\t\t<VideoStream ObjectRef=\"" + *media.stream + "\"/>\n";
  for (const auto& [name, text] : media.elements) {
    xml += "\t\t<" + name + ">" + text + "</" + name + ">\n";
  }
  xml += "\t\t<ImplementationID>1fa18bfa-255c-44b1-ad73-56bcd99fceaf</ImplementationID>\n";
  if (media.closed) xml += "\t</Media>\n";
  parts_.push_back(std::move(xml));
  return *this;
}

PremiereBuilder& PremiereBuilder::clip(std::string_view path, std::string_view relative,
                                       std::optional<std::string> stream) {
  Media clip;
  clip.stream = std::move(stream);
  if (!relative.empty()) clip.elements.emplace_back("RelativePath", Premiere::escape(relative));
  clip.elements.emplace_back("FilePath", Premiere::escape(path));
  clip.elements.emplace_back("ActualMediaFilePath", Premiere::escape(path));
  const auto slash = path.rfind('/');
  clip.elements.emplace_back("Title", Premiere::escape(path.substr(slash == std::string_view::npos ? 0 : slash + 1)));
  return media(std::move(clip));
}

PremiereBuilder& PremiereBuilder::stream(Stream stream) {
  std::string xml = "\t<VideoStream ObjectID=\"" + stream.id +
                    "\" ClassID=\"19bcc4c1-a2bd-4c1f-9f4b-8f2a8b8b2c38\" Version=\"11\">\n";
  xml += std::string("\t\t<IsStill>") + (stream.isStill ? "true" : "false") + "</IsStill>\n";
  xml += "\t\t<Duration>" + stream.duration + "</Duration>\n";
  xml += "\t\t<FrameRect>0,0,1920,1080</FrameRect>\n\t</VideoStream>\n";
  parts_.push_back(std::move(xml));
  return *this;
}

PremiereBuilder& PremiereBuilder::raw(std::string text) {
  parts_.push_back(std::move(text));
  return *this;
}

PremiereBuilder& PremiereBuilder::root(std::string name) {
  root_ = std::move(name);
  return *this;
}

std::string PremiereBuilder::xml() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<" + root_ + " Version=\"3\">\n";
  xml += "\t<Project ObjectRef=\"1\"/>\n";
  for (const auto& part : parts_) xml += part;
  xml += "</" + root_ + ">\n";
  return xml;
}

Bytes PremiereBuilder::plain() const {
  const std::string text = xml();
  return Bytes(text.begin(), text.end());
}

Bytes PremiereBuilder::gzip(const Bytes& trailing) const {
  Bytes out = gzipText(xml());
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

Bytes PremiereBuilder::zlib() const { return zlibCompressed(xml()); }

}  // namespace vantrel::testing
