/*
 * Checks the page of online-only files by putting a Fetcher and a Dropbox sign-in into chosen
 * states and reading the page's widgets. No test starts a download: set() hands the Fetcher its
 * state, lists, ticks and last outcome, then lets the page redraw. Tests press lines, headings and
 * buttons and compare both what is shown and the set of ticked ids the controller holds. Addresses
 * to open and paths to reveal end up in two vectors, so neither a browser nor a file manager is
 * started. show() must come before any lookup of a widget, since lookups go through the page it
 * makes.
 */
#include "app/ui/OnlineView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/OneLine.h"
#include "app/ui/PageLine.h"
#include "app/ui/PlainButton.h"
#include "app/ui/ProgressLine.h"
#include "app/ui/Tick.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/SignInFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using Online::Item;
using Online::Way;
using testing::waitFor;

// One item for each way the tests use. The ids are full paths and double as the keys of the ticked
// set; the sizes feed the foot of the page, where 2'000'000 is shown as 2 MB.
const Item kProject{"/Users/ann/Job/Edit.prproj", 2'000'000, Way::sync};
const Item kClip{"/Users/ann/Dropbox/Job/a.mov", 3'000'000, Way::dropbox};
// Has no size, and the page can't fetch it: its tick never counts towards the download.
const Item kByHand{"/Users/ann/Shared/b.psd", std::nullopt, Way::hand};

// The page over a Fetcher whose fields the test sets, and a sign-in that stores nothing.
class OnlinePage : public ::testing::Test {
 protected:
  OnlinePage() {
    c = makeOperation<Fetcher>(background, report, [](const std::string&) {});
    box = std::make_unique<DropboxSignIn>(
        background, disk / "data",
        DropboxSignIn::Services{.keychain = std::make_shared<testing::MemoryKeychain>(),
                                .browser = [this](const std::string& url) {
                                  // The address is noted and the answer is true, as if a browser
                                  // had opened it. An empty vector therefore proves that the
                                  // sign-in never got that far.
                                  opened.push_back(url);
                                  return true;
                                }});
    // Puts the sign-in into a known start: no account and no message.
    box->showForPictures("", std::nullopt, std::nullopt);
  }

  void show() {
    view = std::make_unique<OnlineView>(c, *box, report, [this](const std::string& path) { revealed.push_back(path); });
    view->resize(880, 640);
    view->show();
    QCoreApplication::processEvents();
  }
  // Each call replaces the whole picture. Leaving out the last two arguments means no outcome and
  // no message, so nothing of an earlier call lingers.
  void set(Fetcher::State state, std::vector<Item> projects, std::vector<Item> files, std::set<std::string> on,
           std::optional<Fetcher::Last> last = std::nullopt, std::optional<std::string> problem = std::nullopt) {
    c->showForPictures(std::move(state), std::move(projects), std::move(files), std::move(on), std::move(last),
                       std::move(problem));
    QCoreApplication::processEvents();
  }

  // Replaced parts wait hidden for their deletion: only what is shown counts.
  template <typename T>
  std::vector<T*> shown(const char* name) const {
    std::vector<T*> out;
    for (auto* found : view->findChildren<T*>(QString::fromLatin1(name))) {
      if (found->isVisibleTo(view.get())) out.push_back(found);
    }
    return out;
  }
  QString text(const char* name) const {
    const auto found = shown<QLabel>(name);
    return found.empty() ? QStringLiteral("<none>") : found.front()->text();
  }
  // Clicks, then lets the redrawn page show.
  static void press(QAbstractButton* target) {
    // A missing button is reported here and press() returns, but the calling test goes on.
    ASSERT_NE(target, nullptr);
    target->click();
    QCoreApplication::processEvents();
  }
  // Null means that no such button is shown, which several tests expect. When there are several of
  // that name, the first one is returned.
  QAbstractButton* button(const char* name) const {
    const auto found = shown<QAbstractButton>(name);
    return found.empty() ? nullptr : found.front();
  }

  // Members are destroyed in reverse order: the page goes first, then the sign-in and the Fetcher,
  // and the report and the background they were given go after them.
  testing::TempDir disk;
  Background background{1};
  const Report report{"Job", "", 0, {}, {}, false};
  std::shared_ptr<Fetcher> c;
  std::unique_ptr<DropboxSignIn> box;
  std::unique_ptr<OnlineView> view;
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
};

