#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/state/Collector.h"
#include "app/ui/CollectView.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/PageLine.h"
#include "app/ui/PlainButton.h"
#include "app/ui/Tick.h"
#include "core/check/Scan.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::GateAwake;
using testing::TempDir;
using testing::PremiereBuilder;
using testing::waitFor;


class CollectPage : public ::testing::Test {
 protected:
  CollectPage() {
    for (int n = 1; n <= 3; ++n) {
      const std::string clip = disk.write("Media/clip " + std::to_string(n) + ".mov", "media");
      disk.write("Job/Edit " + std::to_string(n) + ".prproj", PremiereBuilder().clip(clip).gzip());
    }
    const Report report(Scan(disk / "Job").run());
    c = Collector::make(background, report,
                        {.dialogs = &dialogs, .defaults = std::make_shared<MemoryDefaults>(), .awake = gate,
                         .clock = [checked = report.checked] { return checked; }});
    view = std::make_unique<CollectView>(c, [this](const std::vector<std::string>& paths) { fetched.push_back(paths); });
    view->resize(900, 640);
    view->show();
  }
  ~CollectPage() override { gate->open(); }

  // Replaced parts wait hidden for their deletion: only what is shown counts.
  template <typename T>
  T* shown(const char* name) const {
    for (auto* found : view->findChildren<T*>(QString::fromLatin1(name))) {
      if (found->isVisibleTo(view.get())) return found;
    }
    return nullptr;
  }
  QString text(const char* name) const {
    auto* label = shown<QLabel>(name);
    return label != nullptr ? label->text() : QStringLiteral("<none>");
  }
  QAbstractButton* button(const char* name) const {
    for (auto* found : view->findChildren<QAbstractButton*>(QString::fromLatin1(name))) {
      if (found->isVisibleTo(view.get())) return found;
    }
    return nullptr;
  }
  bool ready() const { return std::holds_alternative<Collector::Ready>(c->state()); }
  void settle() { QCoreApplication::processEvents(); }

  TempDir disk;
  Background background{4};
  FakeDialogs dialogs;
  std::shared_ptr<GateAwake> gate = std::make_shared<GateAwake>(GateAwake::Start::gated);
  std::shared_ptr<Collector> c;
  std::unique_ptr<CollectView> view;
  std::vector<std::vector<std::string>> fetched;
};

