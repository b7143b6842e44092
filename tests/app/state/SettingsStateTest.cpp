/*
 * Takes two separate parts of the settings through round trips: the night search's hours, kept in
 * a MemoryDefaults, and the login item's desktop entry, kept in a real folder. The night case
 * stores raw values, reads them back with readNightHours and words them with hourLabel and
 * nightDetail. The login cases go from the escaping functions alone to a written entry, which
 * entryValue decodes and a shell then runs. The last case tries to add and remove an entry in
 * folders that cannot be changed, and looks at both the error's sentence and the state left
 * behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QProcess>
#include <string>

#include "app/state/Defaults.h"
#include "app/state/LoginItem.h"
#include "app/state/NightSearch.h"
#include "core/platform/FileError.h"
#include "tests/support/Child.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TempDir.h"

// What the Settings page reads and writes: the night search's settings and the login
// item's autostart entry.
namespace vantrel {
namespace {

using testing::TempDir;

TEST(NightSearchTest, HoursAndStoredValues) {
  // The edges of a 12-hour clock are where arithmetic on the hour goes wrong: 0 must read 12 AM,
  // 12 must read 12 PM, and only from 13 on is 12 taken off.
  const struct {
    int hour;
    const char* label;
  } hours[] = {{0, "12 AM"}, {9, "9 AM"}, {11, "11 AM"}, {12, "12 PM"}, {13, "1 PM"}, {20, "8 PM"}, {23, "11 PM"}};
  for (const auto& h : hours) EXPECT_EQ(hourLabel(h.hour).toStdString(), h.label) << h.hour;

  // Nothing is stored yet, so these are the defaults.
  MemoryDefaults defaults;
  EXPECT_EQ(readNightHours(defaults), (NightHours{.night = true, .from = 20, .to = 6}));
  EXPECT_EQ(nightDetail(readNightHours(defaults)).toStdString(),
            "From 8 PM until 6 AM. The hours are on the Other folders page");

  // The INI file keeps text; people edit it.
  defaults.setValue("nightFrom", "0");
  // A number this time, where nightFrom was text: both forms have to be read.
  defaults.setValue("nightTo", 12);
  EXPECT_EQ(nightDetail(readNightHours(defaults)).toStdString(),
            "From 12 AM until 12 PM. The hours are on the Other folders page");
  // A start hour that is not a whole number from 0 to 23 falls back to the default of 20. 24 is
  // the first value past the range.
  for (const char* bad : {"24", "-1", "7.5", "late", ""}) {
    defaults.setValue("nightFrom", bad);
    EXPECT_EQ(readNightHours(defaults).from, 20) << bad;
  }

  storeNight(defaults, false);
  EXPECT_FALSE(readNightHours(defaults).night);
  EXPECT_EQ(defaults.value("night").toBool(), false);
  storeNight(defaults, true);
  EXPECT_TRUE(readNightHours(defaults).night);
}

TEST(LoginItemTest, ExecLinesQuoteWhatTheFormatReserves) {
  // Quotes go around the whole argument, and inside them a backslash goes before a dollar sign,
  // double quote, backtick or backslash. A percent sign is doubled but needs no quotes by itself,
  // and an empty argument must still show as a pair of quotes or it would vanish from the line.
  const struct {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{"/opt/Vantrel/vantrel"}, "/opt/Vantrel/vantrel"},
      {{"/home/ann/My Apps/Vantrel/vantrel"}, "\"/home/ann/My Apps/Vantrel/vantrel\""},
      {{"/a/$HOME \"q\" `x` back\\slash/v"}, "\"/a/\\$HOME \\\"q\\\" \\`x\\` back\\\\slash/v\""},
      {{"/a/100%/v", "--test"}, "/a/100%%/v --test"},
      {{"/a/it's;(here)/v"}, "\"/a/it's;(here)/v\""},
      {{""}, "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(LoginItem::execLine(c.arguments), c.line) << c.arguments.front();
  EXPECT_EQ(LoginItem::escapeValue("a\\b\nc\td"), "a\\\\b\\nc\\td");
}

// The value of `key` in a desktop entry's text, its string escapes undone.
std::string entryValue(const std::string& entry, const std::string& key) {
  // A newline is put before both the key and the text, so the key matches only at the start of a
  // line and the first line can match too.
  const std::string start = "\n" + key + "=";
  const auto at = ("\n" + entry).find(start);
  if (at == std::string::npos) return "<missing>";
  // Searching from at + 1 skips the newline that begins the match. On a last line without a
  // newline the length wraps to a huge number, which substr cuts to the end of the text.
  const std::string raw =
      ("\n" + entry).substr(at + start.size(), ("\n" + entry).find('\n', at + 1) - at - start.size());
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash with nothing after it is kept as it stands.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    const char next = raw[++i];
    // Any other escaped character stands for itself, so two backslashes become one.
    value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
  }
  return value;
}

TEST(LoginItemTest, TheEntryStartsTheProgramFromAPathWithSpacesAndGoesAway) {
  const TempDir disk;
  // A program whose folder holds every kind of character the Exec line must protect.
  const std::string program =
      disk.write("My Apps/Vantrel $HOME \"q\" `x` 100% back\\slash/vantrel", "#!/bin/sh\necho started > \"$0.ran\"\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const LoginItem item(disk / "config/autostart", program);
  EXPECT_FALSE(item.enabled());

  item.set(true);  // the autostart folder is made
  ASSERT_TRUE(item.enabled());
  EXPECT_EQ(item.entry(), disk / "config/autostart/vantrel.desktop");
  const std::string entry = testing::readText(item.entry());
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(entryValue(entry, "Type"), "Application");
  EXPECT_EQ(entryValue(entry, "Name"), "Vantrel");

  // Field codes are undone first ("%%" is "%"), then the Exec quoting, which a POSIX
  // shell reads the same way inside double quotes.
  std::string exec = entryValue(entry, "Exec");
  // The search goes on after the percent sign that was kept, so each pair is undone once: "%%%%"
  // gives "%%", not "%".
  for (std::size_t at = exec.find("%%"); at != std::string::npos; at = exec.find("%%", at + 1)) exec.erase(at, 1);
  QProcess shell;
  shell.start("/bin/sh", {"-c", QString::fromStdString(exec)});
  ASSERT_TRUE(shell.waitForFinished(10000));
  EXPECT_EQ(shell.exitCode(), 0) << exec;
  // The script names this file after its own $0, so it turns up here only if the path came through
  // the quoting whole.
  EXPECT_EQ(testing::readText(program + ".ran"), "started\n") << exec;

  item.set(true);  // written again over itself
  EXPECT_TRUE(item.enabled());
  item.set(false);
  EXPECT_FALSE(item.enabled());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(item.entry())));
  item.set(false);  // already gone: nothing to do
  EXPECT_FALSE(item.enabled());
}

TEST(LoginItemTest, AReadOnlyAutostartFolderRefusesWithASentence) {
  testing::FolderBuilder disk;
  disk.folder("autostart");
  disk.file("gone/autostart/vantrel.desktop", "[Desktop Entry]\n");
  disk.openToAll();
  // Mode 0555 allows reading and entering but no change of the entries, so for an ordinary user
  // both creating and deleting fail.
  disk.mode("autostart", 0555).mode("gone/autostart", 0555);
  const LoginItem adding(disk / "autostart", "/opt/Vantrel/vantrel");
  const LoginItem removing(disk / "gone/autostart", "/opt/Vantrel/vantrel");
  const auto refused = testing::answerAsNobody([&] {
    std::string sentences;
    for (const auto& [item, on] : {std::pair{&adding, true}, std::pair{&removing, false}}) {
      try {
        item->set(on);
        sentences += "changed|";
      } catch (const FileError& error) {
        // After a refusal the state must still be the old one; if it has become the wanted one,
        // the sentence is marked.
        sentences += sentenceOf(error) + (item->enabled() == on ? " (but changed)" : "") + "|";
      }
    }
    return sentences;
  });
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("Permission denied"), std::string::npos) << *refused;
  // One search catches both marks, "changed|" and "(but changed)".
  EXPECT_EQ(refused->find("changed"), std::string::npos) << *refused;
  EXPECT_NE(refused->find(removing.entry()), std::string::npos) << *refused;
  EXPECT_FALSE(adding.enabled());
  EXPECT_TRUE(removing.enabled());
}

}  // namespace
}  // namespace vantrel