// Title and detail are static functions of the controller, so no page is made here and show()
// isn't called.
TEST_F(OnlinePage, TitleAndDetailFollowTheController) {
  const Fetcher::State ready = Fetcher::Ready{};
  struct Case {
    const char* what;
    Fetcher::State state;
    std::vector<Item> projects;
    std::vector<Item> files;
    std::optional<Fetcher::Last> last;
    std::optional<std::string> problem;
    QString title;
    QString detail;
  };
  // The rows also settle which message wins. After a run that brought nothing down the title tells
  // the outcome, although a file is still online only. A problem takes the place of the detail and
  // leaves the title alone. One project gives "Its contents aren't", two files give "Their
  // contents aren't".
  const Case cases[] = {
      {"fresh", Fetcher::Looking{}, {}, {}, {}, {}, "Looking up their sizes…", "Nothing is downloaded by looking."},
      {"getting", Fetcher::Getting{0, 1, "a.mov"}, {kProject}, {}, {}, {}, "Downloading.", "You can close this window."},
      {"nothing away", ready, {}, {}, {}, {}, "Nothing here is online only.", "Every project's contents are on this Mac."},
      {"one project", ready, {kProject}, {}, {}, {}, "1 project online only.",
       "Its contents aren't on this Mac, so it couldn't be read. Only what you tick is downloaded."},
      {"files only", ready, {}, {kClip, kByHand}, {}, {}, "2 files online only.",
       "Their contents aren't on this Mac, so they couldn't be read. Only what you tick is downloaded."},
      {"none came down", ready, {}, {kClip}, Fetcher::Last{0, {{kClip.id, "Connect Dropbox first."}}}, {},
       "Nothing was downloaded.", "Everything is as it was."},
      {"one came down", ready, {}, {}, Fetcher::Last{1, {}}, {}, "1 file downloaded.",
       "The folder is checked again with what's new."},
      {"a problem", ready, {kProject}, {}, {}, "Dropbox can't be reached.", "1 project online only.",
       "Dropbox can't be reached."},
  };
  for (const auto& test : cases) {
    // All the values are set anew for each row, so the rows don't depend on their order.
    c->showForPictures(test.state, test.projects, test.files, {}, test.last, test.problem);
    EXPECT_EQ(OnlineView::title(*c), test.title) << test.what;
    EXPECT_EQ(OnlineView::detail(*c), test.detail) << test.what;
  }
  // The noun follows the total, not the number done: 0 of 1 is "file".
  EXPECT_EQ(OnlineView::progressText({0, 1, "a.mov"}), QStringLiteral("0 of 1 file · a.mov"));
}

TEST_F(OnlinePage, RowsTicksAndTheFoot) {
  show();
  set(Fetcher::Ready{}, {kProject}, {kClip, kByHand}, {kProject.id, kByHand.id});
  // Two files are away as well, but as long as a project is, the title counts projects.
  EXPECT_EQ(text("pageTitle"), QStringLiteral("1 project online only."));
  EXPECT_EQ(shown<QWidget>("projectsLine").size(), 1u);
  // Lines come in the order of the list passed in: files[0] is the Dropbox clip, files[1] the one
  // to be brought down by hand.
  const auto files = shown<PageLine>("filesLine");
  ASSERT_EQ(files.size(), 2u);
  // A file only the user can bring down: no tick, a way to show it, and the offer to connect.
  EXPECT_EQ(files[1]->button(), nullptr);
  EXPECT_TRUE(files[1]->findChildren<Tick*>().empty());
  EXPECT_EQ(files[1]->toolTip(), QString::fromStdString(kByHand.id));
  ASSERT_NE(button("showInFolder"), nullptr);
  press(button("showInFolder"));
  // What is handed out for revealing is the item's id, which is its path.
  EXPECT_EQ(revealed, (std::vector<std::string>{kByHand.id}));
  EXPECT_EQ(shown<QWidget>("connectRow").size(), 1u);
  EXPECT_EQ(text("connectDetail"), QStringLiteral("Vantrel can then read these, and never change them"));

  // The foot counts what is chosen: the hand item's tick does not count.
  EXPECT_EQ(text("chosenCount"), QStringLiteral("1 file"));
  // The ticked ids are the project with 2'000'000 bytes and the hand item without a size, so the
  // foot says 1 file and 2 MB.
  EXPECT_EQ(text("chosenSize"), QStringLiteral(" · 2 MB"));
  ASSERT_NE(button("download"), nullptr);
  EXPECT_TRUE(button("download")->isEnabled());

  // A tap on a line ticks it; on a heading, all of its list.
  press(files[0]->button());
  EXPECT_EQ(c->on(), (std::set<std::string>{kProject.id, kClip.id, kByHand.id}));
  // The project was the whole of its list and already on, so its heading turns it off instead of
  // on.
  press(button("projectsHeader"));
  EXPECT_EQ(c->on(), (std::set<std::string>{kClip.id, kByHand.id}));
  EXPECT_EQ(text("chosenCount"), QStringLiteral("1 file"));
  press(button("filesHeader"));  // every fetchable file was on
  // The heading took out the clip and left the hand item's id alone: a heading changes what can be
  // fetched, nothing else.
  EXPECT_EQ(c->on(), (std::set<std::string>{kByHand.id}));
  // An id is still in the set, but none that can be downloaded. The count disappears, while the
  // button stays and is disabled.
  EXPECT_EQ(text("chosenCount"), QStringLiteral("<none>"));
  EXPECT_FALSE(button("download")->isEnabled());

  // Nothing can be tapped while looking.
  set(Fetcher::Looking{}, {kProject}, {kClip}, {kProject.id});
  // The whole content is disabled at once, so single lines need no state of their own for this.
  EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("onlineContent"))->isEnabled());
  EXPECT_FALSE(button("download")->isEnabled());
}

