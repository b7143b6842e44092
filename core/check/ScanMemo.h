#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/check/OnceMap.h"
#include "core/check/ScanRecords.h"
#include "core/platform/Mounts.h"

namespace vantrel {

// What one check has learnt of the disk: the status, canonical form and readability of
// each path it looked at, folder listings and the mount table. A check asks about the
// same files and folders again and again (every project links the same footage, and the
// another-Mac pass asks once more); this keeps it to one look each. Made for one run or
// one call and dropped after it, so it never answers from an older state of the disk
// than that run. Made for one task, or for threads that ask at once (each answer is then
// still made once: the first to ask makes it while the others wait for it). Answers by
// reference stay valid for the memo's life.
class ScanMemo {
 public:
  explicit ScanMemo(Sharing sharing = Sharing::oneTask);

  struct Status {
    std::optional<std::string> spelling;  // the spelling under which the item exists
    bool link = false;                    // the item itself is a symbolic link
    bool found = false;                   // something is there, following links
    struct stat target {};                // its status, following links, when found
    int error = 0;                        // the errno of stat (following links) otherwise
  };

  const Status& status(const std::string& path);
  // Takes the status of `path` as another look saw it, unless one is known already.
  void learn(const std::string& path, Status&& status) { status_.offer(path, std::move(status)); }
  bool exists(const std::string& path) { return status(path).found; }
  bool isFolder(const std::string& path);
  // Whether this process may read the item, as access(2) would answer for reading,
  // decided from the item's status without asking the system again.
  bool readable(const std::string& path);
  // canonicalPath, from the canonical forms of the folders above.
  const std::string& real(const std::string& path);
  // True when some entry's name does not begin with "."; a folder that cannot be listed
  // counts as one entry named "?".
  bool hasEntries(const std::string& folder);
  // Entry names sorted in byte order; nothing when the folder cannot be listed.
  const std::optional<std::vector<std::string>>& listing(const std::string& folder);
  bool onlineOnly(const std::string& path);
  const std::vector<Mount>& mounts();

  // Whole resolutions of the run's own scan (through its plan). A resolution depends,
  // besides the disk, on where the project is and will be (its folder and kind: a
  // "place", numbered by place()) and on the link's path and relative location. The
  // same footage linked from many projects of one folder is resolved once.
  // A question asked without copying the path.
  struct QuestionView {
    std::uint32_t place;
    std::string_view path;
    bool folder;
    int up;  // -1 for none
    int tail;
    std::size_t hash;  // the path's: std::hash<std::string_view>
  };
  struct Question {
    explicit Question(const QuestionView& q)
        : place(q.place), path(q.path), folder(q.folder), up(q.up), tail(q.tail), hash(q.hash) {}
    std::uint32_t place;
    std::string path;
    bool folder;
    int up;
    int tail;
    std::size_t hash;
  };
  struct QuestionHash {
    using is_transparent = void;
    template <typename Asked>
    std::size_t operator()(const Asked& q) const {
      using HashedFields = std::tuple<std::size_t, std::uint32_t, bool, int, int>;
      return absl::Hash<HashedFields>()({q.hash, q.place, q.folder, q.up, q.tail});
    }
  };
  struct QuestionEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return a.hash == b.hash && a.place == b.place && a.folder == b.folder && a.up == b.up && a.tail == b.tail &&
             a.path == b.path;
    }
  };
  struct Answer {
    ScanRecords::Resolved resolved;
    // Where the file was found, as every record of the answer holds it; a run moves it
    // here out of resolved.actual.
    SharedText actual{};
    SharedText copy{};
    bool onlineOnly = false;
    // The another-Mac answer (Found::stays) of an answer found inside, asked by a run.
    std::optional<bool> stays{};
  };
  // The answers by question. A run looks up every link of every project here, and the
  // answers lie scattered in memory: for one task, `prefetch` lets the caller start the
  // look-ups of a whole project before it waits for the first.
  class Answers {
   public:
    explicit Answers(Sharing sharing = Sharing::oneTask) : byQuestion_(sharing) {}
    void prefetch(const QuestionView& question) const { byQuestion_.prefetch(question); }
    // The answer to `question`, made by `make()` when nobody has made it yet.
    template <typename Make>
    Answer& get(const QuestionView& question, Make&& make) {
      return byQuestion_.get(question, std::forward<Make>(make));
    }
    Answer* find(const QuestionView& question) { return byQuestion_.ready(question); }
    // For a question not yet answered.
    Answer& add(const QuestionView& question, Answer&& answer) {
      return get(question, [&] { return std::move(answer); });
    }
    std::size_t size() const { return byQuestion_.size(); }
    void release(std::size_t part, std::size_t parts) { byQuestion_.release(part, parts); }

   private:
    OnceMap<Question, Answer, QuestionHash, QuestionEqual> byQuestion_;
  };
  Answers answers;  // by the sharing of the memo
  std::uint32_t place(const std::string& key);

  // Frees one of `parts` shares of what the memo learnt: the threads of a run free a large
  // memo together at its end. Only once no thread asks the memo any more; it answers
  // afresh afterwards.
  void release(std::size_t part, std::size_t parts);

 private:
  Status look(const std::string& path);
  // The status of a symbolic link found at `spelling` (the spelling of `path`), from the
  // place where it leads: its canonical form, which the check asks for anyway.
  void follow(const std::string& path, Status& link);

  OnceMap<std::string, Status> status_;
  OnceMap<std::string, bool> readable_;
  OnceMap<std::string, std::string> real_;
  OnceMap<std::string, bool> entries_;
  OnceMap<std::string, std::optional<std::vector<std::string>>> listings_;
  std::once_flag mountsOnce_;
  std::vector<Mount> mounts_;
  std::mutex placesLock_;
  absl::flat_hash_map<std::string, std::uint32_t> places_;
  // The real user and groups that access(2) would check, once asked.
  struct Credentials {
    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;
  };
  std::once_flag credentialsOnce_;
  Credentials credentials_{};
};

}  // namespace vantrel
