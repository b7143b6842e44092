#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <QApplication>
#include <QLocale>

#include "tests/support/TempDir.h"

// The widgets' tests: a GUI application on the offscreen platform, a temporary home with
// its XDG folders (no desktop entries or settings of the user's), a pinned time zone and
// an English locale.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  const struct {
    const char* name;
    std::string value;
  } environment[] = {
      {"HOME", home.path()},
      {"XDG_DATA_HOME", home.folder(".local/share")},
      {"XDG_DATA_DIRS", home.folder("share")},
      {"XDG_CONFIG_HOME", home.folder(".config")},
      {"XDG_CACHE_HOME", home.folder(".cache")},
      {"XDG_STATE_HOME", home.folder(".local/state")},
      {"XDG_RUNTIME_DIR", home.folder("run")},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"TZ", "America/New_York"},
  };
  for (const auto& [name, value] : environment) setenv(name, value.c_str(), 1);
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  tzset();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return RUN_ALL_TESTS();
}
