#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>
#include <optional>
#include <string>
#include <utility>

#include "app/state/Keychain.h"

namespace vantrel::testing {

// A GET of `url` (http://127.0.0.1:<port>/…) on a connection of its own: the answer's
// status, or -1 when nothing listens there. Blocks; call it off the main thread when the
// listener lives there.
int loopbackGet(const std::string& url);

// The value of the query field `name` in `url`, decoded; empty when there is none.
std::string queryField(const std::string& url, const std::string& name);

// Plays the user's browser in a sign-in: keeps the authorize page it is sent to and, on
// a thread of its own, comes back to the page's redirect address with a state one
// character off, then with the right state and `code`, then once more.
class TestBrowser {
 public:
  explicit TestBrowser(std::string code = "the-code") : code_(std::move(code)) {}
  ~TestBrowser();
  TestBrowser(const TestBrowser&) = delete;
  TestBrowser& operator=(const TestBrowser&) = delete;

  // What the sign-in opens its page with.
  std::function<bool(const std::string& url)> opener();
  // The answers' statuses, in order (-1: nothing listened), once all three are in.
  std::optional<std::vector<int>> statuses();
  std::string page();

 private:
  const std::string code_;
  std::mutex lock_;
  std::string page_;
  std::vector<int> statuses_;
  bool done_ = false;
  std::thread thread_;
};

// A keychain in memory; `refuses` plays a session without a Secret Service.
class MemoryKeychain : public Keychain {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override {
    const std::lock_guard held(lock_);
    const auto found = items_.find({service, account});
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  bool store(const std::string& service, const std::string& account, const std::string& secret) override {
    const std::lock_guard held(lock_);
    if (refuses) return false;
    items_[{service, account}] = secret;
    return true;
  }
  void remove(const std::string& service, const std::string& account) override {
    const std::lock_guard held(lock_);
    items_.erase({service, account});
  }
  std::size_t size() {
    const std::lock_guard held(lock_);
    return items_.size();
  }
  bool refuses = false;

 private:
  std::mutex lock_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace vantrel::testing
