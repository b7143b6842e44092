#include "core/check/Scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "core/check/FolderWalk.h"
#include "core/check/InOrder.h"
#include "core/check/Resolver.h"
#include "core/check/Result.h"
#include "core/check/ScanMemo.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Drives.h"
#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/Lookup.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"
#include "core/platform/SystemCalls.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

// Whether a file found inside stays found when the folder alone is copied elsewhere (see
// Found::stays): asked of `there`, a resolver working through that move.
struct AnotherMac {
  Resolver& there;
  const Moves& own;  // the check's plan
};

// Found::stays of a link found inside at `actual`: false unless the resolver (working
// through the another-Mac plan) finds it inside again, at the same file.
std::optional<bool> staysElsewhere(const AnotherMac& mac, const Link& link, const std::string& actual,
                                   const Resolver::Project& project) {
  Resolver& there = mac.there;
  const Moves& away = there.plan();
  const auto again = there.resolve(link, project);
  if (again.standing != Standing::inside || !again.actual) return false;
  // Both compared where they are now; for an ordinary check the found path is that.
  const auto backNow = away.before(*again.actual);
  const auto actualNow = mac.own.before(actual);
  if (!backNow || !actualNow) return false;
  ScanMemo& memo = there.memo();
  const std::string a = memo.real(*backNow);
  const std::string b = memo.real(*actualNow);
  if (a != b || memo.exists(a) != memo.exists(b)) return false;
  return std::nullopt;
}

// Resolves the media links of one project into `out`, taking the links over; with `mac`
// (in a run), also gives each record found inside its another-Mac verdict.
void resolveInto(const Scan& scan, Resolver& resolver, std::vector<Link>&& links, const SharedText& project,
                 const Cancel& cancel, std::vector<Scan::Found>& out, const AnotherMac* mac = nullptr) {
  ScanMemo& memo = resolver.memo();
  const std::string& projectNow = project;
  const Resolver::Project place(scan.moves.carried(projectNow));
  // The another-Mac verdict also depends on where the project is now.
  std::string where = place.folder;
  where += '\0';
  if (place.path != projectNow) where += PathParts::of(projectNow).folder;
  where += '\0';
  where += place.kind ? static_cast<char>('a' + static_cast<int>(*place.kind)) : '-';
  const std::uint32_t placeNumber = memo.place(where);

  // Media links only, each path once: the first link of a path stands for the others.
  struct Asked {
    std::size_t hash;
    std::size_t index;
  };
  std::vector<Asked> asked;
  asked.reserve(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (links[i].use == Link::Use::media) asked.push_back({std::hash<std::string_view>()(links[i].path), i});
  }
  std::vector<bool> repeated(links.size());
  {
    auto sorted = asked;
    std::sort(sorted.begin(), sorted.end(),
              [](const Asked& a, const Asked& b) { return a.hash != b.hash ? a.hash < b.hash : a.index < b.index; });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      for (std::size_t j = i; j-- > 0 && sorted[j].hash == sorted[i].hash;) {
        if (!repeated[sorted[j].index] && links[sorted[j].index].path == links[sorted[i].index].path) {
          repeated[sorted[i].index] = true;
          break;
        }
      }
    }
  }

  std::optional<Resolver::Project> away;  // where the project would be on another Mac, once asked
  const auto question = [&](const Link& link, std::size_t hash) {
    return ScanMemo::QuestionView{placeNumber, link.path, link.isFolder, link.up.value_or(-1), link.tail.value_or(-1),
                                  hash};
  };
  out.reserve(out.size() + asked.size());  // a run has made room already; a project alone has not
  // Every look-up is started before the first is waited for: the answers of a long run
  // lie far apart in memory.
  for (const auto& [hash, index] : asked) {
    if (!repeated[index]) memo.answers.prefetch(question(links[index], hash));
  }
  for (const auto& [hash, index] : asked) {
    if (repeated[index]) continue;
    Link& link = links[index];
    ScanMemo::Answer& answer = memo.answers.get(question(link, hash), [&] {
      ScanMemo::Answer fresh{.resolved = resolver.resolve(link, place)};
      // The found path is kept once, in the form the records share.
      fresh.actual = std::move(fresh.resolved.actual);
      fresh.resolved.actual.reset();
      if (fresh.actual) {
        const auto now = scan.moves.before(*fresh.actual);
        fresh.onlineOnly = now && memo.onlineOnly(*now);
      } else {
        const auto same = scan.names->find(link.name(), scan.root, cancel);
        if (!same.empty()) fresh.copy = same.back();
      }
      // Every record of an answer gets the same verdict: asked here, by the thread that
      // makes the answer, rather than in a pass of its own after every project is read.
      if (mac && fresh.resolved.standing == Standing::inside) {
        if (!away) away.emplace(mac->there.plan().carried(projectNow));
        fresh.stays = staysElsewhere(*mac, link, *fresh.actual, *away);
      }
      return fresh;
    });
    Scan::Found& found = out.emplace_back(project, std::move(link), answer.resolved.standing, answer.actual,
                                          answer.copy, answer.onlineOnly);
    if (mac) found.stays = answer.stays;
  }
}

