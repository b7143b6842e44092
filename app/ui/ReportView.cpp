
/*
 * Builds the frame of the report window and keeps it in step with the report and page on show. A
 * change in the Checker arrives through follow(), which hands the report to setReport(); that
 * rebuilds the sidebar and the linked-files page, then calls showPage(). A click on a sidebar row
 * takes the other way round: go() asks the Checker for the page, and its pageChanged signal brings
 * back highlight() and showPage(). The other pages are made by made() when first shown and kept in
 * made_, while the linked-files page is held apart in links_.
 */
#include "app/ui/ReportView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "app/state/Checker.h"
#include "app/state/HistoryStore.h"
#include "app/state/LinkedFiles.h"
#include "app/state/Support.h"
#include "app/ui/Claude.h"
#include "app/ui/CleanUpView.h"
#include "app/ui/CollectView.h"
#include "app/ui/Hair.h"
#include "app/ui/HistoryView.h"
#include "app/ui/LinksPage.h"
#include "app/ui/Look.h"
#include "app/ui/MoveView.h"
#include "app/ui/OneLine.h"
#include "app/ui/OnlineView.h"
#include "app/ui/OthersView.h"
#include "app/ui/PageHead.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "app/ui/RelinkView.h"

namespace vantrel {
namespace {

// The window's own words.
namespace words {
const QString product = QStringLiteral("Vantrel");
const QString setup = QStringLiteral("Setup");
const QString checked = QStringLiteral("checked");
const QString inboundNotChecked = QStringLiteral("not checked");
}  // namespace words

struct Row {
  Page page;
  const char* title;
};
// The order here is the order in the sidebar, and title() reads the same tables. Page::online is
// in neither table, so it gets no row; the Collect page's action leads to it.
constexpr Row kFolderRows[] = {
    {Page::links, "Linked files"}, {Page::move, "Check a move"}, {Page::collect, "Collect"},
    {Page::relink, "Relink"},      {Page::clean, "Clean Up"},
};
constexpr Row kSetupRows[] = {
    {Page::others, "Other folders"}, {Page::history, "History"}, {Page::settings, "Settings"}};

// The pages that belong to one folder: another folder's report gets them afresh.
bool ofOneFolder(Page page) {
  // History is left out although it shows one folder's checks: made() reads them again at each
  // showing and passes the folder's name along. The linked-files page is left out because it is
  // not kept in made_.
  return page == Page::move || page == Page::collect || page == Page::relink || page == Page::clean ||
         page == Page::online;
}

QString title(Page page) {
  for (const auto& row : kFolderRows) {
    if (row.page == page) return QString::fromUtf8(row.title);
  }
  // What is in neither table falls through to the last line, which is right for Page::online
  // alone; a new page without a row would get that title too.
  for (const auto& row : kSetupRows) {
    if (row.page == page) return QString::fromUtf8(row.title);
  }
  return QStringLiteral("Online-only files");
}

// These names end up in object names such as "row-links" and "page-settings", so changing one
// changes how the widget is found.
const char* pageName(Page page) {
  switch (page) {
    case Page::links:
      return "links";
    case Page::move:
      return "move";
    case Page::collect:
      return "collect";
    case Page::relink:
      return "relink";
    case Page::clean:
      return "clean";
    case Page::others:
      return "others";
    case Page::online:
      return "online";
    case Page::history:
      return "history";
    case Page::settings:
      return "settings";
  }
  return "";
}

void fill(QWidget* widget, const QColor& color) {
  QPalette colors = widget->palette();
  colors.setColor(QPalette::Window, color);
  widget->setPalette(colors);
  // A child widget does not paint its palette's window colour by itself; without this the colour
  // set above would not show.
  widget->setAutoFillBackground(true);
}

// The page when it is a `View` that shows `controller`, else null: an operation page
// follows its folder's controller, which the Checker may have made anew (from a newer
// report, or for another folder), and is made again for a new one.
template <typename View, typename Controller>
View* showing(QWidget* page, const std::shared_ptr<Controller>& controller,
              const std::shared_ptr<Controller>& (View::*of)() const) {
  auto* view = dynamic_cast<View*>(page);
  return view != nullptr && (view->*of)() == controller ? view : nullptr;
}

}  // namespace

ReportView::ReportView(Checker& app, QWidget* parent) : QWidget(parent), app_(&app) {
  build();
  connect(app_, &Checker::shownChanged, this, &ReportView::follow);
  connect(app_, &Checker::oldChanged, this, &ReportView::follow);
  // A page switch leaves the report as it is, so the sidebar and the linked-files page are not
  // rebuilt here.
  connect(app_, &Checker::pageChanged, this, [this] {
    highlight();
    showPage();
  });
  // The signals tell only of later changes, so the state the Checker already has is drawn once
  // here.
  follow();
}

// app_ stays null in this form: at() then answers the linked-files page, go() does nothing, and no
// other page is made.
ReportView::ReportView(Report report, std::optional<std::int64_t> old, QWidget* parent) : QWidget(parent) {
  build();
  setReport(std::make_shared<const Report>(std::move(report)), old);
}

Page ReportView::at() const { return app_ != nullptr ? app_->page() : Page::links; }

QWidget* ReportView::page(Page page) const {
  if (page == Page::links) return links_;
  const auto found = made_.find(page);
  return found != made_.end() ? found->second : nullptr;
}

// Lays out the parts that stay for the life of the view. Both constructors call it first, since
// setReport() uses place_, sidebarLayout_ and pages_ without checking them.
void ReportView::build() {
  setObjectName(QStringLiteral("reportView"));
  fill(this, Palette::ground);
  setFont(systemFont(13.5));
  setTextColor(this, Palette::text);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* top = new QWidget;
  top->setObjectName(QStringLiteral("topBar"));
  top->setFixedHeight(38);
  auto* topLine = new QHBoxLayout(top);
  topLine->setContentsMargins(84, 0, 16, 0);
  topLine->addWidget(fixedLabel(words::product, systemFont(13), Palette::text2, QStringLiteral("product")));
  topLine->addStretch(1);
  place_ = fixedLabel(QString(), monoFont(12), Palette::muted, QStringLiteral("placeWords"));
  topLine->addWidget(place_);
  outer->addWidget(top);
  outer->addWidget(new Hair(Palette::line));

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  sidebar_ = new QWidget;
  sidebar_->setObjectName(QStringLiteral("sidebar"));
  sidebar_->setFixedWidth(232);
  fill(sidebar_, Palette::panel);
  sidebarLayout_ = new QVBoxLayout(sidebar_);
  sidebarLayout_->setContentsMargins(12, 8, 12, 0);
  sidebarLayout_->setSpacing(2);
  body->addWidget(sidebar_);
  auto* rule = new QWidget;
  rule->setFixedWidth(1);
  fill(rule, Palette::line);
  body->addWidget(rule);
  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("pages"));
  // The stretch gives the pages all the width the sidebar leaves: in a window 1000 wide they get
  // 1000 - 232 - 1 = 767.
  body->addWidget(pages_, 1);
  outer->addLayout(body, 1);
}

