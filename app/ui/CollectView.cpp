/*
 * Draws what a Collector publishes as one page and turns presses on it into calls on that
 * Collector. The `changed` signal runs refresh(), which makes the head, options and column heads
 * anew from the current state, while the list goes through its model and the foot decides for
 * itself whether to be replaced. The `progressed` signal reaches only showProgress(). The two
 * paths meet in progress_ and progressWords_, which are set while the copying foot stands and null
 * otherwise, so they have to be set and cleared together.
 */
#include "app/ui/CollectView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/state/DesktopWords.h"
#include "app/state/Wording.h"
#include "app/ui/Choice.h"
#include "app/ui/CollectRowDelegate.h"
#include "app/ui/CollectRows.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageFoot.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageList.h"
#include "app/ui/PageParts.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "app/ui/ProgressLine.h"
#include "app/ui/Tick.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString sizeOf(std::int64_t bytes) { return collecting::sizeText(bytes); }

// The total is held at 1 or more, so a plan of no bytes gives 0 / 1 = 0 and not a division by
// zero. With 50 of 200 bytes copied the result is 0.25.
double copiedFraction(const Collector& c, const Collector::Copying& copying) {
  const double total = static_cast<double>(std::max<std::int64_t>(c.plan() ? c.plan()->bytes : 1, 1));
  return static_cast<double>(copying.bytes) / total;
}

}  // namespace

// ---- Words ---------------------------------------------------------------------------

QString CollectView::title(const Collector& c) {
  // The order of the tests matters: a running or finished copy speaks before the plan does, since
  // a plan may still be there in those states.
  const auto& state = c.state();
  if (std::holds_alternative<Collector::Copying>(state)) return QStringLiteral("Copying ") + qs(c.name()) + ".";
  if (const auto* done = std::get_if<Collector::Done>(&state)) {
    if (done->notes.empty()) return QStringLiteral("Collected.");
    // Three notes read "Collected, with" and the count phrase for 3 gaps; the list names them one
    // by one.
    return QStringLiteral("Collected, with ") +
           countPhrase(static_cast<std::int64_t>(done->notes.size()), QStringLiteral("gap")) + ".";
  }
  if (std::holds_alternative<Collector::Failed>(state)) return QStringLiteral("Nothing was collected.");
  // Only the first planning says this. When a plan is already there, the title falls through and
  // goes on showing that plan's count.
  if (std::holds_alternative<Collector::Planning>(state) && !c.plan()) return QStringLiteral("Adding up the files…");
  if (c.rows().empty()) return QStringLiteral("Nothing to collect.");
  return QStringLiteral("Collect ") + countPhrase(c.plan() ? c.plan()->copies : 0, QStringLiteral("file")) + ".";
}

QString CollectView::detail(const Collector& c) {
  const auto& state = c.state();
  if (const auto* failed = std::get_if<Collector::Failed>(&state)) return qs(failed->message);
  if (const auto* done = std::get_if<Collector::Done>(&state)) {
    // Missing files outrank the other outcomes, so the claim that the files were checked isn't
    // made here, nor are left-out files counted.
    if (!done->notes.empty()) return QStringLiteral("The project copies won't find some files. They're listed below.");
    QString text = QStringLiteral("Every file was checked after copying.");
    // The two endings exclude each other: that the project copies find their files is said only
    // when nothing was left out.
    if (c.plan() && !c.plan()->left.empty()) {
      text += " " + countPhrase(static_cast<std::int64_t>(c.plan()->left.size()), QStringLiteral("file")) +
              QStringLiteral(" had to be left out, listed below.");
    } else if (c.copies()) {
      text += QStringLiteral(" The project copies find them without the originals.");
    }
    return text;
  }
  if (std::holds_alternative<Collector::Copying>(state))
    return QStringLiteral("You can close this window. Copying goes on.");
  if (c.rows().empty()) return c.emptyReason();
  QString text = QStringLiteral("Copies linked files so the projects open anywhere. The originals aren't touched.");
  if (c.plan() && c.plan()->frames >= 1) text += QStringLiteral(" Each frame of an image sequence counts as a file.");
  return text;
}

