/*
 * Writes and parses a small line-based project format and registers it with ProjectFile. bytes()
 * and links() mirror each other, and the two registered callbacks build on them: one counts and
 * parses, the other parses, maps the paths and writes the text anew. StandInFormats installs the
 * callbacks when built and withdraws them when destroyed, whoever installed them last, so two
 * objects must not overlap.
 */
#include "tests/support/TextProject.h"

#include <atomic>
#include <charconv>
#include <string_view>

#include "core/files/ReadError.h"

namespace vantrel::testing {
namespace {

constexpr std::string_view kFirstLine = "vantrel test project";

// Atomic, so that reads on several threads are all counted. It is never reset, so a test has to
// compare the values before and after.
std::atomic<std::int64_t> readCount{0};

std::vector<Link> countedLinks(ByteView bytes) {
  // Counted before parsing, so a damaged project counts as well. Relinking calls
  // TextProject::links directly and leaves the count alone.
  ++readCount;
  return TextProject::links(bytes);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is stored too: n separators give n + 1
  // pieces, empty ones included, and an empty text gives one empty piece. The pieces are views
  // into `text`, which must outlive them.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == separator) {
      out.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return out;
}

[[noreturn]] void damaged() { throw ReadError::unreadable("This project is damaged."); }

std::optional<int> number(std::string_view field) {
  if (field == "-") return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The number must fill the whole field: "12x" stops at the x and an empty field has no digits,
  // so both are damaged. "-3" is a number; only a lone "-" means none.
  if (error != std::errc() || end != field.data() + field.size()) damaged();
  return value;
}

std::string field(const std::optional<int>& value) { return value ? std::to_string(*value) : "-"; }

Bytes relinked(ByteView bytes, const std::string&, const PathMap& map) {
  std::vector<Link> links = TextProject::links(bytes);
  for (auto& link : links) {
    // A path the map has no answer for stays as it is.
    if (auto to = map(link.path)) link.path = *to;
  }
  const std::string text = TextProject::bytes(links);
  return Bytes(text.begin(), text.end());
}

}  // namespace

namespace TextProject {

std::string bytes(const std::vector<Link>& links) {
  std::string out(kFirstLine);
  out += '\n';
  for (const auto& link : links) {
    out += word(link.use);
    out += '\t';
    out += link.isFolder ? "folder" : "file";
    out += '\t' + field(link.up) + '\t' + field(link.tail) + '\t' + link.path + '\n';
  }
  return out;
}

std::vector<Link> links(ByteView bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto lines = split(text, '\n');
  if (lines.empty() || lines.front() != kFirstLine) damaged();
  std::vector<Link> out;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The line break after the last link leaves an empty piece at the end.
    if (lines[i].empty()) continue;
    const auto fields = split(lines[i], '\t');
    // The count is exact, so a tab inside a path makes a sixth field and the project reads as
    // damaged.
    if (fields.size() != 5 || (fields[0] != "media" && fields[0] != "output") ||
        (fields[1] != "file" && fields[1] != "folder")) {
      damaged();
    }
    out.emplace_back(std::string(fields[4]), fields[0] == "media" ? Link::Use::media : Link::Use::output,
                     fields[1] == "folder" ? Link::Entry::folder : Link::Entry::file, number(fields[2]),
                     number(fields[3]));
  }
  return out;
}

}  // namespace TextProject

Link media(std::string path, std::optional<int> up, std::optional<int> tail) {
  return Link(std::move(path), Link::Use::media, Link::Entry::file, up, tail);
}

Link mediaFolder(std::string path) { return Link(std::move(path), Link::Use::media, Link::Entry::folder); }

StandInFormats::StandInFormats(const std::vector<std::string>& extensions) : extensions_(extensions) {
  // Goes over the member copy, not the argument, so the characters behind c_str() last as long as
  // this object.
  for (const auto& extension : extensions_) {
    formats_.push_back({extension.c_str(), &countedLinks, &relinked});
  }
  ProjectFile::replaceFormatsForTesting(&formats_);
}

StandInFormats::~StandInFormats() { ProjectFile::replaceFormatsForTesting(nullptr); }

std::int64_t StandInFormats::reads() { return readCount.load(); }

}  // namespace vantrel::testing