TEST_F(CollectPage, CollectRunsAndTheDoneFootOffersToShowTheCopies) {
  EXPECT_EQ(text("pageTitle"), "Adding up the files…");
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("pageTitle"), "Collect 3 files.");
  EXPECT_EQ(text("pageDetail"), "Copies linked files so the projects open anywhere. The originals aren't touched.");
  EXPECT_EQ(text("projectsHeading"), "Projects");
  EXPECT_EQ(text("planSize"), QString::fromStdString(collecting::sizeText(c->plan()->bytes).toStdString()));
  EXPECT_TRUE(text("planMore").startsWith(" · a few seconds")) << text("planMore").toStdString();
  ASSERT_NE(button("collect"), nullptr);
  EXPECT_TRUE(button("collect")->isEnabled());

  QTest::mouseClick(button("collect"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(c->copying());
  // While copying the options, the all-or-none button and the rows do nothing.
  EXPECT_EQ(text("pageTitle"), QStringLiteral("Copying ") + QString::fromStdString(c->name()) + ".");
  EXPECT_EQ(text("pageDetail"), "You can close this window. Copying goes on.");
  EXPECT_FALSE(shown<QWidget>("collectOptions")->isEnabled());
  EXPECT_FALSE(button("allOrNone")->isEnabled());
  for (auto* line : view->findChildren<PageLine*>()) {
    if (line->objectName().startsWith(QStringLiteral("project-")) && line->isVisibleTo(view.get())) {
      EXPECT_FALSE(line->button()->isEnabled());
    }
  }
  ASSERT_NE(button("stop"), nullptr);
  EXPECT_EQ(button("collect"), nullptr);
  EXPECT_TRUE(text("progressText").startsWith(QStringLiteral("Zero KB of "))) << text("progressText").toStdString();

  gate->open();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Done>(c->state()); }));
  settle();
  const auto& notes = std::get<Collector::Done>(c->state()).notes;
  if (notes.empty()) {
    EXPECT_EQ(text("pageTitle"), "Collected.");
    EXPECT_EQ(text("pageDetail"),
              "Every file was checked after copying. The project copies find them without the originals.");
  } else {
    EXPECT_EQ(text("pageTitle"), QStringLiteral("Collected, with ") +
                                     countPhrase(static_cast<std::int64_t>(notes.size()), QStringLiteral("gap")) + ".");
    EXPECT_NE(shown<QWidget>("groupNotes"), nullptr);
  }
  EXPECT_EQ(text("doneCount"), "3 files");
  ASSERT_NE(button("showCopies"), nullptr);
  EXPECT_EQ(button("showCopies")->text(), "Show in Folder");
  EXPECT_TRUE(shown<QWidget>("collectOptions")->isEnabled());
  QTest::mouseClick(button("showCopies"), Qt::LeftButton);
  ASSERT_EQ(dialogs.revealedTogether.size(), 1u);
  EXPECT_EQ(dialogs.revealedTogether[0].size(), 4u);  // three project copies and one file copy

  ASSERT_NE(button("collectAgain"), nullptr);
  QTest::mouseClick(button("collectAgain"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_NE(button("collect"), nullptr);
}

TEST_F(CollectPage, TicksAndTheColumnHeading) {
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  auto* first = shown<PageLine>("project-Edit 1.prproj");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->button()->isChecked());
  QTest::mouseClick(first->button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("projectsHeading"), "2 of 3 projects");
  EXPECT_FALSE(shown<Tick>("allTick")->on());
  first = shown<PageLine>("project-Edit 1.prproj");
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->button()->isChecked());
  EXPECT_EQ(text("pageTitle"), "Collect 2 files.");

  QTest::mouseClick(button("allOrNone"), Qt::LeftButton);  // some unticked: all
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("projectsHeading"), "Projects");
  EXPECT_TRUE(shown<Tick>("allTick")->on());
  QTest::mouseClick(button("allOrNone"), Qt::LeftButton);  // all: none
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_EQ(text("projectsHeading"), "0 of 3 projects");
  EXPECT_FALSE(button("collect")->isEnabled());
}

