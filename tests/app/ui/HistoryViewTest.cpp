#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/DropboxAccount.h"
#include "app/state/NightSearch.h"
#include "app/ui/Claude.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/HistoryView.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageLine.h"
#include "app/ui/Symbol.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::waitFor;

// The text of the label named `name` once replaced widgets are gone.
QString historyText(const QWidget& parent, const QString& name) {
  // processEvents alone can leave objects given to deleteLater alive, so the deletions are sent by
  // hand. Without the second call findChild could return the label of a row that has already been
  // replaced.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto* label = parent.findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QStringLiteral("<none>");
}

// The fatal assertion needs a function that returns void, and it ends this helper alone: after a
// null widget the test records a failure and goes on.
void historyClick(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, 4));
  QCoreApplication::processEvents();
}

// The widgets named `name` in the page once the replaced ones are gone.
std::vector<QWidget*> shownNamed(const QWidget& page, const QString& name) {
  // The returned pointers last until the page next replaces its rows, so callers ask again after a
  // click instead of keeping them.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The search goes through the whole tree below the page and does not look at visibility, so a
  // hidden widget with that name counts too.
  const auto found = page.findChildren<QWidget*>(name);
  return {found.begin(), found.end()};
}

// Each opened line as "label path".
std::vector<std::string> openLines(const QWidget& page) {
  std::vector<std::string> lines;
  for (QWidget* line : shownNamed(page, QStringLiteral("pathLine"))) {
    // The cast is unchecked: it relies on the name "pathLine" being given to OneLine widgets
    // alone. The label is a dynamic property, and where it is not set the line starts with a
    // space.
    const auto* path = static_cast<const OneLine*>(line);
    lines.push_back(path->property("label").toString().toStdString() + " " + path->text().toStdString());
  }
  return lines;
}

// The counts are fixed, so tests differ in time and changed paths alone. The "4" and "120"
// expected in a row come from here.
History::Check viewCheck(Date at, std::vector<std::string> fresh = {}, std::vector<std::string> gone = {}) {
  return History::Check{.at = at, .files = 120, .missing = 4, .new_ = std::move(fresh), .gone = std::move(gone)};
}

TEST(HistoryViewTest, StoredHistoriesFromNoneToSeveral) {
  // An empty list means the history was read and holds nothing. That differs from nullopt, used
  // further down, where the title stays blank.
  HistoryView none("Spring", historyPage::Checks{});
  EXPECT_EQ(historyText(none, "pageTitle"), "Not checked yet.");
  EXPECT_TRUE(shownNamed(none, "checkRow").empty());
  EXPECT_EQ(historyText(none, "headMissing"), "Missing");
  EXPECT_EQ(historyText(none, "headFiles"), "Linked files");

  // This check has a new missing path, yet its row reads "First check kept", since there is no
  // earlier check to compare it with.
  HistoryView once("Spring", historyPage::Checks{viewCheck(now() - 60, {"/Volumes/A/a.mov"})});
  EXPECT_EQ(historyText(once, "pageTitle"), "Checked once.");
  const auto rows = shownNamed(once, "checkRow");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(historyText(*rows[0], "lineDetail"), "First check kept");
  EXPECT_EQ(historyText(*rows[0], "missing"), "4");
  EXPECT_EQ(historyText(*rows[0], "files"), "120");

  // Still being read: no words yet, then the checks.
  HistoryView reading("Spring", std::nullopt);
  EXPECT_EQ(historyText(reading, "pageTitle"), "");
  // The newest check comes first: one minute ago, then two. Neither has changes, hence the
  // "Nothing new" title.
  reading.setPast({viewCheck(now() - 60), viewCheck(now() - 120)});
  EXPECT_EQ(historyText(reading, "pageTitle"), "Nothing new missing since the last check.");
  EXPECT_EQ(historyText(reading, "pageDetail"),
            "Each check of Spring is listed here, with what changed since the one before.");
  EXPECT_EQ(shownNamed(reading, "checkRow").size(), 2u);
}