QString CollectView::progressText(const Collector& c, Date now) {
  const auto* copying = std::get_if<Collector::Copying>(&c.state());
  if (copying == nullptr) return {};
  // Same floor of 1 as in copiedFraction(), so the words and the bar work from the same total.
  const std::int64_t total = std::max<std::int64_t>(c.plan() ? c.plan()->bytes : 1, 1);
  QString text = sizeOf(copying->bytes) + QStringLiteral(" of ") + sizeOf(total);
  const double elapsed = now - copying->start;
  // The time left appears only after more than 5 units of elapsed time, and only with some bytes
  // copied, because they are the divisor below.
  if (elapsed > 5 && copying->bytes > 0) {
    // Assumes the rest goes at the average rate so far: 200 of 1000 bytes in 10 leaves 10 * 800 /
    // 200 = 40.
    const double left = elapsed * static_cast<double>(total - copying->bytes) / static_cast<double>(copying->bytes);
    text += QStringLiteral(" · ") + timePhrase(left) + QStringLiteral(" left");
  }
  return text + QStringLiteral(" · ") + qs(copying->name);
}

QString CollectView::sizeLine(const Collector& c) {
  if (!c.plan()) return {};
  const auto& plan = *c.plan();
  // Both parts bring their own leading separator, because the foot puts this text right behind the
  // plan's size. With neither an estimate nor a known room the line is empty.
  QString text;
  if (const auto estimate = c.estimate()) text += QStringLiteral(" · ") + *estimate;
  if (plan.room) text += QStringLiteral(" · ") + sizeOf(*plan.room) + QStringLiteral(" free on ") + qs(plan.drive);
  return text;
}

// ---- The page ------------------------------------------------------------------------

CollectView::CollectView(std::shared_ptr<Collector> c, Fetch fetch, QWidget* parent)
    : QWidget(parent), c_(std::move(c)), fetch_(std::move(fetch)) {
  setObjectName(QStringLiteral("page-collect"));
  pageParts::lookLikeAPage(this);
  auto* outer = pageParts::stackIn(this);
  head_ = pageParts::stack();
  options_ = pageParts::stack();
  columns_ = pageParts::stack();
  foot_ = new QVBoxLayout;
  // The order of adding is the order down the page. foot_ is left out here because it has to come
  // after the list.
  for (auto* part : {head_, options_, columns_}) outer->addLayout(part);
  rows_ = new CollectRows(this);
  // Lines in sight only: a folder may offer thousands of projects.
  list_ = new PageList([](const QModelIndex& index) { return index.flags().testFlag(Qt::ItemIsEnabled); });
  list_->setObjectName(QStringLiteral("collectList"));
  list_->setModel(rows_);
  list_->setItemDelegate(new CollectRowDelegate(list_));
  // The keyboard reaches the ticks by Tab, never by a click, which would mark the line.
  list_->setFocusPolicy(Qt::TabFocus);
  connect(list_, &QAbstractItemView::clicked, this, &CollectView::press);
  // The only part with a stretch, so the list takes the spare height and the foot stays at the
  // bottom.
  outer->addWidget(list_, 1);
  foot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(foot_);
  // With `this` as the receiver, Qt ends the connection when the page is destroyed, even if the
  // Collector lives on elsewhere.
  connect(c_.get(), &Collector::changed, this, &CollectView::refresh);
  // The rest of the page stays as it is while a copy reports its progress.
  connect(c_.get(), &Collector::progressed, this, &CollectView::showProgress);
  // The signals tell only of later changes, so the first drawing has to be asked for.
  refresh();
}

void CollectView::refresh() {
  rebuildHead();
  rebuildOptions();
  rebuildColumns();
  rebuildList();
  rebuildFoot();
}

void CollectView::rebuildHead() {
  // The old head has to go first, or every refresh would add another one below it.
  pageParts::emptyOut(head_);
  head_->addWidget(new PageHead(title(*c_), detail(*c_)));
}