TEST_F(CollectPage, ChoosingAPlaceShowsItsNameAndBesideBringsBackTheQuestion) {
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  dialogs.answer = disk.folder("Hand Off");
  auto segments = shown<QWidget>("saveTo")->findChildren<PlainButton*>(QStringLiteral("segment"));
  ASSERT_EQ(segments.size(), 2);
  QTest::mouseClick(segments[1], Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  segments = shown<QWidget>("saveTo")->findChildren<PlainButton*>(QStringLiteral("segment"));
  ASSERT_EQ(segments.size(), 2);
  EXPECT_TRUE(segments[1]->isChecked());
  EXPECT_EQ(segments[1]->findChild<QWidget*>(QStringLiteral("segmentTitle"))->property("text").toString(),
            "Hand Off");
  QTest::mouseClick(segments[0], Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  settle();
  EXPECT_FALSE(c->folder());
}

TEST_F(CollectPage, TheFootAndHeadOfEachState) {
  ASSERT_TRUE(waitFor([&] { return ready(); }));
  const auto rows = c->rows();
  Collector::Plan plan = *c->plan();

  // A stop stands in place of the size line, and Collect waits.
  Collector::Plan stopped = plan;
  stopped.stops = {"It needs 3 GB, and Media has 1 GB free."};
  c->showForPictures(rows, stopped, Collector::Ready{}, {});
  settle();
  EXPECT_EQ(text("stopText"), "It needs 3 GB, and Media has 1 GB free.");
  EXPECT_EQ(text("planSize"), "<none>");
  EXPECT_FALSE(button("collect")->isEnabled());

  // Online-only files come first and the button downloads them.
  Collector::Plan online = plan;
  online.online = {"/Users/ann/Dropbox/Job/clip 9.mov"};
  online.frames = 4;
  c->showForPictures(rows, online, Collector::Ready{}, {});
  settle();
  EXPECT_NE(shown<QWidget>("groupDownload"), nullptr);
  EXPECT_NE(shown<QWidget>("groupProjects"), nullptr);
  EXPECT_EQ(button("collect"), nullptr);
  ASSERT_NE(button("download"), nullptr);
  EXPECT_EQ(button("download")->text(), "Download 1 file…");
  EXPECT_TRUE(text("pageDetail").endsWith(" Each frame of an image sequence counts as a file."));
  QTest::mouseClick(button("download"), Qt::LeftButton);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0], online.online);

  // A finished run with one gap, and what was left out.
  Collector::Plan left = plan;
  left.left["C:\\Shoot\\gone.mov"] = "It can't be found on this Mac.";
  left.asks["b.mov"] = "Edit 2.prproj";
  c->showForPictures(rows, left, Collector::Done{.notes = {"clip 1.mov, used by Edit 1.prproj"}}, {});
  settle();
  EXPECT_EQ(text("pageTitle"), "Collected, with 1 gap.");
  EXPECT_EQ(text("pageDetail"), "The project copies won't find some files. They're listed below.");
  EXPECT_NE(shown<QWidget>("groupNotes"), nullptr);
  EXPECT_NE(shown<QWidget>("groupAsks"), nullptr);
  EXPECT_NE(shown<QWidget>("groupLeft"), nullptr);
  bool leftName = false;
  for (auto* label : view->findChildren<QWidget*>(QStringLiteral("lineName"))) {
    leftName = leftName || (label->isVisibleTo(view.get()) && label->property("text").toString() == "gone.mov");
  }
  EXPECT_TRUE(leftName);
  c->showForPictures(rows, left, Collector::Done{}, {});
  settle();
  EXPECT_EQ(text("pageDetail"), "Every file was checked after copying. 1 file had to be left out, listed below.");

  c->showForPictures(rows, plan, Collector::Failed{.message = "The drive filled up. Nothing was kept."}, {});
  settle();
  EXPECT_EQ(text("pageTitle"), "Nothing was collected.");
  EXPECT_EQ(text("pageDetail"), "The drive filled up. Nothing was kept.");
  ASSERT_NE(button("tryAgain"), nullptr);
  EXPECT_EQ(button("collect"), nullptr);

  c->showForPictures({}, plan, Collector::Ready{}, {});
  settle();
  EXPECT_EQ(text("pageTitle"), "Nothing to collect.");
  EXPECT_FALSE(button("allOrNone")->isEnabled());
}

TEST(CollectPageWords, TheTimeLeftComesAfterFiveSecondsAndSomeBytes) {
  Background background(1);
  Report report(Scan::Result{.root = "/Jobs/Ad"});
  report.scan.reset();
  const auto c = Collector::make(background, report, {});
  Collector::Plan plan;
  plan.bytes = 1'000'000'000;
  const auto at = [&](std::int64_t bytes, double elapsed) {
    c->showForPictures({}, plan, Collector::Copying{.bytes = bytes, .name = "a.mov", .start = 1000}, {});
    return CollectView::progressText(*c, 1000 + elapsed);
  };
  EXPECT_EQ(at(500'000'000, 4.9), "500 MB of 1 GB · a.mov");
  EXPECT_EQ(at(0, 60), "Zero KB of 1 GB · a.mov");
  EXPECT_EQ(at(500'000'000, 120), "500 MB of 1 GB · about 2 min left · a.mov");
  EXPECT_EQ(at(250'000'000, 6), "250 MB of 1 GB · under a minute left · a.mov");
}

}  // namespace
}  // namespace vantrel