TEST(HistoryViewTest, OnlyChecksWithChangesOpenAndOneAtATime) {
  const std::string longPath =
      "/Volumes/Archive 2024/Projects/Spring campaign/Graphics/Lower thirds/Final/Title card final v3 (approved).psd";
  // Four checks, newest first: a minute ago, then two, three and four days ago, at 86'400 seconds
  // a day. The title takes its count from the first (two new paths) and its date from the second,
  // which gives "2 new missing files since 2 days ago".
  HistoryView view("Spring",
                   historyPage::Checks{viewCheck(now() - 60, {"/Volumes/A/b.mov", longPath}, {"/C/x.wav"}),
                                       viewCheck(now() - 2 * 86'400), viewCheck(now() - 3 * 86'400, {}, {"/C/y.wav"}),
                                       viewCheck(now() - 4 * 86'400, {"/Volumes/A/old.mov"})});
  view.resize(700, 900);
  view.show();
  EXPECT_EQ(historyText(view, "pageTitle"), "2 new missing files since 2 days ago.");
  EXPECT_EQ(historyText(view, "pageDetail"), "Open a check to see what changed.");

  // Rows are looked up at each use, because a click can rebuild them and leave earlier pointers
  // dangling.
  const auto rowsNow = [&view] { return shownNamed(view, "checkRow"); };
  ASSERT_EQ(rowsNow().size(), 4u);
  // An empty optional means the row has no icon at all, which is how a row that cannot be opened
  // is told from a closed one.
  const auto icon = [](QWidget* row) -> std::optional<Symbol> {
    const auto* symbol = row->findChild<SymbolView*>(QStringLiteral("lineIcon"));
    return symbol != nullptr ? std::optional(symbol->symbol()) : std::nullopt;
  };
  const auto button = [](QWidget* row) { return row->findChild<QAbstractButton*>(QStringLiteral("lineButton")); };
  // The unchanged check and the oldest (whose changes the page does not tell) have neither.
  EXPECT_EQ(icon(rowsNow()[0]), Symbol::chevronRight);
  EXPECT_EQ(icon(rowsNow()[1]), std::nullopt);
  EXPECT_EQ(button(rowsNow()[1]), nullptr);
  EXPECT_EQ(historyText(*rowsNow()[1], "lineDetail"), "Nothing changed");
  EXPECT_EQ(icon(rowsNow()[2]), Symbol::chevronRight);
  EXPECT_EQ(historyText(*rowsNow()[3], "lineDetail"), "First check kept");
  EXPECT_EQ(icon(rowsNow()[3]), Symbol::chevronRight);  // it has changes of its own
  EXPECT_TRUE(openLines(view).empty());

  historyClick(button(rowsNow()[0]));
  EXPECT_TRUE(view.open().has_value());
  // New paths come first, in the order the check lists them, then those off the list.
  EXPECT_EQ(openLines(view),
            (std::vector<std::string>{"new /Volumes/A/b.mov", "new " + longPath, "off the list /C/x.wav"}));
  EXPECT_EQ(icon(rowsNow()[0]), Symbol::chevronDown);

  // The path: cut in the middle when narrow, whole as its tooltip, selectable.
  const auto paths = shownNamed(view, "pathLine");
  ASSERT_EQ(paths.size(), 3u);
  // Index 1 is the long path, the second of the new ones; the short paths beside it would fit
  // without a cut.
  auto* path = static_cast<OneLine*>(paths[1]);
  EXPECT_EQ(path->toolTip().toStdString(), longPath);
  EXPECT_EQ(path->mode(), Qt::ElideMiddle);
  EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
  // At this width the text no longer fits. shown() gives the cut text and text() the whole one, so
  // the start and the file's ending must survive while the two differ.
  path->resize(320, path->height());
  EXPECT_TRUE(path->shown().startsWith("/Volumes")) << path->shown().toStdString();
  EXPECT_TRUE(path->shown().endsWith("d).psd")) << path->shown().toStdString();
  EXPECT_NE(path->shown(), path->text());

  // Another row opens alone; the open row closes.
  historyClick(button(rowsNow()[2]));
  EXPECT_EQ(openLines(view), (std::vector<std::string>{"off the list /C/y.wav"}));
  EXPECT_EQ(icon(rowsNow()[0]), Symbol::chevronRight);
  EXPECT_EQ(icon(rowsNow()[2]), Symbol::chevronDown);
  // A second click on the open row closes it and opens no other, so open() is empty again.
  historyClick(button(rowsNow()[2]));
  EXPECT_TRUE(openLines(view).empty());
  EXPECT_EQ(view.open(), std::nullopt);
}

TEST(HistoryViewTest, OpeningACheckKeepsTheListWhereItIs) {
  historyPage::Checks past;
  // Each check has a change, so each row can be opened, and the number in its path tells which row
  // did: i = 36 gives "/Volumes/A/36", 37 hours ago.
  for (int i = 0; i < 40; ++i) past.push_back(viewCheck(now() - 3600.0 * (i + 1), {"/Volumes/A/" + std::to_string(i)}));
  HistoryView view("Spring", past);
  view.resize(700, 500);
  view.show();
  // The layout has to run first: until then the scroll bar does not know its range, and its
  // maximum could still be 0.
  QCoreApplication::processEvents();
  auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("historyScroll"));
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  const int scrolled = scroll->verticalScrollBar()->value();
  // With nothing to scroll, the comparison at the end would hold for any page, so the test stops
  // here.
  ASSERT_GT(scrolled, 0);
  // Row 36 is the fourth from the end of 40, near the bottom where the list now stands. Opening it
  // makes the content taller, and the position must stay at the old value, not move to the new
  // maximum or back to the top.
  historyClick(shownNamed(view, "checkRow")[36]->findChild<QAbstractButton*>(QStringLiteral("lineButton")));
  EXPECT_EQ(openLines(view), (std::vector<std::string>{"new /Volumes/A/36"}));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

// Someone signs in when the test says; remembers what the page asked.
class TestDropbox final : public DropboxAccount {
 public:
  std::optional<std::string> who() const override { return who_; }
  // Nothing is connected here. The token is kept so a test can ask later whether the page stopped
  // waiting.
  void open(std::stop_token stop) override { opens.push_back(std::move(stop)); }
  void disconnect() override {
    ++disconnects;
    signIn(std::nullopt);
  }
  // The name is stored before the signal goes out, because a directly connected slot reads who()
  // while the signal is being sent.
  void signIn(std::optional<std::string> who) {
    who_ = std::move(who);
    emit whoChanged();
  }

  // One token for each call of open(), in order, so the size also tells how often the page asked.
  std::vector<std::stop_token> opens;
  int disconnects = 0;

 private:
  std::optional<std::string> who_;
};

// Points the XDG data folders, where the Claude application's entry is looked up, at a
// folder of the test's own.
class ClaudeDataHome {
 public:
  // The old values are read in the initializer list, before the body overwrites them, so the
  // destructor can put them back.
  explicit ClaudeDataHome(const std::string& home) : home_(qgetenv("XDG_DATA_HOME")), dirs_(qgetenv("XDG_DATA_DIRS")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home));
    // The system-wide folders are replaced too; otherwise a Claude entry installed on the machine
    // would be found and the row would show too early.
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(home + "/none"));
  }
  ~ClaudeDataHome() {
    qputenv("XDG_DATA_HOME", home_);
    qputenv("XDG_DATA_DIRS", dirs_);
  }

 private:
  QByteArray home_;
  QByteArray dirs_;
};

