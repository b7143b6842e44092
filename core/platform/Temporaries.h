#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vantrel {

// The hidden temporary files Vantrel writes beside their destinations, and the sweep
// that removes those a killed run left behind.
//
// A temporary is proved Vantrel's own by its name alone, so that the proof holds on
// every file system, those without extended attributes (exFAT, many network shares)
// among them: its UUID is a version-8 UUID whose first 48 bits spell "VANTRL" in ASCII
// ("56414E54-524C-8…"), in the standard upper-case form. A file whose name only looks
// like a temporary (any other UUID, another shape) is never taken for one.
//
// A temporary in use is held: its writer keeps an exclusive flock(2) on it from the
// moment it is made until its name is gone, and a sweep passes over every temporary it
// cannot lock. The locks belong to the open descriptors, so they hold between processes
// and end with a killed process. Thread-safe.
namespace Temporaries {

// A fresh tagged UUID, 36 characters.
std::string newUuid();
// "." + a fresh tagged UUID, and "." + `extension` when there is one: a copy's or a
// written project's temporary.
std::string newName(std::string_view extension = {});
// "." + `name` + "." + a fresh tagged UUID: the temporary of a store written whole.
std::string newStoreName(std::string_view name);
// Whether a file name has one of the two shapes above with a tagged UUID.
bool isOurs(std::string_view name);

// An exclusive lock on one temporary for the holder's lifetime, so that no sweep takes
// it while it is written, checked or waits to be moved. Move-only.
class Hold {
 public:
  Hold() = default;
  ~Hold();
  Hold(Hold&& other) noexcept;
  Hold& operator=(Hold&& other) noexcept;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // Makes the new file `path` (O_EXCL, never an existing one; read and write) and
  // locks it at once. Throws FileError (OutOfSpace for a full disk).
  static Hold make(const std::string& path, mode_t mode);
  // Locks the file another call has just made at `path`. A file system without locks
  // leaves it unlocked: then only its age protects it. Never throws.
  static Hold existing(const std::string& path);

  // The descriptor of a file made here, open for reading and writing; -1 otherwise.
  // Closing a duplicate of it keeps the lock.
  int fd() const { return use_ == Use::write ? fd_ : -1; }

 private:
  enum class Use { write, lockOnly };
  Hold(int fd, Use use) : fd_(fd), use_(use) {}
  int fd_ = -1;
  Use use_ = Use::lockOnly;
};

// The moment an operation starts, by the coarse real-time clock the kernel stamps files
// with; the calling thread's Env::clock when it has one.
timespec now();

// Removes from `folder` each regular file whose name isOurs, that was last changed
// before `since` and that nobody holds; the count removed. Anything that cannot be
// listed, examined or locked is left alone; never throws.
int sweep(const std::string& folder, const timespec& since);

// One operation's sweep of the leftovers of killed runs: each folder it writes in is
// swept once, at its first write there, of the temporaries older than the operation.
class Sweep {
 public:
  Sweep() : start_(now()) {}
  void before(const std::string& folder);

 private:
  timespec start_;
  std::mutex lock_;
  std::set<std::string> swept_;
};

}  // namespace Temporaries
}  // namespace vantrel