// Pairs the shown report with the count kept for its root. A root without a count leaves `old`
// empty, which the sidebar draws as no number rather than as 0.
void ReportView::follow() {
  if (app_ == nullptr) return;
  std::optional<std::int64_t> old;
  if (const auto& shown = app_->shown()) {
    const auto found = app_->old().find(shown->root);
    if (found != app_->old().end()) old = found->second;
  }
  setReport(app_->shown(), old);
}

// The steps run in a fixed order: pages of another folder go first, so that showPage() cannot find
// them again, and rebuildLinks() comes before showPage(), which puts links_ on show.
void ReportView::setReport(SharedReport report, std::optional<std::int64_t> old) {
  report_ = std::move(report);
  old_ = old;
  // A null report skips this and leaves madeFor_ as it was, so when the same folder's report comes
  // back its pages are still there. A newer report of the same folder keeps them too; made() then
  // decides whether each still fits.
  if (report_ && report_->root != madeFor_) {
    // Another folder: its operation pages start afresh.
    for (auto it = made_.begin(); it != made_.end();) {
      if (ofOneFolder(it->first)) {
        // Removing a page from the stack does not delete it, hence the deleteLater(), which also
        // lets a page finish if it is in the middle of its own signal.
        pages_->removeWidget(it->second);
        it->second->deleteLater();
        // Erasing invalidates the iterator, so the loop goes on from the one erase() returns.
        it = made_.erase(it);
      } else {
        ++it;
      }
    }
    madeFor_ = report_->root;
  }
  place_->setText(report_ ? linkedFiles::placeWords(*report_, now()) : QString());
  // Nothing to show: the window stays empty.
  sidebar_->setVisible(report_ != nullptr);
  pages_->setVisible(report_ != nullptr);
  rebuildSidebar();
  rebuildLinks();
  showPage();
}

