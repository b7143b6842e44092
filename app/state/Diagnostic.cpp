/*
 * Turns a check's report and a few facts about the machine into plain text, collected as lines and
 * joined at the end. The first part holds counts and fixed phrases: paths pass through
 * unreadKind() or whereWords(), which reduce them to a kind or a place. Full paths and error
 * messages are added after it, and only when the caller asks for names.
 */
#include "app/state/Diagnostic.h"

#include <sys/utsname.h>

#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/files/Cloud.h"
#include "core/files/Link.h"
#include "app/state/Wording.h"

namespace vantrel {
namespace {

// Limits the link lines written with names; links past it are only counted.
constexpr std::size_t kNamedLinks = 60;

std::string kernelWords() {
  // The numbers stay 0 where uname fails or the release has fewer parts: "6.1.0-18-amd64" gives
  // 6.1.0, and "6.1" gives 6.1.0 as well.
  utsname system{};
  int major = 0, minor = 0, patch = 0;
  if (::uname(&system) == 0) std::sscanf(system.release, "%d.%d.%d", &major, &minor, &patch);
#if defined(__x86_64__)
  const char* chip = "Intel chip";
#else
  const char* chip = "other chip";
#endif
  return "Linux " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + ", " + chip;
}

std::string lowerFirst(std::string text) {
  // The cast matters: std::tolower is undefined for a negative char, which a byte of UTF-8 text
  // can be.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string pathTail(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "." and the extension of a project kind, else "folders".
std::string unreadKind(const std::string& path) {
  static const std::set<std::string> kinds{"aep", "prproj", "ai", "psd", "psb", "c4d"};
  const std::string name = pathTail(path);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".psd" counts under "folders" while
  // "Shot.PSD" gives ".psd".
  if (dot == std::string::npos || dot == 0) return "folders";
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return kinds.contains(extension) ? "." + extension : "folders";
}

}  // namespace

DiagnosticFacts DiagnosticFacts::thisMachine(std::string version) {
  DiagnosticFacts facts;
  facts.version = std::move(version);
  facts.system = kernelWords();
  if (const char* home = std::getenv("HOME"); home != nullptr) facts.home = home;
  facts.localDrive = [](const DrivePath& drive) -> std::optional<bool> {
    for (const auto& mount : Mounts::table()) {
      // A root under /Volumes/ also matches by drive name alone, so "/Volumes/Media" finds a mount
      // named "Media" whatever its mount point.
      if (mount.point == drive.root || (drive.root.starts_with("/Volumes/") && mount.name == drive.name)) {
        return mount.isLocal;
      }
    }
    return std::nullopt;
  };
  return facts;
}

std::string whereWords(const std::string& path, const DiagnosticFacts& facts) {
  // The order of the tests decides the answer: the cloud test comes first, so a synced folder
  // inside the home folder is named by its service and not as "this Mac".
  if (const auto service = Cloud::service(path)) {
    static const std::set<std::string> named{"Dropbox", "Google Drive", "OneDrive", "iCloud Drive", "Box"};
    return named.contains(*service) ? *service : "a synced folder";
  }
  if (Link(path, Link::Use::media, Link::Entry::file).fromPC()) return "a Windows PC";
  if (const auto drive = Drives::split(path)) {
    // Facts without a localDrive function answer like a drive that is not mounted.
    const auto local = facts.localDrive ? facts.localDrive(*drive) : std::nullopt;
    if (!local) return "a drive that isn't connected";
    return *local ? "an external drive" : "a server";
  }
  if (!facts.home.empty() && path.starts_with(facts.home)) return "this Mac";
  // Reached only when the path is outside this user's home. "/Users/" is 7 characters long, so the
  // bare folder falls through to "this Mac" and "/Users/ann" gives "another Mac".
  if (path.starts_with("/Users/") && path.size() > 7) return "another Mac";
  return "this Mac";
}

std::string diagnostic(const Report* report, Naming naming, const DiagnosticFacts& facts) {
  std::vector<std::string> lines{"Vantrel " + facts.version, facts.system};
  if (report == nullptr) {
    lines.push_back("No folder checked yet.");
  } else {
    lines.push_back("");
    // The project count is grouped as the locale does it, such as 1,234 in English; the other
    // counts are plain digits.
    lines.push_back("Last check: " + QLocale().toString(static_cast<qlonglong>(report->projects)).toStdString() +
                    (report->projects == 1 ? " project" : " projects") + ", on " + whereWords(report->root, facts));
    for (const auto standing : Report::allStandings) {
      // Standings without files get no line.
      if (const auto count = report->files(standing); count > 0) {
        lines.push_back(std::to_string(count) + " " + lowerFirst(standingTitle(standing).toStdString()));
      }
    }
    // A report may come without a scan; the lines on unread items and links are then left out.
    const Scan::Result* scan = report->scan.get();
    if (scan != nullptr) {
      std::map<std::string, int> kinds;
      for (const auto& [path, message] : scan->unread) ++kinds[unreadKind(path)];
      std::vector<std::string> unread;
      for (const auto& [kind, count] : kinds) unread.push_back(std::to_string(count) + " not read: " + kind);
      // Sorted as text, count first, so "10 not read: .psd" comes before "2 not read: .ai".
      std::sort(unread.begin(), unread.end());
      lines.insert(lines.end(), unread.begin(), unread.end());
      // The set names each place once, however many links lead there.
      std::set<std::string> places;
      for (const auto& found : scan->links) {
        if (found.standing != Standing::inside) places.insert(whereWords(found.link.path, facts));
      }
      if (!places.empty()) {
        std::string joined;
        for (const auto& place : places) joined += (joined.empty() ? "" : ", ") + place;
        lines.push_back("Links go to: " + joined);
      }
    }
    if (naming == Naming::withNames) {
      lines.push_back("");
      lines.push_back(report->root);
      if (scan != nullptr) {
        std::vector<std::string> unread;
        for (const auto& [path, message] : scan->unread) unread.push_back("not read: " + path + " (" + message + ")");
        std::sort(unread.begin(), unread.end());
        lines.insert(lines.end(), unread.begin(), unread.end());
        std::size_t problems = 0;
        for (const auto& found : scan->links) {
          if (found.standing == Standing::inside || found.standing == Standing::elsewhere) continue;
          // Counts every problem but writes only the first 60: with 75, sixty lines are followed
          // by "and 15 more". The subtraction below is unsigned and relies on the test before it.
          if (++problems <= kNamedLinks) {
            lines.push_back(std::string(standingWord(found.standing)) + ": " + found.link.path + ", in " +
                            pathTail(found.project.str()));
          }
        }
        if (problems > kNamedLinks) lines.push_back("and " + std::to_string(problems - kNamedLinks) + " more");
      }
    }
  }
  // `lines` starts with the version and the system, so front() has an element even without a
  // report.
  std::string text = lines.front();
  for (std::size_t n = 1; n < lines.size(); ++n) text += "\n" + lines[n];
  return text;
}

}  // namespace vantrel