// The callbacks handed to a page capture this fixture, so a page must not outlive it. Pages are
// locals of the test body and go first.
class SettingsViewTest : public ::testing::Test {
 protected:
  SettingsView::Services services(const std::string& autostart) {
    // The program path holds a space on purpose: the entry written for it has to quote the path.
    return {.login = LoginItem(autostart, "/opt/My Apps/Vantrel/vantrel"),
            .night = [this] { return readNightHours(*defaults_); },
            .setNight = [this](bool night) { storeNight(*defaults_, night); },
            .dropbox = box_,
            .claudeFound = [] { return Claude::entry().has_value(); },
            .addToClaude = [this] { ++claudeAdds_; }};
  }
  QWidget* named(const QWidget& page, const QString& name) {
    const auto found = shownNamed(page, name);
    return found.empty() ? nullptr : found.front();
  }
  QString buttonText(const QWidget& page, const QString& name) {
    const auto* button = dynamic_cast<QAbstractButton*>(named(page, name));
    return button != nullptr ? button->text() : QStringLiteral("<none>");
  }
  // The text of label `label` inside the widget named `name`, read at one moment.
  QString inside(const QWidget& page, const QString& name, const QString& label) {
    // Events run once, in named(), and the label is then searched directly. Going through
    // historyText would run them again and could delete the widget just found.
    auto* widget = named(page, name);
    const auto* found = widget != nullptr ? widget->findChild<QLabel*>(label) : nullptr;
    return found != nullptr ? found->text() : QStringLiteral("<none>");
  }
  QString headDetail(const QWidget& page) { return inside(page, "pageHead", "pageDetail"); }