// Only asks for the page; the view itself changes when the Checker's pageChanged comes back, so
// sidebar and page follow one source.
void ReportView::go(Page page) {
  if (app_ != nullptr) app_->setPage(page);
}

void ReportView::toggle(const std::string& path) {
  // erase() returns how many entries it took out: 0 for a closed place, which is then inserted and
  // opened, and 1 for an open one, which is now closed. The set outlives the page, so
  // rebuildLinks() can hand the open places to the next one.
  const bool expanded = open_.erase(path) == 0;
  if (expanded) open_.insert(path);
  // Only the place's row changes: a large folder's page is not rebuilt for one click.
  if (links_ != nullptr && report_ != nullptr) links_->setExpanded(*report_, path, expanded);
}

void ReportView::rebuildSidebar() {
  // Rows may be in the middle of their own click: they go when the event loop is back.
  while (QLayoutItem* item = sidebarLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Deletion waits for the event loop, and until then the old row would still be drawn over
      // the new ones.
      widget->hide();
      widget->deleteLater();
    }
    // takeAt() hands the layout item to the caller, and deleting the item does not delete its
    // widget.
    delete item;
  }
  // Cleared before the early return, so that highlight() cannot reach buttons already waiting for
  // deletion.
  rows_.clear();
  if (!report_) return;

  const auto heading = [this](const QString& text) {
    auto* label = oneLine(text, Qt::ElideRight, monoFont(11.5), Palette::muted, QStringLiteral("sidebarHeading"));
    label->setContentsMargins(10, 14, 10, 6);
    sidebarLayout_->addWidget(label);
  };
  const auto row = [this](Page page, const QString& title, const QString& detail) {
    auto* button = new PlainButton;
    button->setObjectName(QStringLiteral("row-") + QString::fromLatin1(pageName(page)));
    button->setText(title);
    button->setFixedHeight(33);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(10, 0, 10, 0);
    line->addWidget(fixedLabel(title, systemFont(13.5), Palette::text2, QStringLiteral("rowTitle")));
    line->addStretch(1);
    line->addWidget(fixedLabel(detail, monoFont(11.5), Palette::muted, QStringLiteral("rowDetail")));
    connect(button, &QAbstractButton::clicked, this, [this, page] { go(page); });
    sidebarLayout_->addWidget(button);
    // highlight() finds the button again through this map, so a row not entered here would never
    // be marked as current.
    rows_[page] = button;
  };
  const auto plain = [](std::int64_t count) { return QString::number(static_cast<qlonglong>(count)); };

  heading(QString::fromStdString(report_->name));
  for (const auto& entry : kFolderRows) {
    QString detail;
    if (entry.page == Page::links) detail = plain(report_->total());
    // A known count of 0 is drawn as "0"; only an unknown one leaves the detail empty.
    if (entry.page == Page::clean && old_) detail = plain(*old_);
    row(entry.page, QString::fromUtf8(entry.title), detail);
  }
  heading(words::setup);
  for (const auto& entry : kSetupRows) {
    const QString detail =
        entry.page == Page::others ? (report_->inboundChecked ? words::checked : words::inboundNotChecked) : QString();
    row(entry.page, QString::fromUtf8(entry.title), detail);
  }
  sidebarLayout_->addStretch(1);
  // The new buttons carry no selection yet, so the current page is marked again after every
  // rebuild.
  highlight();
}

