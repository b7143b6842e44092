#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>
#include <absl/hash/hash.h>
#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/check/ScanRecords.h"
#include "core/platform/Mounts.h"

namespace vantrel {

// What one check has learnt of the disk: the status, canonical form and readability of
// each path it looked at, folder listings and the mount table. A check asks about the
// same files and folders again and again (every project links the same footage, and the
// another-Mac pass asks once more); this keeps it to one look each. Made for one run or
// one call and dropped after it, so it never answers from an older state of the disk
// than that run. Used by one task: not thread-safe.
class ScanMemo {
 public:
  struct Status {
    std::optional<std::string> spelling;  // the spelling under which the item exists
    bool link = false;                    // the item itself is a symbolic link
    bool found = false;                   // something is there, following links
    struct stat target {};                // its status, following links, when found
    int error = 0;                        // the errno of stat (following links) otherwise
  };

  const Status& status(const std::string& path);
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
  struct Question {
    std::uint32_t place;
    std::string path;
    bool folder;
    int up;  // -1 for none
    int tail;
    std::size_t hash;  // the path's
  };
  // A question asked without copying the path.
  struct QuestionView {
    std::uint32_t place;
    std::string_view path;
    bool folder;
    int up;
    int tail;
    std::size_t hash;  // the path's: std::hash<std::string_view>
  };
  struct QuestionHash {
    using is_transparent = void;
    template <typename Asked>
    std::size_t operator()(const Asked& q) const {
      using Parts = std::tuple<std::size_t, std::uint32_t, bool, int, int>;
      return absl::Hash<Parts>()({q.hash, q.place, q.folder, q.up, q.tail});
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
    SharedText actual{};  // resolved.actual, as every record of the answer holds it
    SharedText copy{};
    bool onlineOnly = false;
    // The another-Mac answer (Found::stays), once asked.
    bool staysAsked = false;
    std::optional<bool> stays{};
  };
  // The answers by question. A run looks up every link of every project here, and the
  // answers lie scattered in memory: `prefetch` lets the caller start the look-ups of a
  // whole project before it waits for the first.
  class Answers {
   public:
    void prefetch(const QuestionView& question) const { byQuestion_.prefetch(question); }
    Answer* find(const QuestionView& question) {
      const auto known = byQuestion_.find(question);
      return known == byQuestion_.end() ? nullptr : known->second;
    }
    // For a question not yet answered. The answer stays where it is for the memo's life.
    Answer& add(const QuestionView& question, Answer&& answer);
    std::size_t size() const { return kept_.size(); }

   private:
    absl::flat_hash_map<Question, Answer*, QuestionHash, QuestionEqual> byQuestion_;
    std::deque<Answer> kept_;
  };
  Answers answers;
  std::uint32_t place(const std::string& key);

 private:
  // Node maps where references to the values are handed out: they stay valid.
  absl::node_hash_map<std::string, Status> status_;
  absl::flat_hash_map<std::string, bool> readable_;
  absl::node_hash_map<std::string, std::string> real_;
  absl::flat_hash_map<std::string, bool> entries_;
  absl::node_hash_map<std::string, std::optional<std::vector<std::string>>> listings_;
  std::optional<std::vector<Mount>> mounts_;
  absl::flat_hash_map<std::string, std::uint32_t> places_;
  // The real user and groups that access(2) would check, once asked.
  struct Credentials {
    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;
  };
  std::optional<Credentials> credentials_;
};

}  // namespace vantrel