  TempDir disk_;
  Background background_{1};
  std::shared_ptr<MemoryDefaults> defaults_ = std::make_shared<MemoryDefaults>();
  std::shared_ptr<TestDropbox> box_ = std::make_shared<TestDropbox>();
  int claudeAdds_ = 0;
};

TEST_F(SettingsViewTest, RowsFollowTheNightSettingClaudeAndDropbox) {
  // Declared before the page, so the changed environment outlasts it; the page looks for the entry
  // again when it is shown.
  const ClaudeDataHome data(disk_ / "data");
  SettingsView page(background_, services(disk_ / "autostart"));
  page.resize(800, 600);
  page.show();
  EXPECT_EQ(inside(page, "pageHead", "pageTitle"), "Settings");
  EXPECT_EQ(headDetail(page), "Where copies go is set on the Collect, Relink and Clean Up pages.");
  EXPECT_EQ(inside(page, "loginRow", "lineName"), "Open when you log in");
  EXPECT_EQ(inside(page, "loginRow", "lineDetail"), "Night searches need Vantrel open");
  EXPECT_EQ(inside(page, "nightRow", "lineDetail"), "From 8 PM until 6 AM. The hours are on the Other folders page");
  EXPECT_EQ(buttonText(page, "nightRowButton"), "On");
  // With no Claude entry and nobody signed in, the two rows are left out altogether rather than
  // greyed out.
  EXPECT_EQ(named(page, "claudeRow"), nullptr);
  EXPECT_EQ(named(page, "dropboxRow"), nullptr);

  // The night search: the setting the other folders read.
  historyClick(named(page, "nightRowButton"));
  EXPECT_EQ(defaults_->value("night").toBool(), false);
  EXPECT_EQ(buttonText(page, "nightRowButton"), "Off");
  historyClick(named(page, "nightRowButton"));
  EXPECT_EQ(defaults_->value("night").toBool(), true);

  // The Claude application, looked up again when the page shows again.
  disk_.write("data/applications/com.anthropic.claudefordesktop.desktop", "[Desktop Entry]\nExec=claude %f\n");
  // The entry is written before this hide and show, and it is the showing that makes the page look
  // again.
  page.hide();
  page.show();
  ASSERT_NE(named(page, "claudeRow"), nullptr);
  EXPECT_EQ(inside(page, "claudeRow", "lineName"), "Use Vantrel in Claude");
  EXPECT_EQ(buttonText(page, "claudeRowButton"), "Add to Claude…");
  historyClick(named(page, "claudeRowButton"));
  EXPECT_EQ(claudeAdds_, 1);

  // Dropbox: the connection is opened while the page shows, and no longer waited for
  // when it goes.
  ASSERT_EQ(box_->opens.size(), 2u);
  EXPECT_TRUE(box_->opens[0].stop_requested());
  EXPECT_FALSE(box_->opens[1].stop_requested());
  // No new show is needed here: whoChanged makes the page add the row.
  box_->signIn("Ann Example");
  ASSERT_NE(named(page, "dropboxRow"), nullptr);
  EXPECT_EQ(inside(page, "dropboxRow", "lineDetail"), "Signed in as Ann Example");
  // The click calls disconnect(), which clears the name and emits whoChanged, and the page then
  // drops the row.
  historyClick(named(page, "dropboxRowButton"));
  EXPECT_EQ(box_->disconnects, 1);
  EXPECT_EQ(named(page, "dropboxRow"), nullptr);
  page.hide();
  EXPECT_TRUE(box_->opens[1].stop_requested());
}