// On Page::online no row matches, and every row is drawn as not selected.
void ReportView::highlight() {
  const Page current = at();
  for (const auto& [page, button] : rows_) {
    const bool here = page == current;
    button->setSelected(here);
    button->setFill(here ? Palette::panel2 : QColor(Qt::transparent), 3);
    if (auto* label = button->findChild<QLabel*>(QStringLiteral("rowTitle"))) {
      setTextColor(label, here ? Palette::text : Palette::text2);
    }
  }
}

void ReportView::rebuildLinks() {
  // The old page goes after the new one is made: its deletion, queued last, then finds
  // the new page's own queued events already handled instead of searching past them.
  LinksPage* old = std::exchange(links_, nullptr);
  // `old` is captured by value, since links_ is already null or the new page when this runs.
  const auto dropOld = [this, old] {
    if (old == nullptr) return;
    pages_->removeWidget(old);
    old->hide();
    old->deleteLater();
  };
  if (!report_) {
    dropOld();
    return;
  }
  LinksPage::Actions actions;
  actions.live = app_ != nullptr;
  actions.go = [this](Page page) { go(page); };
  actions.toggle = [this](const std::string& path) { toggle(path); };
  // Both hold their own: the Checker's report may change while they run.
  actions.checkAgain = [this] {
    if (app_ == nullptr || report_ == nullptr) return;
    const std::string root = report_->root;
    app_->check(root);
  };
  actions.exportAs = [this](Export format) {
    if (app_ == nullptr || report_ == nullptr) return;
    const SharedReport shown = report_;
    exports::save(format, *shown, app_->dialogs());
  };
  links_ = new LinksPage(*report_, open_, std::move(actions));
  pages_->addWidget(links_);
  dropOld();
}

