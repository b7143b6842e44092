/*
 * Checks crash reports from both ends. One test spawns a child program that really crashes and
 * examines the file it leaves: name, permissions, header, body and frames. The other two write
 * reports by hand into temporary folders, to check which one CrashReports::newest picks and what
 * CrashReports::summary keeps. Throughout, a report is one line of JSON as the header, then a JSON
 * body that may span lines.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/CrashReports.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace vantrel {
namespace {

using testing::TempDir;

std::string wholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the crashing child with HOME at the folder that holds it, so that any path of the
// program in the report would show the home folder; its end by signal, or -1.
int crashChild(const std::string& how, const std::string& reports, const std::string& home) {
  // The child gets these three variables and inherits nothing else. The pointers in envp point
  // into these strings, so the vector must not change once they are taken.
  std::vector<std::string> environment = {"HOME=" + home, "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = VANTREL_CRASH_CHILD;
  // The child receives the kind of crash as its first argument and the reports folder as its
  // second; the list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> argv = {program.data(), const_cast<char*>(how.c_str()), const_cast<char*>(reports.c_str()),
                             nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  // A child that exits by itself, whatever its exit code, gives -1, which matches none of the
  // expected signals.
  if (waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return -1;
  return WTERMSIG(status);
}

TEST(CrashReports, ACrashLeavesOneReadableReportOfFramesAndModules) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers catch the null write and the overflow first, with handlers of their own.
  GTEST_SKIP() << "a sanitized child reports its crashes through the sanitizers";
#endif
  struct Crash {
    const char* how;
    int signal;
  };
  const std::vector<Crash> crashes = {{"null", SIGSEGV}, {"abort", SIGABRT}, {"overflow", SIGSEGV}};
  // Two levels up from the child: for /b/tests/crash_child this is /b, so the program's full path
  // contains it.
  const std::string home = std::filesystem::path(VANTREL_CRASH_CHILD).parent_path().parent_path().string();
  for (const auto& crash : crashes) {
    SCOPED_TRACE(crash.how);
    // A new folder for each crash keeps the count of exactly one report valid in every round.
    const TempDir state;
    const std::string reports = state / "Vantrel/DiagnosticReports";
    // Comparing the signal also shows that writing the report does not swallow the crash: the
    // process still dies of the original signal.
    ASSERT_EQ(crashChild(crash.how, reports, home), crash.signal);

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(reports)) files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = std::filesystem::path(files[0]).filename().string();
    EXPECT_EQ(name.rfind("Vantrel-", 0), 0u) << name;
    EXPECT_EQ(std::filesystem::path(name).extension(), ".ips");
    // The word struct is needed because a function named stat hides the type.
    struct stat file {
    }, folder{};
    ASSERT_EQ(stat(files[0].c_str(), &file), 0);
    ASSERT_EQ(stat(reports.c_str(), &folder), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so equality
    // demands that those are clear as well.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    const std::string text = wholeFile(files[0]);
    EXPECT_EQ(text.find(home), std::string::npos) << text;
    // The first newline is the border between header and body; later ones belong to the body.
    const auto split = text.find('\n');
    ASSERT_NE(split, std::string::npos);
    // With exceptions switched off, bad JSON gives a discarded value, so the is_object checks
    // below fail and print the whole text.
    const auto header = nlohmann::json::parse(text.substr(0, split), nullptr, false);
    const auto body = nlohmann::json::parse(text.substr(split + 1), nullptr, false);
    ASSERT_TRUE(header.is_object()) << text;
    ASSERT_TRUE(body.is_object()) << text;
    EXPECT_EQ(header.value("bundleID", ""), "app.vantrel.Vantrel");
    EXPECT_EQ(header.value("app_version", ""), "1.2.3");
    EXPECT_EQ(header.value("procName", ""), "crash_child");
    EXPECT_EQ(body["termination"].value("code", 0), crash.signal);

    const auto& images = body["usedImages"];
    ASSERT_TRUE(images.is_array());
    std::vector<std::string> imageNames;
    // Frames refer to images by position, so a nameless image is kept as an empty string; skipping
    // it would shift the later indexes.
    for (const auto& image : images) imageNames.push_back(image.value("name", ""));
    EXPECT_NE(std::find(imageNames.begin(), imageNames.end(), "crash_child"), imageNames.end());
    // The crash happened in the program's own code (or, for abort, below it in the C library),
    // and the program's frames are there, not only the handler's.
    const auto& frames = body["threads"][body.value("faultingThread", 0)]["frames"];
    ASSERT_TRUE(frames.is_array());
    ASSERT_FALSE(frames.empty());
    bool ownFrame = false;
    for (const auto& frame : frames) {
      // A frame without an image index reads as -1 and is passed over, as is one whose index lies
      // beyond the list.
      const auto index = frame.value("imageIndex", -1);
      if (index >= 0 && static_cast<size_t>(index) < imageNames.size() && imageNames[index] == "crash_child")
        ownFrame = true;
    }
    EXPECT_TRUE(ownFrame) << body.dump();
    // "overflow" ends in SIGSEGV too, so the name picks out the null write, the one case whose
    // topmost frame must lie in the child itself.
    if (crash.signal == SIGSEGV && std::string(crash.how) == "null") {
      EXPECT_EQ(imageNames.at(frames[0].value("imageIndex", 0)), "crash_child");
    }

    // Its summary names the frames by module.
    const auto summary = CrashReports::summary(files[0]);
    ASSERT_TRUE(summary.has_value());
    ASSERT_FALSE((*summary)["frames"].empty());
    EXPECT_EQ((*summary)["termination"].value("namespace", ""), "SIGNAL");

    // The report is found as this application's newest crash.
    EXPECT_EQ(CrashReports::newest(reports, "Vantrel", "app.vantrel.Vantrel", 0), files[0]);
  }
}

// Sets the access and modification times in whole seconds. It has to run after the file is
// written, since writing sets the modification time to now.
void touch(const std::string& path, double when) {
  const utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST(CrashReports, NewestTakesOnlyThisApplicationsReportsAfterTheTime) {
  const std::string own = R"({"bundleID":"app.vantrel.Vantrel"})"
                          "\n{}\n";
  // Differs from `own` only in the bundle named by the header, so a case that uses it depends on
  // the header and not on the file name.
  const std::string other = R"({"bundleID":"com.other.Vantrel"})"
                            "\n{}\n";
  struct Report {
    const char* name;
    std::string text;
    double modified;
  };
  struct Case {
    const char* what;
    std::vector<Report> reports;
    double since;
    std::optional<std::string> found;
  };
  // The last case proves that leading empty lines are skipped. Were an empty line taken as the
  // header, it would not be JSON and the report would count as ours, but the header after it names
  // another bundle, so nothing is found.
  const std::vector<Case> cases = {
      {"none", {}, 0, std::nullopt},
      {"dash and underscore both count, the newer wins",
       {{"Vantrel-1.ips", own, 100}, {"Vantrel_2.ips", own, 200}},
       0,
       "Vantrel_2.ips"},
      {"a longer name or another extension is not ours",
       {{"Vantrel2-1.ips", own, 300}, {"Vantrel-1.crash", own, 300}, {"vantrel-1.ips", own, 300}},
       0,
       std::nullopt},
      {"modified exactly at the time is not after it", {{"Vantrel-1.ips", own, 100}}, 100, std::nullopt},
      {"the newer names another bundle: the older one",
       {{"Vantrel-1.ips", own, 100}, {"Vantrel-2.ips", other, 200}},
       0,
       "Vantrel-1.ips"},
      {"a header that is not JSON counts as ours", {{"Vantrel-1.ips", "not json\n{}", 100}}, 0, "Vantrel-1.ips"},
      {"a header without a bundle counts as ours", {{"Vantrel-1.ips", "{}\n{}", 100}}, 0, "Vantrel-1.ips"},
      {"empty lines before the header", {{"Vantrel-1.ips", "\n\n" + other, 100}}, 0, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const TempDir reports;
    for (const auto& report : test.reports) touch(reports.write(report.name, report.text), report.modified);
    const auto found = CrashReports::newest(reports.path(), "Vantrel", "app.vantrel.Vantrel", test.since);
    // The table holds bare file names while newest returns full paths, so the expected name is
    // joined to this round's folder first.
    EXPECT_EQ(found, test.found ? std::optional(reports / *test.found) : std::nullopt);
  }
  EXPECT_EQ(CrashReports::newest("/nonexistent/reports", "Vantrel", "app.vantrel.Vantrel", 0), std::nullopt);
  // Without an identifier of our own, a header that names any bundle is not ours.
  const TempDir reports;
  // The same report is accepted above when the identifier is given, so only the missing identifier
  // can rule it out here.
  touch(reports.write("Vantrel-1.ips", own), 100);
  EXPECT_EQ(CrashReports::newest(reports.path(), "Vantrel", std::nullopt, 0), std::nullopt);
}

TEST(CrashReports, SummaryKeepsWhatAProblemReportCarries) {
  nlohmann::json frames = nlohmann::json::array();
  // A hundred frames exceed the forty a summary keeps, and each offset shows its position: frame 3
  // has 0xabc0 + 3 = 0xabc3.
  for (int n = 0; n < 100; ++n) frames.push_back({{"imageIndex", 0}, {"imageOffset", 0xabc0 + n}});
  // The first three frames are special: one with a symbol instead of an offset, one whose image
  // index 7 lies beyond the two images, and one without an offset. They come out as "libc.so.6
  // main", "? +0xff" (255 in hexadecimal) and "vantrel +0x0".
  frames[0] = {{"imageIndex", 1}, {"symbol", "main"}};
  frames[1] = {{"imageIndex", 7}, {"imageOffset", 255}};
  frames[2] = {{"imageIndex", 0}};
  const nlohmann::json header = {{"bundleID", "app.vantrel.Vantrel"},
                                 {"app_version", "1.0"},
                                 {"timestamp", "2026-01-02 03:04:05.00 +0000"},
                                 {"bug_type", "309"},
                                 {"procPath", "/home/ann/Vantrel/vantrel"}};
  // Thread 0 is empty and thread 1 is the faulting one, so frames in the summary prove that
  // faultingThread was followed. The byProc and environment entries are there to be left out.
  nlohmann::json body = {
      {"exception", {{"type", "SIGSEGV"}}},
      {"termination",
       {{"code", 11}, {"namespace", "SIGNAL"}, {"indicator", "Segmentation fault: 11"}, {"byProc", "x"}}},
      {"usedImages", {{{"name", "vantrel"}}, {{"name", "libc.so.6"}}}},
      {"threads", {{{"frames", nlohmann::json::array()}}, {{"frames", frames}}}},
      {"faultingThread", 1},
      {"environment", {{"HOME", "/home/ann"}}}};
  const TempDir dir;
  const auto path = dir.write("Vantrel-1.ips", header.dump() + "\n" + body.dump(2));
  const auto summary = CrashReports::summary(path);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->value("app_version", ""), "1.0");
  EXPECT_EQ(summary->value("bug_type", ""), "309");
  EXPECT_FALSE(summary->contains("procPath"));
  EXPECT_FALSE(summary->contains("environment"));
  EXPECT_EQ((*summary)["termination"],
            (nlohmann::json{{"code", 11}, {"namespace", "SIGNAL"}, {"indicator", "Segmentation fault: 11"}}));
  const auto& lines = (*summary)["frames"];
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[0], "libc.so.6 main");
  EXPECT_EQ(lines[1], "? +0xff");
  EXPECT_EQ(lines[2], "vantrel +0x0");
  EXPECT_EQ(lines[3], "vantrel +0xabc3");

  struct Broken {
    const char* what;
    std::string text;
    bool summary;
    bool frames;
  };
  // An unusable header or body gives no summary at all. A faulting thread outside the list costs
  // only the frames, while an empty thread still gives a frames entry; that last case names no
  // faulting thread, and thread 0 is used.
  const std::vector<Broken> broken = {
      {"one line only", header.dump() + "\n", false, false},
      {"a body that is not an object", header.dump() + "\n[1]", false, false},
      {"a header that is not JSON", "crash\n{}", false, false},
      {"a faulting thread past the list", header.dump() + "\n" + R"({"threads":[{"frames":[]}],"faultingThread":5})",
       true, false},
      {"a negative faulting thread", header.dump() + "\n" + R"({"threads":[{"frames":[]}],"faultingThread":-1})", true,
       false},
      {"an empty thread", header.dump() + "\n" + R"({"threads":[{"frames":[]}]})", true, true},
  };
  for (const auto& test : broken) {
    SCOPED_TRACE(test.what);
    const auto found = CrashReports::summary(dir.write("Vantrel-2.ips", test.text));
    ASSERT_EQ(found.has_value(), test.summary);
    if (found) {
      EXPECT_EQ(found->contains("frames"), test.frames);
    }
  }
}

}  // namespace
}  // namespace vantrel
