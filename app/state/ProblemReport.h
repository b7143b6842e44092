#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel {

// The problem report: the JSON object that tells the maker what went wrong, the masking
// that keeps user names out of it, the address it goes to and the POST that sends it.
// Stateless; every function may run on any thread (send blocks its caller).
class ProblemReport {
 public:
  // Whose names a report must not carry: this user's home folder, login and real name.
  struct Names {
    std::string home;
    std::vector<std::string> words;  // login and real name, each masked as a whole word
    static Names thisUser();
  };

  // What a report says about this copy. `info` reads a text key of the application
  // folder's Info.json (none when absent or not text); `crash` gives the summary of the
  // newest crash of the last 7 days, when there is one.
  struct Facts {
    std::function<std::optional<std::string>(const std::string& key)> info;
    std::string processName;
    std::string os;
    bool canary = false;
    Names names;
    std::function<std::optional<nlohmann::json>()> crash;
    static Facts thisCopy();
  };

  // Info.json keys.
  static constexpr const char* kName = "name";
  static constexpr const char* kIdentifier = "identifier";
  static constexpr const char* kVersion = "version";
  static constexpr const char* kBuild = "build";
  static constexpr const char* kFeed = "feed";

  // A text key of this copy's Info.json (infoString).
  static std::optional<std::string> info(const std::string& key);

  enum class Crash { leaveOut, include };
  static nlohmann::json payload(const Facts& facts, const std::string& message, const std::string& email, Crash crash);

  // Every string masked, keys kept: the home folder and the home forms /Users/<name> and
  // /home/<name> become "~"; /media/<name>, /run/media/<name> and /Volumes/<name> keep
  // their root with the name part "~"; the login and real name become "~" wherever they
  // stand as whole words.
  static nlohmann::json mask(const nlohmann::json& value, const Names& names);
  static std::string maskText(const std::string& text, const Names& names);

  // The feed address with its last path part replaced by "report"; none without a feed
  // or when it is not an http(s) address.
  static std::optional<std::string> reportURL(const Facts& facts);

  // Pretty, keys sorted: what the command line prints and the window shows.
  static std::string pretty(const nlohmann::json& report);
  // Compact, "/" written "\/": the request body.
  static std::string compact(const nlohmann::json& report);
  static std::string userAgent(const Facts& facts);

  enum class Outcome { sent, noAddress, notHttps, refused, unreachable };
  // Posts the report; sent only for a 201 from the address itself (no redirect is
  // followed). HTTPS only, plain HTTP only to 127.0.0.1; any other address is refused
  // without a connection. Blocks for at most about `timeout`.
  static Outcome send(const Facts& facts, const nlohmann::json& report,
                      std::chrono::seconds timeout = std::chrono::seconds(20));
  // The user's sentence for an outcome that is not `sent`.
  static std::string sentence(Outcome outcome);
};

}  // namespace vantrel