void CollectView::rebuildOptions() {
  pageParts::emptyOut(options_);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("collectOptions"));
  // Qt disables the children with their parent, so this one call locks all three choices during a
  // copy.
  block->setEnabled(!c_->copying());
  if (c_->copying()) {
    // Shown faded, as disabled controls are.
    auto* faded = new QGraphicsOpacityEffect(block);
    faded->setOpacity(0.45);
    // The block takes ownership of the effect, which goes with it at the next rebuild.
    block->setGraphicsEffect(faded);
  }
  auto* stack = new QVBoxLayout(block);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(32, 16, 32, 16);
  line->setSpacing(32);
  // The buttons hold the Collector weakly, so a callback never keeps it alive; the page's own c_
  // does that.
  const std::weak_ptr<Collector> weak = c_;
  // Wraps an action on a Collector as a callback without arguments that does nothing once the
  // Collector is gone.
  const auto call = [weak](auto action) {
    return [weak, action] {
      if (auto c = weak.lock()) action(*c);
    };
  };
  const auto& folder = c_->folder();
  // An unset folder means beside each project. Once one is set, the second choice carries the
  // folder's own name instead of "Another place…", and still calls pickFolder(), so it also serves
  // to change the place.
  auto* saveTo = new Choice(
      QStringLiteral("Save to"),
      {{QStringLiteral("Beside each project"), !folder, call([](Collector& c) { c.setFolder(std::nullopt); })},
       {folder ? qs(PathParts::of(*folder).name) : QStringLiteral("Another place…"), folder.has_value(),
        call([](Collector& c) { c.pickFolder(); })}});
  saveTo->setObjectName(QStringLiteral("saveTo"));
  // Here and in the next choice the two flags are opposites of one value, so exactly one of them
  // is marked.
  auto* groupBy = new Choice(QStringLiteral("Group by"),
                             {{QStringLiteral("Folder"), !c_->byType(), call([](Collector& c) { c.setByType(false); })},
                              {QStringLiteral("Type"), c_->byType(), call([](Collector& c) { c.setByType(true); })}});
  groupBy->setObjectName(QStringLiteral("groupBy"));
  auto* copies = new Choice(QStringLiteral("Project copies"),
                            {{QStringLiteral("On"), c_->copies(), call([](Collector& c) { c.setCopies(true); })},
                             {QStringLiteral("Off"), !c_->copies(), call([](Collector& c) { c.setCopies(false); })}});
  copies->setObjectName(QStringLiteral("projectCopies"));
  for (auto* choice : {saveTo, groupBy, copies}) line->addWidget(choice, 0, Qt::AlignTop);
  line->addStretch(1);
  stack->addLayout(line);
  stack->addWidget(new Hair(Palette::line));
  options_->addWidget(block);
}