TEST_F(SettingsViewTest, TheLoginItemIsWrittenAndRemovedAndARefusalIsTold) {
  // The autostart folder cannot be made while a file holds its place.
  const std::string blocker = disk_.write("config", "not a folder");
  // The path runs through "config", which is a plain file for now, so making the folder fails with
  // "Not a directory".
  const std::string autostart = disk_ / "config/autostart";
  SettingsView page(background_, services(autostart));
  page.show();
  // The button's text counts once the page has finished switching, so the test waits before
  // reading it.
  EXPECT_TRUE(waitFor([&] { return !page.switching(); }));
  EXPECT_EQ(buttonText(page, "loginRowButton"), "Off");

  // The click returns before the change is done; waiting for switching() to end lets the next line
  // read the result.
  const auto switchOnce = [&] {
    historyClick(named(page, "loginRowButton"));
    EXPECT_TRUE(waitFor([&] { return !page.switching(); }));
  };
  switchOnce();
  EXPECT_EQ(buttonText(page, "loginRowButton"), "Off");
  // A refusal takes the place of the page's standing words in the head, followed by the system's
  // own reason, while the button stays "Off".
  EXPECT_TRUE(headDetail(page).startsWith("The system didn't change that: ")) << headDetail(page).toStdString();
  EXPECT_TRUE(headDetail(page).contains("Not a directory")) << headDetail(page).toStdString();
  EXPECT_FALSE(headDetail(page).contains("System Settings"));

  // Once the place is free, the switch works and the page's own words come back.
  std::filesystem::remove(blocker);
  // With the file gone neither "config" nor "autostart" exists, so the switch has to make both
  // folders.
  switchOnce();
  EXPECT_EQ(buttonText(page, "loginRowButton"), "On");
  EXPECT_EQ(headDetail(page), "Where copies go is set on the Collect, Relink and Clean Up pages.");
  // The line breaks around Exec make sure it is a whole line, and the quotes keep the path with
  // its space in one piece.
  const std::string entry = testing::readText(autostart + "/vantrel.desktop");
  EXPECT_NE(entry.find("\nExec=\"/opt/My Apps/Vantrel/vantrel\"\n"), std::string::npos) << entry;

  // Read afresh when the page opens again.
  SettingsView again(background_, services(autostart));
  again.show();
  // The second page shares no state with the first about the login item, so "On" can come from the
  // written entry alone.
  EXPECT_TRUE(waitFor([&] { return buttonText(again, "loginRowButton") == "On"; }));

  // This clicks the first page, the one switchOnce captured, and switching off deletes the entry.
  switchOnce();
  EXPECT_EQ(buttonText(page, "loginRowButton"), "Off");
  EXPECT_FALSE(std::filesystem::exists(autostart + "/vantrel.desktop"));
}

}  // namespace
}  // namespace vantrel