// The links of one project, or what reading it threw.
struct Read {
  std::vector<Link> links;
  std::exception_ptr error;
};

Read readProject(const std::string& path) {
  Read out;
  try {
    out.links = ProjectFile::links(path);
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

// One project read and resolved on a worker thread, for the run to take in walk order.
struct Done {
  std::exception_ptr error;    // what reading threw
  std::exception_ptr failure;  // what resolving threw: the run's own failure
  std::size_t read = 0;        // the links read
  std::int64_t outputs = 0;
  std::vector<Scan::Found> links;
};

std::int64_t outputsOf(const std::vector<Link>& links) {
  return std::count_if(links.begin(), links.end(), [](const Link& l) { return l.use == Link::Use::output; });
}

// Where a symbolic link points, resolved; for a broken link, where its text points.
std::string shortcutTarget(const std::string& link, bool targetExists) {
  if (targetExists) return canonicalPath(link);
  char text[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), text, sizeof text);
  if (length <= 0) return canonicalPath(link);
  std::string target(text, static_cast<std::size_t>(length));
  if (!target.starts_with('/')) target = joinPath(PathParts::of(link).folder, target);
  return canonicalPath(target);
}

}  // namespace

Scan::Scan(const std::string& folder, Moves moves_)
    : root(canonicalPath(folder)), names(std::make_shared<Names>()), moves(std::move(moves_)) {}

Scan::Result Scan::run(const Cancel& cancel) const { return run(Progress(), cancel); }

void Scan::remember(Sharing sharing) { memo_ = std::make_shared<ScanMemo>(sharing); }