void CollectView::rebuildColumns() {
  pageParts::emptyOut(columns_);
  auto* block = new QWidget;
  auto* stack = new QVBoxLayout(block);
  stack->setContentsMargins(32, 4, 32, 0);
  stack->setSpacing(0);
  auto* line = new QWidget;
  line->setFixedHeight(34);
  line->setFont(monoFont(11.5));
  setTextColor(line, Palette::muted);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Signed counts, so that the subtraction for the heading is done in signed numbers. off() holds
  // the projects without a tick.
  const auto rows = static_cast<std::int64_t>(c_->rows().size());
  const auto off = static_cast<std::int64_t>(c_->off().size());
  auto* all = new PlainButton;
  all->setObjectName(QStringLiteral("allOrNone"));
  all->setToolTip(QStringLiteral("All or none"));
  // With no rows there is nothing to tick, so the button is disabled just as it is during a copy.
  all->setEnabled(!c_->copying() && rows > 0);
  auto* inside = new QHBoxLayout(all);
  inside->setContentsMargins(0, 0, 0, 0);
  inside->setSpacing(0);
  auto* tickFrame = new QWidget;
  tickFrame->setFixedWidth(28);
  auto* tickLayout = new QHBoxLayout(tickFrame);
  tickLayout->setContentsMargins(0, 0, 0, 0);
  // An empty list has nothing off either; the second test keeps it from showing a tick.
  auto* tick = new Tick(off == 0 && rows > 0);
  tick->setObjectName(QStringLiteral("allTick"));
  tick->setFixedSize(14, 14);
  tickLayout->addWidget(tick, 0, Qt::AlignLeft | Qt::AlignVCenter);
  inside->addWidget(tickFrame);
  // With 5 projects and 2 off this reads "3 of 5 projects" and the tick is clear; with none off it
  // is just the column's name.
  const QString heading =
      off == 0 ? QStringLiteral("Projects")
               : plainCount(rows - off) + QStringLiteral(" of ") + countPhrase(rows, QStringLiteral("project"));
  inside->addWidget(fixedLabel(heading, monoFont(11.5), Palette::muted, QStringLiteral("projectsHeading")));
  const std::weak_ptr<Collector> weak = c_;
  connect(all, &QAbstractButton::clicked, this, [weak] {
    if (auto live = weak.lock()) live->allOrNone();
  });
  row->addWidget(all);
  row->addStretch(1);
  // The widths come from the delegate that draws the lines, so the heads and the list have one
  // source for them.
  row->addWidget(pageParts::endText(QStringLiteral("Files"), CollectRowDelegate::kFiles, QStringLiteral("filesHead")));
  row->addWidget(pageParts::endText(QStringLiteral("Size"), CollectRowDelegate::kSize, QStringLiteral("sizeHead")));
  stack->addWidget(line);
  stack->addWidget(new Hair(Palette::line));
  columns_->addWidget(block);
}

void CollectView::press(const QModelIndex& index) {
  // Lines that aren't enabled have no action. An index without a model has no flags, so it ends
  // here too.
  if (!index.flags().testFlag(Qt::ItemIsEnabled)) return;
  // A copy of its own, so it stays whole even if the call below changes the rows.
  const std::string path = rows_->path(index);
  switch (static_cast<CollectRows::Kind>(index.data(CollectRows::kindRole).toInt())) {
    case CollectRows::Kind::project:
      c_->toggle(path);
      break;
    case CollectRows::Kind::download:
      // Without a dialogs service, a press on a download line does nothing.
      if (c_->services().dialogs) c_->services().dialogs->reveal(path);
      break;
    case CollectRows::Kind::head:
    case CollectRows::Kind::still:
      break;
  }
}

void CollectView::rebuildList() { rows_->show(*c_); }

void CollectView::showProgress() {
  const auto* copying = std::get_if<Collector::Copying>(&c_->state());
  // The first test ignores a report that comes outside a copy, the second one that comes before
  // the copying foot is built. progressWords_ needs no test because it is set along with
  // progress_.
  if (copying == nullptr || progress_ == nullptr) return;
  progress_->setFraction(copiedFraction(*c_, *copying));
  progressWords_->setText(progressText(*c_, now()));
}