TEST_F(OnlinePage, ARunShowsItsProgressAndThenItsOutcome) {
  show();
  set(Fetcher::Getting{0, 1, "a.mov"}, {}, {kClip}, {kClip.id});
  EXPECT_EQ(text("progressText"), QStringLiteral("0 of 1 file · a.mov"));
  const auto progress = shown<ProgressLine>("fetchProgress");
  ASSERT_EQ(progress.size(), 1u);
  // 0 of 1 done gives 0.0; the file named in the text is being fetched and doesn't count yet.
  EXPECT_EQ(progress.front()->fraction(), 0.0);
  EXPECT_NE(button("stop"), nullptr);
  // While a run is on, Stop is shown and Download is not.
  EXPECT_EQ(button("download"), nullptr);

  set(Fetcher::Ready{}, {}, {kClip}, {kClip.id}, Fetcher::Last{0, {{kClip.id, "Connect Dropbox first."}}});
  EXPECT_EQ(text("pageTitle"), QStringLiteral("Nothing was downloaded."));
  // The outcome holds zero downloads and one failure, made of the clip's id and a reason. Each
  // failure gets a line with the reason as its detail.
  const auto failures = shown<PageLine>("failure");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures.front()->findChild<QLabel*>(QStringLiteral("lineDetail"))->text(),
            QStringLiteral("Connect Dropbox first."));
  // Any tick after a run puts the result away.
  press(shown<PageLine>("filesLine").front()->button());
  // The press took the clip's tick away, yet the clip is still online only, so the title goes back
  // from the outcome to the count.
  EXPECT_EQ(text("pageTitle"), QStringLiteral("1 file online only."));
  EXPECT_TRUE(shown<PageLine>("failure").empty());
}

TEST_F(OnlinePage, TheDropboxPartConnectsAndShowsTheAccount) {
  show();
  set(Fetcher::Ready{}, {}, {kByHand}, {});
  // One hand item is enough to bring up the Dropbox part, even with nothing ticked.
  QLineEdit* field = shown<QLineEdit>("appKey").front();
  EXPECT_EQ(field->placeholderText(), QStringLiteral("App key"));
  EXPECT_EQ(field->accessibleName(), QStringLiteral("Dropbox app key"));
  EXPECT_FALSE(button("connect")->isEnabled());
  // Typing keeps the field (and its focus); any text enables Connect, even a bad key.
  field->setFocus();
  QTest::keyClicks(field, "no good!");
  // The field must be the same object after eight keystrokes: if the page rebuilt it for each
  // change of the key, focus would be lost after the first.
  EXPECT_EQ(shown<QLineEdit>("appKey").front(), field);
  EXPECT_EQ(box->key(), "no good!");
  EXPECT_TRUE(button("connect")->isEnabled());
  press(button("connect"));
  // The key is judged on the press, not while typing. A bad one opens no address, and the reason
  // takes the place of the row's usual detail.
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(text("connectDetail"), QString::fromUtf8(DropboxSignIn::kNotAKey));

  // Connected: the account, or what it may do when Dropbox gave no address.
  box->showForPictures("abc", "ann@example.com", std::nullopt);
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown<QWidget>("connectRow").empty());
  const auto connected = shown<PageLine>("connectedLine");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected.front()->findChild<QLabel*>(QStringLiteral("lineDetail"))->text(),
            QStringLiteral("ann@example.com"));
  EXPECT_NE(button("disconnect"), nullptr);
  // An empty account still means connected, unlike nullopt. The line stays and tells what the
  // connection may do instead of showing an empty detail.
  box->showForPictures("abc", "", std::nullopt);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown<PageLine>("connectedLine").front()->findChild<QLabel*>(QStringLiteral("lineDetail"))->text(),
            QStringLiteral("Vantrel can only read"));

  // Nothing online only, no connection and no message: no Dropbox part, no button.
  box->showForPictures("", std::nullopt, std::nullopt);
  set(Fetcher::Ready{}, {}, {}, {});
  EXPECT_TRUE(shown<QWidget>("connectRow").empty());
  EXPECT_EQ(button("download"), nullptr);
  EXPECT_EQ(text("pageDetail"), QStringLiteral("Every project's contents are on this Mac."));
}

}  // namespace
}  // namespace vantrel