Scan::Result Scan::run(const Progress& progress, const Cancel& cancel) const {
  Scan work = *this;
  Result result{.root = root};
  // Projects are read and resolved on other threads, a few ahead per thread, and taken
  // back in walk order: progress, results and a stop between projects are as in a check
  // one by one.
  const unsigned threads = readers == 0 ? Env::current().cores() : readers;
  work.memo_ = std::make_shared<ScanMemo>(threads > 1 ? Sharing::threads : Sharing::oneTask);
  Walked walked = work.walk(result, cancel);
  const auto count = static_cast<std::int64_t>(walked.projects.size());
  const bool parallel = threads > 1 && count > 1;
  Resolver resolver = work.resolverFor(cancel);
  // As on another Mac: the folder alone, copied to someone else's desktop, where nothing
  // else of this machine can be reached.
  Scan elsewhere = work;
  const std::string away = "/Users/someone-else/Desktop/" + PathParts::of(root).name;
  elsewhere.moves = Moves({{root, away}}, Moves::Arrival::alone);
  Resolver there = elsewhere.resolverFor(cancel);
  const AnotherMac mac{there, moves};

  const auto unread = [&](const std::string& path, const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const ReadError& thrown) {
      if (thrown.kind() == ReadError::Kind::onlineOnly) {
        result.onlineOnly.push_back(path);
      } else {
        result.unread[path] = thrown.description();
      }
    } catch (const std::exception& thrown) {
      result.unread[path] = thrown.what();
    }
  };
  // Room for the rest at this project's count of links, so that a large result is not
  // copied over and over as it grows.
  const auto makeRoom = [&](std::size_t links) {
    if (result.links.capacity() - result.links.size() >= links) return;
    const auto left = static_cast<std::size_t>(count) - result.projects.size() + 1;
    result.links.reserve(std::max(result.links.size() + left * links, 2 * result.links.capacity()));
  };
  const auto take = [&](const std::string& path, Read&& read) {
    if (read.error) return unread(path, read.error);
    result.projects.push_back(path);
    result.outputs += outputsOf(read.links);
    makeRoom(read.links.size());
    // One copy of the path for all the project's records.
    resolveInto(work, resolver, std::move(read.links), SharedText(path), cancel, result.links, &mac);
  };
  const auto takeDone = [&](const std::string& path, Done&& done) {
    if (done.failure) std::rethrow_exception(done.failure);
    if (done.error) return unread(path, done.error);
    result.projects.push_back(path);
    result.outputs += done.outputs;
    makeRoom(done.read);
    result.links.insert(result.links.end(), std::make_move_iterator(done.links.begin()),
                        std::make_move_iterator(done.links.end()));
  };

  // The caller is one of the threads: it runs jobs itself while the oldest is not done.
  std::optional<InOrder<Done>> pool;
  if (parallel) {
    pool.emplace(threads - 1, [&](const std::string& path) {
      Done done;
      try {
        Read read = readProject(path);
        if (read.error) {
          done.error = std::move(read.error);
          return done;
        }
        done.read = read.links.size();
        done.outputs = outputsOf(read.links);
        Resolver own = work.resolverFor(cancel);
        Resolver ownThere = elsewhere.resolverFor(cancel);
        const AnotherMac ownMac{ownThere, moves};
        resolveInto(work, own, std::move(read.links), SharedText(path), cancel, done.links, &ownMac);
      } catch (...) {
        done.failure = std::current_exception();
      }
      return done;
    });
  }
  // Enough projects ahead that one slow project at the front does not leave the other
  // threads idle while it is waited for (two each did: the threads spent half the run
  // waiting), few enough that a stop is soon felt and little is held.
  const std::int64_t ahead = 8 * static_cast<std::int64_t>(threads);
  std::int64_t started = 0;
  std::int64_t taken = 0;
  const auto takeNext = [&] { takeDone(walked.projects[static_cast<std::size_t>(taken++)], pool->take()); };
  for (std::int64_t index = 0; index < count; ++index) {
    if (cancel.stop_requested()) break;
    const std::string& path = walked.projects[static_cast<std::size_t>(index)];
    if (progress) progress(PathParts::of(path).name, index, count);
    if (!pool) {
      take(path, readProject(path));
      continue;
    }
    pool->start(path);
    ++started;
    while (started - taken >= ahead) takeNext();
  }
  while (taken < started) takeNext();
  pool.reset();

  // The another-Mac verdicts came with the answers. A stopped check has none, as when it
  // stops before asking them.
  if (cancel.stop_requested()) {
    for (auto& found : result.links) found.stays.reset();
  }

  // What the run learnt of the disk is a large heap of small pieces by now: the threads
  // free it together rather than leave it to the caller's one.
  if (parallel) spread(threads, threads, 1, [&work, threads](std::size_t part) { work.memo_->release(part, threads); });

  // A stopped run may have walked part of the folder: its names answer for nothing later.
  if (!cancel.stop_requested()) result.learnt.names = work.names;
  if (!Lookup::exists(root)) walked.messages[root] = "This folder went away during the check.";
  for (auto& [path, message] : walked.messages) result.unread.emplace(path, std::move(message));
  return result;
}