void CollectView::rebuildFoot() {
  const Collector& c = *c_;
  const std::weak_ptr<Collector> weak = c_;
  if (const auto* copying = std::get_if<Collector::Copying>(&c.state())) {
    // A refresh in the middle of a copy finds the foot standing and only renews its figures, so
    // the Stop button stays the same widget throughout.
    if (progress_ != nullptr) {
      showProgress();
      return;
    }
    pageParts::emptyOut(foot_);
    auto* foot = new PageFoot;
    const auto progress = pageParts::addProgress(foot->content(), copiedFraction(c, *copying), progressText(c, now()),
                                                 QStringLiteral("copyProgress"));
    // From here on showProgress() has something to update, and a further refresh takes the short
    // way above.
    progress_ = progress.line;
    progressWords_ = progress.words;
    pageParts::footButton(foot->content(), QStringLiteral("Stop"), FamilyButton::Kind::ghost, QStringLiteral("stop"),
                          [weak] {
                            if (auto live = weak.lock()) live->stop([] {});
                          });
    foot_->addWidget(foot);
    return;
  }
  // Cleared before the foot is emptied, so showProgress() can't reach widgets of a foot that is
  // gone, and the next copy builds a new one.
  progress_ = nullptr;
  progressWords_ = nullptr;
  pageParts::emptyOut(foot_);
  auto* foot = new PageFoot;
  auto* line = foot->content();
  const auto button = [line](const QString& text, FamilyButton::Kind kind, const QString& name,
                             std::function<void()> action) {
    return pageParts::footButton(line, text, kind, name, std::move(action));
  };
  // Shared by "Collect again" and "Try again". The mark is set before replan() is called, so the
  // new plan is asked for with it in place.
  const auto again = [weak] {
    if (auto live = weak.lock()) {
      live->setAgain(true);
      live->replan(false);
    }
  };
  // When the state is neither Done nor Failed and there is no plan yet, no branch applies and the
  // foot stays without content.
  if (std::holds_alternative<Collector::Done>(c.state())) {
    line->addWidget(fixedLabel(countPhrase(c.plan() ? c.plan()->copies : 0, QStringLiteral("file")),
                               monoFont(13, Weight::medium), Palette::text, QStringLiteral("doneCount")));
    line->addStretch(1);
    button(QStringLiteral("Collect again"), FamilyButton::Kind::ghost, QStringLiteral("collectAgain"), again);
    button(desktopWords::showInFolder(), FamilyButton::Kind::gold, QStringLiteral("showCopies"), [weak] {
      if (auto live = weak.lock()) live->reveal();
    });
  } else if (std::holds_alternative<Collector::Failed>(c.state())) {
    line->addStretch(1);
    button(QStringLiteral("Try again"), FamilyButton::Kind::gold, QStringLiteral("tryAgain"), again);
  } else if (c.plan()) {
    const auto& plan = *c.plan();
    if (!plan.stops.empty()) {
      // Only the first stop is shown, even if the plan has several.
      auto* stop = new QLabel(qs(plan.stops.front()));
      stop->setObjectName(QStringLiteral("stopText"));
      stop->setWordWrap(true);
      // Room for two lines of text and 2 more: a line spacing of 16 gives 34. A longer message
      // can't make the foot grow.
      stop->setMaximumHeight(stop->fontMetrics().lineSpacing() * 2 + 2);
      line->addWidget(stop, 1);
    } else {
      auto* size =
          fixedLabel(sizeOf(plan.bytes), monoFont(13, Weight::medium), Palette::text, QStringLiteral("planSize"));
      line->addWidget(size);
      // The negative space pulls the next label closer, since sizeLine() begins with its own
      // separator and the two should read as one line.
      line->addSpacing(-14);
      line->addWidget(fixedLabel(sizeLine(c), monoFont(13), Palette::text2, QStringLiteral("planMore")));
      line->addStretch(1);
    }
    // Chosen apart from the text on the left. While files are still online, Download stands in
    // place of Collect, so a copy can't be started from here.
    if (!plan.online.empty()) {
      button(QStringLiteral("Download ") +
                 countPhrase(static_cast<std::int64_t>(plan.online.size()), QStringLiteral("file")) +
                 QStringLiteral("…"),
             FamilyButton::Kind::gold, QStringLiteral("download"), [this, weak] {
               // The plan is read again at the press, not kept from when the button was made, so
               // the paths are the current ones. The tests cover a Collector or plan that has gone
               // since, and a page made without a fetch function.
               if (auto live = weak.lock(); live && live->plan() && fetch_) fetch_(live->plan()->online);
             });
    } else {
      auto* collect = button(QStringLiteral("Collect"), FamilyButton::Kind::gold, QStringLiteral("collect"), [weak] {
        if (auto live = weak.lock()) live->collect();
      });
      // The button stays visible but disabled when the Collector refuses, as the reason may stand
      // in the stop text beside it.
      collect->setEnabled(c.canCollect());
    }
  }
  foot_->addWidget(foot);
}

}  // namespace vantrel