QWidget* ReportView::made(Page page) {
  const bool live = app_ != nullptr && report_ != nullptr;
  if (page == Page::collect && live) {
    auto controller = app_->collector(*report_);
    // `this->` is needed because the parameter hides the method of the same name. The controller
    // is moved from only below, once no page is found that shows it.
    if (auto* shown = showing(this->page(page), controller, &CollectView::collector)) return shown;
    // The page is made afresh for another folder, so the report shown then is this folder's.
    return put(page, new CollectView(std::move(controller), [this](const std::vector<std::string>& paths) {
                 if (app_ == nullptr || report_ == nullptr) return;
                 // Set before the page switch, so the online page finds the wanted files when it
                 // comes up. The set drops repeats: b, a, b becomes a, b.
                 app_->fetcher(*report_)->want = std::set<std::string>(paths.begin(), paths.end());
                 app_->setPage(Page::online);
               }));
  }
  if (page == Page::relink && live) {
    auto controller = app_->relinker(*report_);
    if (auto* shown = showing(this->page(page), controller, &RelinkView::relinker)) return shown;
    return put(page, new RelinkView(
                         std::move(controller),
                         [this] {
                           if (app_ != nullptr) app_->setPage(Page::clean);
                         },
                         [](const std::string& path) {
                           // In the program that owns the file's kind.
                           QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
                         }));
  }
  const auto toOthers = [this] {
    if (app_ != nullptr) app_->setPage(Page::others);
  };
  if (page == Page::clean && live) {
    auto controller = app_->cleaner(*report_);
    if (auto* shown = showing(this->page(page), controller, &CleanUpView::cleaner)) return shown;
    return put(page, new CleanUpView(std::move(controller), toOthers));
  }
  if (page == Page::move && live) {
    auto controller = app_->mover(*report_);
    if (auto* shown = showing(this->page(page), controller, &MoveView::mover)) return shown;
    return put(page, new MoveView(std::move(controller), toOthers));
  }
  if (page == Page::history && live) {
    // The folder's checks are read afresh each time the page is shown; only the newest
    // read is shown, whichever ends last.
    auto* view = dynamic_cast<HistoryView*>(this->page(page));
    // The page starts without checks and gets them through setPast() once the read is done, so the
    // window does not wait for it.
    if (view == nullptr) view = static_cast<HistoryView*>(put(page, new HistoryView(report_->name, std::nullopt)));
    // With reads 1 and 2 started the counter stands at 2; if read 1 ends last, 1 is not 2 and its
    // result is dropped.
    const std::int64_t read = ++historyReads_;
    // Name, root and data are copied into the task, so the work off the GUI thread does not touch
    // report_, which may change meanwhile. The counter and the view are used only inside onMain().
    app_->background().start(
        Priority::user, view,
        [this, view, read, name = report_->name, root = report_->root, data = app_->data()](const Task& task) {
          auto past = pastChecks(root, data);
          task.onMain([this, view, read, name, past = std::move(past)]() mutable {
            if (read == historyReads_) view->setPast(name, std::move(past));
          });
        });
    return view;
  }
  // Made once and kept across folders; at later showings this condition is false and the existing
  // page is returned further down.
  if (page == Page::settings && app_ != nullptr && this->page(page) == nullptr) {
    OtherFolders& folders = app_->folders();
    return put(page,
               new SettingsView(
                   app_->background(),
                   {.login = LoginItem(support().autostart, QCoreApplication::applicationFilePath().toStdString()),
                    // Through the other folders, which stop a night search turned off.
                    .night =
                        [&folders] {
                          return NightHours{.night = folders.night(), .from = folders.from(), .to = folders.to()};
                        },
                    .setNight = [&folders](bool night) { folders.setNight(night); },
                    .dropbox = std::make_shared<SignInAccount>(app_->dropbox()),
                    .claudeFound = [] { return Claude::entry().has_value(); },
                    .addToClaude = [] { Claude::addToClaude(QCoreApplication::applicationDirPath().toStdString()); }}));
  }
  if (page == Page::others && app_ != nullptr) {
    // One page for every folder: the ideas follow the recent checks.
    if (auto* existing = dynamic_cast<OthersView*>(this->page(page))) {
      existing->setIdeas(app_->ideas());
      return existing;
    }
    return put(page, new OthersView(app_->folders(), app_->ideas(), app_->dialogs()));
  }
  if (page == Page::online && live) {
    // The folder's controller is kept for the run: the page only takes the newer report.
    if (auto* existing = dynamic_cast<OnlineView*>(this->page(page))) {
      existing->setReport(*report_);
      return existing;
    }
    return put(page,
               new OnlineView(app_->fetcher(*report_), app_->dropbox(), *report_, [this](const std::string& path) {
                 if (app_ != nullptr) app_->dialogs().reveal(path);
               }));
  }
  // Reached by the settings page once made, and by pages that need a Checker or a report the view
  // does not have.
  if (auto* existing = this->page(page)) return existing;
  // The pages of later work show their title until they exist.
  auto* standIn = new QWidget;
  standIn->setObjectName(QStringLiteral("page-") + QString::fromLatin1(pageName(page)));
  auto* layout = new QVBoxLayout(standIn);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new PageHead(title(page), QString()));
  layout->addStretch(1);
  pages_->addWidget(standIn);
  // put() is not needed here, as the line above has shown that there is no earlier page to
  // replace.
  made_[page] = standIn;
  return standIn;
}

QWidget* ReportView::put(Page page, QWidget* view) {
  // The check against `view` keeps a page that is put again from being deleted while it is on
  // show.
  if (QWidget* old = this->page(page); old != nullptr && old != view) {
    pages_->removeWidget(old);
    old->deleteLater();
  }
  pages_->addWidget(view);
  // Overwrites the entry of the old page, so that page() does not return a widget waiting for
  // deletion.
  made_[page] = view;
  return view;
}

// Runs on a page switch and on every new report, so with History current each new report also
// starts a new read in made().
void ReportView::showPage() {
  if (!report_) return;
  const Page current = at();
  pages_->setCurrentWidget(current == Page::links ? links_ : made(current));
}

}  // namespace vantrel
