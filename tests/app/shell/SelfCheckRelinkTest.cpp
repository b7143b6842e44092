/*
 * Pins down the two text ends of the relink self-check: how a move is read from lines of text, and
 * how a plan's counts are worded.
 */
#include <gtest/gtest.h>

#include "app/shell/SelfCheckRelink.h"
#include "core/relink/Relink.h"

namespace vantrel::selfcheck {
namespace {

TEST(SelfCheckRelinkMove, TakesExactlyTwoNonEmptyLines) {
  struct MoveCase {
    const char* text;
    std::optional<std::pair<QString, QString>> move;
  };
  const MoveCase cases[] = {
      {"/Volumes/Old/Job\n/tmp/Now\n", std::make_pair(QString("/Volumes/Old/Job"), QString("/tmp/Now"))},
      {"/Volumes/Old/Job\n/tmp/Now", std::make_pair(QString("/Volumes/Old/Job"), QString("/tmp/Now"))},
      // Empty parts are left out wherever they stand.
      {"\n\n/a\n\n/b\n\n", std::make_pair(QString("/a"), QString("/b"))},
      // Only line feeds split: a carriage return stays part of the line.
      {"/a\r\n/b\r\n", std::make_pair(QString("/a\r"), QString("/b\r"))},
      {"/a\n/b\n/c\n", std::nullopt},
      {"/a\n", std::nullopt},
      {"", std::nullopt},
      {"\n\n", std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(relinkMove(QString::fromUtf8(each.text)), each.move) << each.text;
  }
}

TEST(SelfCheckRelinkCounts, SaysFoundNotFoundAndProjectsOrMinusOneWithoutAPlan) {
  // The three numbers have different sources: 3 is plan.files, 2 is the length of plan.lost, and 4
  // is passed in by the caller.
  Relink plan("/job");
  plan.files = 3;
  const Relink::Fix lost{.from = "/Volumes/Old/a.mov",
                         .link = Link("/Volumes/Old/a.mov", Link::Use::media, Link::Entry::file)};
  // The same entry twice still counts as two, so equal entries are not merged.
  plan.lost = {lost, lost};
  EXPECT_EQ(relinkCountsLine(&plan, 4), QString("     3 found, 2 not found, 4 projects"));
  // Without a plan all three numbers turn to -1, the passed 0 included.
  EXPECT_EQ(relinkCountsLine(nullptr, 0), QString("     -1 found, -1 not found, -1 projects"));
}

}  // namespace
}  // namespace vantrel::selfcheck
