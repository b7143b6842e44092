#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::updater {

// What the helper learns at start from its command line and from the two Info.json files:
// the application folder's and the one beside the helper in Helpers/, which names the helper
// ("identifier", the application's followed by ".updater", written by the build). A plain
// value, made once on the main thread.
struct Startup {
  std::string ownID;      // the helper's identifier, "updater" when it has none
  std::string hostPath;   // the application folder, symbolic links resolved
  std::string hostID;     // the application's identifier
  std::string hostBuild;  // the application's build number, "?" when Info.json has none
  pid_t pid = 0;          // the application's process
  std::string pidText;    // pid in decimal: the object of every notification
  bool canaryFlag = false;
  bool installNowFlag = false;
  enum class First { nothing, userCheck, backgroundCheck };
  First first = First::nothing;  // "--check" wins over "--now"
};

// A start-up that cannot go on; what() is the sentence for the log and standard error.
class StartupFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The argument right after the first one equal to `flag`; none when the flag is absent or
// last.
std::optional<std::string> argumentAfter(const std::vector<std::string>& arguments, std::string_view flag);
bool hasArgument(const std::vector<std::string>& arguments, std::string_view flag);

// A 32-bit signed decimal ("+" or "-" allowed, digits only, no spaces) greater than 1.
std::optional<pid_t> readPid(std::string_view text);

// The helper's own identifier: "identifier" of the Info.json in `helperFolder`, or "updater".
std::string ownIdentifier(const std::string& helperFolder);

// Checks the command line (without the program's name) against the helper's place:
// `helperFolder` is the folder the running helper lies in, symbolic links resolved, and
// "--host" must be the folder above it. Throws StartupFailure.
Startup readStartup(const std::vector<std::string>& arguments, const std::string& helperFolder);

// A null signal reaches `pid`, or it exists and belongs to someone else.
bool processExists(pid_t pid);

}  // namespace vantrel::updater
