#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/Background.h"
#include "app/state/Dialogs.h"
#include "app/state/KeepAwake.h"
#include "core/platform/Json.h"
#include "tests/support/TempDir.h"

namespace vantrel::testing {

// What the app's test programs run in: nothing of the user's (HOME and the XDG folders
// inside `home`, so desktop entries, settings and the single-instance socket are the
// test's own), the offscreen platform and a pinned time zone with daylight saving time.
// Called by each program's main before its application object exists.
void useOwnEnvironment(const TempDir& home);

// Runs the main thread's events until `done` holds (or 20 seconds pass); its answer.
bool waitFor(const std::function<bool()>& done);

// Lets every background job end without running the main thread's events, so that all
// their steps back wait in the queue; then runs them. Tests use the two halves to decide
// what happens on the main thread between a job's end and its steps.
void finishJobs(Background& background);
void runSteps();

// A folder of `count` projects (Premiere and After Effects, from the format builders),
// each linking a media file beside it that exists and one that is missing.
std::string projectFolder(const TempDir& disk, const std::string& relative, int count);

// Keeps the computer awake as a test says: while gated, a job that asks waits in hold()
// until the test opens the gate, so the test can act while the job is sure to be running.
class GateAwake : public KeepAwake {
 public:
  enum class Start { open, gated };
  explicit GateAwake(Start start = Start::open) : gated_(start == Start::gated) {}
  std::shared_ptr<void> hold(const std::string& reason) override {
    std::unique_lock lock(mutex_);
    reasons_.push_back(reason);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !gated_; });
    return nullptr;
  }
  void gate() {
    const std::lock_guard guard(mutex_);
    gated_ = true;
  }
  void open() {
    const std::lock_guard guard(mutex_);
    gated_ = false;
    changed_.notify_all();
  }
  bool held() {
    const std::lock_guard guard(mutex_);
    return held_;
  }
  std::vector<std::string> reasons() {
    const std::lock_guard guard(mutex_);
    return reasons_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gated_;
  bool held_ = false;
  std::vector<std::string> reasons_;
};

// Holds the pool's only thread until released, so that the jobs started meanwhile wait.
class Blocker {
 public:
  explicit Blocker(Background& background);
  ~Blocker();
  void release();

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable_any opened;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Answers the folder question as a test says and remembers what was asked.
class FakeDialogs : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& message) override {
    asked.emplace_back(prompt, message);
    return answer;
  }

  std::optional<std::string> chooseItem(const std::string& prompt, const std::string& message, bool folder) override {
    itemAsked.emplace_back(prompt, message);
    itemFolders.push_back(folder);
    return itemAnswer;
  }

  std::optional<std::string> saveFile(const std::string& name, const std::string& extension) override {
    saveAsked.emplace_back(name, extension);
    return saveAnswer;
  }
  void alert(const std::string& message) override { alerts.push_back(message); }
  void reveal(const std::string& path) override { revealed.push_back(path); }
  void revealAll(const std::vector<std::string>& paths) override { revealedTogether.push_back(paths); }

  std::optional<std::string> answer;
  std::vector<std::pair<std::string, std::string>> asked;
  std::optional<std::string> itemAnswer;
  std::vector<std::pair<std::string, std::string>> itemAsked;
  std::vector<bool> itemFolders;
  std::optional<std::string> saveAnswer;
  std::vector<std::pair<std::string, std::string>> saveAsked;
  std::vector<std::string> alerts;
  std::vector<std::string> revealed;
  std::vector<std::vector<std::string>> revealedTogether;
};

json::Json readJson(const std::string& path);

}  // namespace vantrel::testing
