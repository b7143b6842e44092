#pragma once

#include <filesystem>
#include <string>

namespace vantrel::update {

// A staging folder ".<application folder's name>.update-XXXXXX" in `parent`, locked
// (flock) for as long as this object lives, so that no other updater's sweep removes it.
// The lock goes with the process, so a killed helper's folder is free for the next sweep.
// Movable, not copyable; used by one thread at a time.
class Staging {
 public:
  // Makes and locks a new staging folder. Throws Refused(fileError).
  static Staging make(const std::filesystem::path& parent, const std::string& appName);
  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&& other) = delete;
  Staging(const Staging&) = delete;
  ~Staging();

  const std::filesystem::path& folder() const { return folder_; }
  // Removes the folder and what it holds (symbolic links are removed, never followed);
  // the lock ends with it. A failure is left for the next sweep. Once removed, folder() is
  // empty and a second call does nothing.
  void remove();

 private:
  Staging(std::filesystem::path folder, int lock) : folder_(std::move(folder)), lock_(lock) {}
  std::filesystem::path folder_;
  int lock_ = -1;
};

// Removes the staging folders of `appName` in `parent` that no live updater holds: what a
// helper killed during a download, an unpacking or after a swap left behind. Returns how
// many it removed; failures are skipped.
int sweepStaging(const std::filesystem::path& parent, const std::string& appName);

// Whether two paths are on the same file system (a rename between them can work).
bool sameDrive(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vantrel::update
