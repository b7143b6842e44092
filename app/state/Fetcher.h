#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/state/Controllers.h"
#include "app/state/KeepAwake.h"
#include "core/check/Report.h"
#include "core/online/Online.h"

namespace vantrel {

class Dropbox;

// The state behind the online-only files page of one checked folder: which of its
// projects and linked files are online only, how each can come down and how large it is,
// which are ticked, and the download run with its outcome. Made by the Checker on the
// first request for a folder and kept for the rest of the run; the page hands it each
// newer report.
//
// Lives on the main thread; every field changes there and `changed` follows each change.
// Look-ups and downloads run as this controller's one job in the background and hop back
// to publish; a look-up whose job was cancelled publishes nothing. A Dropbox client handed
// in is shared with the job, so it outlives a download even when the user disconnects.
class Fetcher : public Operation {
  Q_OBJECT

 public:
  using Again = std::function<void(const std::string& root)>;
  using Box = std::shared_ptr<Dropbox>;

  // One item after another: `done` finished before `name`, `of` in the run.
  struct Getting {
    std::int64_t done = 0;
    std::int64_t of = 0;
    std::string name;
    friend bool operator==(const Getting&, const Getting&) = default;
  };
  struct Looking {};
  struct Ready {};
  using State = std::variant<Getting, Looking, Ready>;

  // The outcome of the last download run: how many came down, and why the others did not.
  struct Last {
    std::int64_t got = 0;
    std::map<std::string, std::string> failed;
    friend bool operator==(const Last&, const Last&) = default;
  };

  struct Services {
    std::shared_ptr<KeepAwake> awake = std::make_shared<StayingAsIs>();
  };

  // Nothing runs until the first update().
  Fetcher(Background& background, const Report& report, Again checkAgain, Services services);
  Fetcher(Background& background, const Report& report, Again checkAgain);

  // Busy while downloading.
  bool busy() const override { return getting(); }
  bool getting() const { return std::holds_alternative<Getting>(state_); }

  const State& state() const { return state_; }
  const std::vector<Online::Item>& projects() const { return projects_; }
  const std::vector<Online::Item>& files() const { return files_; }
  const std::set<std::string>& on() const { return on_; }
  const std::optional<Last>& last() const { return last_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const Report& report() const { return r_; }
  // The projects, then the files.
  std::vector<Online::Item> all() const;
  // The ticked items of all() that can be fetched, in that order.
  std::vector<Online::Item> chosen() const;

  // Stores the report and, unless a run is going on or the report has no scan, looks the
  // folder's online-only files up again (with the client's sizes, when connected).
  void update(const Report& report, Box box);
  void toggle(const std::string& id);
  // All of the list's fetchable items off when every one is on, else all on.
  void toggleAll(const std::vector<Online::Item>& items);
  // Starts a download run of chosen(), only when ready and something is chosen.
  void fetch(Box box);

  // Checks the folder again after a download run that fetched something.
  const Again again;
  // Paths that another page asked to have fetched: listed when online only, and ticked
  // in place of the projects. A path that comes down leaves it.
  std::set<std::string> want;

  // Publishes the given fields as they are, for pictures of the page; cancels the job.
  void showForPictures(State state, std::vector<Online::Item> projects, std::vector<Online::Item> files,
                       std::set<std::string> on, std::optional<Last> last, std::optional<std::string> problem);

 signals:
  void changed();

 private:
  void publish() { emit changed(); }
  // The end of a download run, back on the main thread.
  void ended(Last last, Box box);

  State state_ = Looking{};
  std::vector<Online::Item> projects_;
  std::vector<Online::Item> files_;
  std::set<std::string> on_;
  std::optional<Last> last_;
  std::optional<std::string> problem_;
  Report r_;
  Services services_;
};

}  // namespace vantrel
