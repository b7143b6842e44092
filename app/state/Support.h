#pragma once

#include <sys/types.h>

#include <string>

namespace vantrel {

// Where the application keeps its own things. Every store of the application (recent.json,
// history.json, others.json, relinked.json, ...) lies directly in `data`; whoever writes a
// store creates the folder.
struct Support {
  std::string data;       // the data folder
  std::string settings;   // the INI file of the user's settings
  std::string instance;   // the name of the single-instance server that a second launch talks to
  std::string autostart;  // the folder of the entry that opens the application at login

  // $XDG_DATA_HOME/Vantrel, $XDG_CONFIG_HOME/Vantrel/Vantrel.conf, a server name of this
  // user's own and $XDG_CONFIG_HOME/autostart.
  static Support normal();
  // Everything inside "vantrel-test-<pid>" in the temporary folder, so that a self-check
  // touches none of the user's stores or settings and never meets a running Vantrel.
  static Support forTest(pid_t pid);
};

// The places of this process, fixed on first use (Support::normal() unless replaced).
// Main thread, or any thread once the application has started.
const Support& support();

// Puts `places` in place of the normal ones. Only before the first call of support():
// afterwards it changes nothing and returns false, since stores may already have been
// read from the old places.
bool replaceSupport(Support places);

}  // namespace vantrel
