#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace vantrel {

struct VolumeFacts;  // core/platform/Volumes.h

// The moments of a streamed verified copy that an environment may hear of: after each
// chunk is written, and once the copy is synced.
enum class CopyStep { chunkWritten, synced };

// The outside world an operation meets: the machine's threads, clock, drives, Trash,
// download cache and file system, with the faults a test may stand in for them. Every
// member left empty means the real system, so a default-made Env is the real one.
//
// An operation takes one through its options (a pointer its caller keeps alive for the
// operation's life; none: the environment of the calling thread) and works in it on
// every thread it uses: the platform and file layers read the one current on their
// thread (Env::current), which Env::Use sets and spread() and Helpers carry over to
// their helper threads. An Env is read-only while in use; the functions it holds are
// called on any of the operation's threads at once and must be thread-safe.
struct Env {
  // The threads one operation may keep busy at once, the caller's among them: 0 one per
  // core. The caller's to give, so that a job of low priority leaves cores to others.
  unsigned threads = 0;

  // The clock of the moments operations stamp and compare with files (Temporaries::now,
  // Clean Up's start), by the real-time clock; nothing: the system's.
  std::function<timespec()> clock{};

  // Drives played inside a folder: a path below `drivesTop` is split at its drive as the
  // same path without it would be (Drives::split).
  std::optional<std::string> drivesTop{};
  // The mount point taken for items not on the home trash's file system (Trash).
  std::optional<std::string> trashTop{};
  // Paths below this folder behave as on a file system without extended attributes.
  std::optional<std::string> noAttributesBelow{};
  // The facts of the volume holding a path, in place of the system's (Volumes::facts).
  std::function<std::optional<VolumeFacts>(const std::string& path)> volumes{};
  // The download cache's root, in place of the process's (Online::cacheRoot).
  std::optional<std::string> cacheRoot{};

  // File copies: a clone in place of the system's (FileCopy::clone), and every data write
  // of FileCopy failing as on a full disk.
  std::function<bool(const std::string& from, const std::string& to)> clone{};
  bool diskFull = false;
  // Hears of the moments of each streamed verified copy: `count` chunks written so far,
  // `path` the source (chunkWritten) or the temporary copy (synced). What it throws
  // passes through the copy, as a failure there would.
  std::function<void(CopyStep step, int count, const std::string& path)> copyStep{};

  // Online files: what reads a `sync` file through in place of opening and reading it (it
  // runs on a worker thread of its own; `abandoned` turns true once nobody waits for it
  // any more), and whether the cache's file system keeps birth times.
  std::function<void(const std::string& path, const std::function<bool()>& abandoned)> syncReader{};
  bool birthTimes = true;

  // The real system, for the life of the process.
  static const Env& real();
  // The environment the calling thread works in: the innermost Use on it, else real().
  static const Env& current();
  // `env` itself, or the calling thread's when there is none.
  static const Env& orCurrent(const Env* env) { return env != nullptr ? *env : current(); }

  // The number of threads `threads` stands for: at least one.
  unsigned cores() const;

  // Makes `env` the calling thread's environment while it lives, then the one before
  // again. `env` must outlive it. Not movable: it belongs to one scope of one thread.
  class Use {
   public:
    explicit Use(const Env& env);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    const Env* before_;
  };
};

}  // namespace vantrel
