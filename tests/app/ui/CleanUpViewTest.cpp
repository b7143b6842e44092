/*
 * Drives the clean-up page through the widgets a user would see. The view holds no state of its
 * own choosing: it asks the fixture for `shown`, and every user action ends as a line in `log`. A
 * test puts in a state with set(), reads texts, buttons and rows back, clicks, and compares the
 * log. As the actions only write to the log, a click leaves the state as it was, and several
 * clicks can follow one set(). The rows are painted by a delegate, so they are clicked by position
 * and not as widgets.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/CleanUpView.h"
#include "app/ui/PlainButton.h"
#include "app/ui/RelinkRowDelegate.h"
#include "app/ui/RelinkRows.h"

namespace vantrel {
namespace {

using CleanShown = cleanPage::Shown;

// `can` false makes an item that has to stay: it carries a reason, and callers pass `on` as false
// with it. The page shows such an item as "stayingRow" instead of "oldRow".
CleanUp::Item cleanItem(const std::string& name, bool on, bool can = true) {
  return CleanUp::Item{.from = "/Jobs/Spring/" + name,
                       .copy = "/Jobs/Spring/copy of " + name,
                       .bytes = 1'000'000,
                       .on = on,
                       .why = can ? std::nullopt : std::optional<std::string>("Another project uses it."),
                       .can = can};
}

std::shared_ptr<const CleanUp> cleanPlan(std::vector<CleanUp::Item> items) {
  auto plan = std::make_shared<CleanUp>(CleanUp::Facts{});
  plan->items = std::move(items);
  return plan;
}

// An entry for a project already put away. The view tests move no files, so the paths need not
// exist and the checksum is never compared with anything here.
CleanUp::Away cleanEntry(const std::string& name) {
  return CleanUp::Away{.from = "/Jobs/Spring/" + name, .to = "/Jobs/Spring/_Archive/" + name, .sum = "0"};
}

class CleanUpViewTest : public ::testing::Test {
 protected:
  CleanUpViewTest() {
    CleanUpView::Actions actions;
    actions.look = [this] { log.push_back("look"); };
    actions.setPlace = [this](const CleanUp::Place& place) {
      // Any place other than the Trash is logged as "beside", a chosen folder included.
      log.push_back(place.kind == CleanUp::Place::Kind::trash ? "setPlace trash" : "setPlace beside");
    };
    actions.chooseFolder = [this] { log.push_back("chooseFolder"); };
    actions.checkCopies = [this] { log.push_back("checkCopies"); };
    actions.skipChecks = [this] { log.push_back("skipChecks"); };
    actions.toggle = [this](const CleanUp::Item& item) {
      // The item arrives as it stood when clicked, not as it will be. A click on a ticked row
      // therefore logs "on", although it asks to switch the item off.
      log.push_back("toggle " + item.from + (item.on ? " on" : " off"));
    };
    actions.putAway = [this] { log.push_back("putAway"); };
    actions.putBack = [this](const std::vector<CleanUp::Away>& entries) {
      std::string line = "putBack";
      for (const auto& entry : entries) line += " " + entry.from;
      log.push_back(line);
    };
    actions.stop = [this] { log.push_back("stop"); };
    actions.toOthers = [this] { log.push_back("toOthers"); };
    // The view gets a function and not a copy of the state, so it reads `shown` anew whenever it
    // refreshes.
    view = std::make_unique<CleanUpView>([this] { return shown; }, std::move(actions));
    view->resize(900, 700);
  }

  // The order matters: refresh() reads `shown`, so the state must be stored first. The events are
  // then run so that work the refresh has queued is done before a test looks at the widgets.
  void set(CleanShown next) {
    shown = std::move(next);
    view->refresh();
    QCoreApplication::processEvents();
  }
  // Replaced parts wait hidden for their deletion: only what is shown counts.
  template <typename T>
  T* shownChild(const QString& name) const {
    for (auto* found : view->findChildren<T*>(name)) {
      // isVisibleTo asks whether the widget would be seen if the view were on screen. Plain
      // isVisible would be false for everything here, because most tests never show the view.
      if (found->isVisibleTo(view.get())) return found;
    }
    return nullptr;
  }
  QAbstractButton* button(const char* name) const { return shownChild<QAbstractButton>(QString::fromLatin1(name)); }
  QString text(const char* name) const {
    auto* label = shownChild<QLabel>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<none>");
  }
  QWidget* part(const char* name) const { return shownChild<QWidget>(QString::fromLatin1(name)); }
  // The segment of a choice (by the choice's object name) with this title.
  PlainButton* segment(const char* choice, const QString& title) const {
    auto* holder = part(choice);
    if (holder == nullptr) return nullptr;
    // The segments of both choices share one object name, so the search starts at the holder and
    // compares titles. Null means that the choice isn't shown or has no such segment.
    for (auto* found : holder->findChildren<PlainButton*>(QStringLiteral("segment"))) {
      auto* label = found->findChild<QLabel*>(QStringLiteral("segmentTitle"));
      if (label != nullptr && label->text() == title) return found;
    }
    return nullptr;
  }
  // The foot's buttons, left to right, enabled ones marked with +.
  std::string foot() const {
    std::string out;
    auto* holder = part("cleanFoot");
    if (holder == nullptr) return "<none>";
    std::vector<QAbstractButton*> buttons;
    for (auto* found : holder->findChildren<QAbstractButton*>()) {
      if (found->isVisibleTo(view.get())) buttons.push_back(found);
    }
    // findChildren returns widgets in the order of the object tree, which need not be the order on
    // screen. x() counts from the parent, so the comparison holds for buttons with the same
    // parent.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (auto* found : buttons) {
      if (!out.empty()) out += " ";
      out += found->objectName().toStdString() + (found->isEnabled() ? "+" : "");
    }
    return out;
  }
  const RelinkRows& rows() const { return *static_cast<RelinkRows*>(view->list()->model()); }
  int rowOf(const char* name, int nth = 0) const {
    for (int row = 0; row < rows().rowCount(); ++row) {
      // `nth` goes down only on a row whose name matches, because && skips the right side
      // otherwise. For nth 1 the first match compares 1 and leaves 0, and the second match
      // compares 0 and is returned.
      if (rows().line(row).objectName == QString::fromLatin1(name) && nth-- == 0) return row;
    }
    return -1;
  }
  // Clicks a painted row. `control` is kMain for the body of the row or the index of one of its
  // controls. The assertion leaves this helper and not the test, but it still marks the test as
  // failed when the row is missing.
  void click(int row, int control) {
    ASSERT_GE(row, 0);
    const QModelIndex index = rows().index(row);
    // The row must be scrolled into view before its rectangle is taken, as the click goes to a
    // position inside the viewport. The delegate then gives the same parts for that rectangle as
    // it lays out for drawing.
    view->list()->scrollTo(index);
    const QRect rect = view->list()->visualRect(index);
    const auto parts = RelinkRowDelegate::parts(rect, rows().line(row));
    const QPoint at = control == RelinkRowDelegate::kMain
                          ? parts.main.center()
                          : parts.controls.at(static_cast<std::size_t>(control)).center();
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }

  CleanShown shown;
  std::vector<std::string> log;
  // Declared last and so destroyed first: the view's callbacks use `shown` and `log`, which must
  // outlive it.
  std::unique_ptr<CleanUpView> view;
};

// The main button is there as soon as there is something to put away or a look is under way, and
// it is enabled only in Ready with a fresh plan and at least one item on. One entry put away
// offers no button for all, two do. While files move, stop is the only button left. An empty
// `foot` means the foot is there without buttons.
TEST_F(CleanUpViewTest, TheMainButtonShowsAndWorksByTheState) {
  const auto two = cleanPlan({cleanItem("A.prproj", true), cleanItem("B.prproj", true)});
  const auto allOff = cleanPlan({cleanItem("A.prproj", false)});
  const auto staying = cleanPlan({cleanItem("A.prproj", false, false)});
  const std::vector<CleanUp::Away> one = {cleanEntry("C.prproj")};
  const std::vector<CleanUp::Away> both = {cleanEntry("C.prproj"), cleanEntry("D.prproj")};
  const CleanUp::Options trash{.place = CleanUp::Place::trash()};
  const struct Case {
    const char* what;
    CleanShown shown;
    const char* foot;
    const char* count;  // the foot's summary
    const char* main;   // the main button's title
  } cases[] = {
      {"ready", {.state = Cleaner::Ready{}, .plan = two}, "putAway+", "2 projects", "Put away"},
      {"ready, to the Trash",
       {.state = Cleaner::Ready{}, .plan = two, .options = trash},
       "putAway+",
       "2 projects",
       "Move to Trash"},
      {"stale", {.state = Cleaner::Ready{}, .plan = two, .stale = true}, "putAway", "2 projects", "Put away"},
      {"looking with the last plan", {.state = Cleaner::Looking{}, .plan = two}, "putAway", "2 projects", "Put away"},
      {"looking without a plan", {.state = Cleaner::Looking{}}, "putAway", "<none>", "Put away"},
      {"every item off", {.state = Cleaner::Ready{}, .plan = allOff}, "putAway", "<none>", "Put away"},
      {"only staying items", {.state = Cleaner::Ready{}, .plan = staying}, "putAway", "<none>", "Put away"},
      {"no plan", {.state = Cleaner::Ready{}}, "", "<none>", "<none>"},
      {"an empty plan", {.state = Cleaner::Ready{}, .plan = cleanPlan({})}, "", "<none>", "<none>"},
      {"one entry", {.state = Cleaner::Ready{}, .away = one}, "", "<none>", "<none>"},
      {"two entries",
       {.state = Cleaner::Ready{}, .plan = two, .away = both},
       "putAllBack+ putAway+",
       "2 projects",
       "Put away"},
      {"two entries while looking",
       {.state = Cleaner::Looking{}, .away = both},
       "putAllBack putAway",
       "<none>",
       "Put away"},
      {"a problem",
       {.state = Cleaner::Ready{}, .away = both, .problem = "No."},
       "putAllBack+ otherFolders+",
       "<none>",
       "<none>"},
      {"moving", {.state = Cleaner::Moving{0, 2, "A.prproj"}, .plan = two, .away = both}, "stop+", "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.shown);
    EXPECT_EQ(foot(), c.foot);
    EXPECT_EQ(text("countText").toStdString(), c.count);
    auto* main = button("putAway");
    EXPECT_EQ(main != nullptr ? main->text().toStdString() : "<none>", c.main);
  }

  set({.state = Cleaner::Ready{}, .plan = two, .away = both});
  EXPECT_TRUE(text("sizeText").startsWith(QStringLiteral(" · ")));
  // Both clicks work on the same state, since the logged actions change nothing. Putting all back
  // must hand over both entries in one call, which the single "putBack" line with two paths shows.
  button("putAway")->click();
  button("putAllBack")->click();
  set({.state = Cleaner::Ready{}, .problem = "No."});
  button("otherFolders")->click();
  set({.state = Cleaner::Moving{0, 1, "Asking other folders once more"}});
  // The third value of Moving is shown as it stands, so it can be a phrase as well as a file name.
  // The word follows the total: "0 of 1 project".
  EXPECT_EQ(text("progressText"), QStringLiteral("0 of 1 project · Asking other folders once more"));
  button("stop")->click();
  EXPECT_EQ(log, (std::vector<std::string>{"putAway", "putBack /Jobs/Spring/C.prproj /Jobs/Spring/D.prproj", "toOthers",
                                           "stop"}));
}

// Checks which segment is selected for given options and what a click on another one asks for. The
// selection follows the options in `shown`, so the clicks here are logged but select nothing.
TEST_F(CleanUpViewTest, TheChoicesOfWhereAndTheChecksOfTheCopies) {
  const auto two = cleanPlan({cleanItem("A.prproj", true), cleanItem("B.prproj", true)});
  // Without items there is nothing to choose.
  set({.state = Cleaner::Ready{}, .plan = cleanPlan({})});
  EXPECT_EQ(part("cleanChoices"), nullptr);

  set({.state = Cleaner::Ready{}, .plan = two, .options = {.verify = false}});
  ASSERT_NE(part("cleanChoices"), nullptr);
  EXPECT_TRUE(part("cleanChoices")->isEnabled());
  EXPECT_TRUE(segment("moveChoice", QStringLiteral("_Archive beside each"))->selected());
  EXPECT_TRUE(part("checkChoice")->isEnabled());
  EXPECT_TRUE(segment("checkChoice", QStringLiteral("Off"))->selected());
  segment("moveChoice", QStringLiteral("Trash"))->click();
  segment("moveChoice", QStringLiteral("Another folder…"))->click();
  segment("checkChoice", QStringLiteral("On"))->click();

  // The Trash forces the checks, and they cannot be switched off.
  set({.state = Cleaner::Ready{}, .plan = two, .options = {.place = CleanUp::Place::trash(), .verify = false}});
  // The options still say verify false, yet On is selected. The view works out what holds from the
  // place and the option together and doesn't show the stored option as it is.
  EXPECT_TRUE(segment("moveChoice", QStringLiteral("Trash"))->selected());
  EXPECT_FALSE(part("checkChoice")->isEnabled());
  EXPECT_TRUE(segment("checkChoice", QStringLiteral("On"))->selected());
  EXPECT_FALSE(segment("checkChoice", QStringLiteral("Off"))->selected());
  EXPECT_EQ(text("pageDetail"), QStringLiteral("Each one has a relinked copy that finds its files."));

  // A chosen folder shows by its name; a refused one leaves it and shows the note.
  set({.state = Cleaner::Ready{},
       .plan = two,
       .options = {.place = CleanUp::Place::folder("/Backups/Old projects")},
       .note = "\u201CDesign\u201D is inside \u201CSpring\u201D. Choose a folder outside it."});
  EXPECT_TRUE(segment("moveChoice", QStringLiteral("Old projects"))->selected());
  // The chosen folder's name takes the place of the "Another folder…" title, so the old title must
  // be gone and not stand beside it.
  EXPECT_EQ(segment("moveChoice", QStringLiteral("Another folder…")), nullptr);
  EXPECT_EQ(text("note"),
            QStringLiteral("\u201CDesign\u201D is inside \u201CSpring\u201D. Choose a folder outside it."));

  // While reading or moving the choices and the list are off.
  set({.state = Cleaner::Looking{}, .plan = two});
  EXPECT_FALSE(part("cleanChoices")->isEnabled());
  EXPECT_FALSE(view->list()->isEnabled());
  // Only the three clicks made in the first state with items are logged. Showing the later states
  // must not call an action by itself.
  EXPECT_EQ(log, (std::vector<std::string>{"setPlace trash", "chooseFolder", "checkCopies"}));
}

// The plan has one item on, one off and one that stays, so "1 old project" in the title counts
// just what would be put away.
TEST_F(CleanUpViewTest, TitleAndDetailAndTheRowsCallTheController) {
  const CleanShown ready{.state = Cleaner::Ready{},
                         .plan = cleanPlan({cleanItem("A.prproj", true), cleanItem("B.prproj", false),
                                            cleanItem("S.prproj", false, false)}),
                         .away = {cleanEntry("C.prproj"), cleanEntry("D.prproj")},
                         .root = "/Jobs/Spring"};
  set(ready);
  EXPECT_EQ(text("pageTitle"), QStringLiteral("Put away 1 old project."));
  EXPECT_EQ(text("pageDetail"), QStringLiteral("Each one has a relinked copy that finds its files."));
  click(rowOf("oldRow", 0), RelinkRowDelegate::kMain);
  click(rowOf("oldRow", 1), RelinkRowDelegate::kMain);
  click(rowOf("stayingRow"), RelinkRowDelegate::kMain);  // does nothing
  // Control 0 of an away row puts back that entry alone. The second row is clicked, so handing
  // over the wrong entry would show as C in the log.
  click(rowOf("awayRow", 1), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"toggle /Jobs/Spring/A.prproj on", "toggle /Jobs/Spring/B.prproj off",
                                           "putBack /Jobs/Spring/D.prproj"}));

  CleanShown after = ready;
  // `back` tells that the last run put projects back, and the title counts the entries in `done`.
  // The plan still has an item on, so the result of the last run takes precedence over the
  // invitation to put it away.
  after.last = Cleaner::Last{.done = {.away = {cleanEntry("C.prproj")}}, .back = true};
  set(after);
  EXPECT_EQ(text("pageTitle"), QStringLiteral("1 old project put back."));
  EXPECT_EQ(text("pageDetail"), QStringLiteral("They're where they were."));

  // The list does not take clicks while files move.
  CleanShown moving = ready;
  moving.state = Cleaner::Moving{0, 2, "A.prproj"};
  set(moving);
  log.clear();
  // click() needs the row to exist, so this also proves that the rows stay in the list while files
  // move. The log was cleared before, so anything in it could only come from this click.
  click(rowOf("oldRow", 0), RelinkRowDelegate::kMain);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(text("pageTitle"), QStringLiteral("Putting old projects away."));
}

// A reading 10 seconds old is fresh enough, one 61 seconds old is not. The ages come from `read`
// and `now` in the state, so the test needs no waiting.
TEST_F(CleanUpViewTest, ComingOnScreenReadsOnlyWhenDue) {
  const Date at = now();
  set({.state = Cleaner::Ready{}, .read = at - 10, .now = at});
  view->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.empty());
  // The view has to leave the screen first, as show() on a visible widget sends no new show event.
  view->hide();
  set({.state = Cleaner::Ready{}, .read = at - 61, .now = at});
  view->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(log, std::vector<std::string>{"look"});
  set({.state = Cleaner::Moving{}, .read = at - 610, .now = at});
  // This reading is 610 seconds old, far past the limit, but a run is moving files and must not be
  // disturbed by a new look.
  view->appear();
  set({.state = Cleaner::Ready{}, .problem = "No.", .read = at, .now = at});
  // Here the reading is brand new, and the problem alone makes the view look again. The second
  // "look" in the log comes from this call, because the one during the move adds none.
  view->appear();
  EXPECT_EQ(log, (std::vector<std::string>{"look", "look"}));
}

}  // namespace
}  // namespace vantrel