Scan::Walked Scan::walk(Result& result, const Cancel& cancel) const {
  Walked out;
  if (cancel.stop_requested()) return out;
  const std::size_t below = root == "/" ? 1 : root.size() + 1;
  FolderWalk::run(
      root,
      [&](const FolderWalk::Item& item) {
        names->add(item.path, root);
        const std::string extension = lowerExtension(item.name);
        const bool projectType = ProjectFile::isType(extension);
        bool plain = item.kind != FolderWalk::Kind::link;
        if (!plain) {
          struct stat target {};
          const bool exists = SystemCalls::stat(item.path.c_str(), &target) == 0;
          const int error = exists ? 0 : errno;
          char ignored[1];
          if (!exists && ::readlink(item.path.c_str(), ignored, sizeof ignored) < 0) {
            plain = true;  // not readable as a link after all
          } else {
            // A run's resolver looks at the links that projects make to it: it need not
            // look again.
            if (memo_) {
              memo_->learn(item.path,
                           {.spelling = item.path, .link = true, .found = exists, .target = target, .error = error});
            }
            if ((exists && S_ISDIR(target.st_mode)) || projectType) {
              const std::string goes = shortcutTarget(item.path, exists);
              if (!isInsideBytewise(goes, root)) {
                out.messages[item.path] =
                    std::string("This is a shortcut to a ") + (projectType ? "project" : "folder") + " somewhere else.";
              }
            }
          }
        }
        if (plain && projectType && item.kind != FolderWalk::Kind::folder) {
          const std::string_view inFolder = std::string_view(item.path).substr(below);
          if (inFolder.find("Auto-Save") != std::string_view::npos) {
            ++result.autoSaves;
          } else if (inFolder.find("(Footage)/") != std::string_view::npos &&
                     (ProjectFile::kindOf(extension) == ProjectFile::Kind::afterEffects ||
                      ProjectFile::kindOf(extension) == ProjectFile::Kind::premiere)) {
            ++result.nested;
          } else {
            out.projects.push_back(item.path);
          }
        }
        return !cancel.stop_requested();
      },
      [&](const std::string& path, int error) {
        out.messages[path] = fileError(error, "read the folder", path).what();
      },
      Mounts::table());
  return out;
}

std::vector<Scan::Found> Scan::resolveAll(const std::vector<Link>& links, const std::string& project,
                                          const Cancel& cancel) const {
  Resolver resolver = resolverFor(cancel);
  std::vector<Found> out;
  resolveInto(*this, resolver, std::vector<Link>(links), SharedText(project), cancel, out);
  return out;
}

Scan::Resolved Scan::resolve(const Link& link, const std::string& project, const Cancel& cancel) const {
  return resolverFor(cancel).resolve(link, Resolver::Project(project));
}

std::optional<std::string> Scan::udimTile(const std::string& candidate) const {
  return resolverFor({}).tile(candidate);
}

bool Scan::exists(const std::string& path, const Link& link) const { return resolverFor({}).present(path, link); }

std::vector<std::string> Scan::sameNamed(const Link& link, const std::string& project, const Cancel& cancel) const {
  return resolverFor(cancel).sameNamed(link, Resolver::Project(project));
}

std::vector<std::string> Scan::sameNamed(const std::string& name, const std::string& folder,
                                         const Cancel& cancel) const {
  return resolverFor(cancel).sameNamed(name, folder);
}

Resolver Scan::resolverFor(const Cancel& cancel) const { return Resolver(root, *names, moves, memo_, cancel); }

std::vector<std::string> Scan::candidates(const Link& link, const std::string& project) {
  return Resolver::candidates(link, Resolver::Project(project));
}

std::vector<Scan::Variant> Scan::volumeVariants(const std::string& path) {
  if (!Drives::split(path, {})) return {};
  return Resolver::variants(path, Mounts::table());
}

Scan::Found Scan::Found::fromJson(const json::Json& in) {
  const std::string word = json::requireString(in, "standing");
  // A word this version does not know (written by a newer one, say) reads as missing;
  // the rest of the record, and the stored result around it, stay readable.
  const Standing standing = recordStanding(word).value_or(Standing::missing);
  return Found{.project = json::requireString(in, "project"),
               .link = linkFromJson(json::field(in, "link")),
               .standing = standing,
               .actual = json::optionalString(in, "actual"),
               .copy = json::optionalString(in, "copy"),
               .onlineOnly = json::requireBool(in, "onlineOnly"),
               .stays = json::optionalBool(in, "stays")};
}

void to_json(json::Json& out, const Scan::Found& found) {
  out = json::Json::object();
  out["project"] = found.project.str();
  out["link"] = found.link;
  out["standing"] = standingWord(found.standing);
  if (found.actual) out["actual"] = *found.actual;
  if (found.copy) out["copy"] = *found.copy;
  out["onlineOnly"] = found.onlineOnly;
  if (found.stays) out["stays"] = *found.stays;
}

}  // namespace vantrel
