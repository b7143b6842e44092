/*
 * Draws the Clean Up page from a snapshot of its source and sends every click back as an action.
 * refresh() reads the snapshot through read_, builds the head, the choices and the foot anew and
 * refills the list's model. With a controller the circle closes by itself: an action calls the
 * Cleaner, its changed signal calls refresh(), and the page shows the new state. build() has to
 * run before the first refresh(), because it makes the layouts and the list that refresh() fills.
 */
#include "app/ui/CleanUpView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/state/Cleaner.h"
#include "app/ui/Choice.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageFoot.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageList.h"
#include "app/ui/PageParts.h"
#include "app/ui/Palette.h"
#include "app/ui/ProgressLine.h"
#include "app/ui/RelinkRowDelegate.h"
#include "app/ui/RelinkRows.h"

namespace vantrel {
namespace {

// The page's own words.
namespace cleanViewWords {
const QString moveTo = QStringLiteral("Move them to");
const QString beside = QStringLiteral("_Archive beside each");
const QString trash = QStringLiteral("Trash");
const QString checkCopies = QStringLiteral("Check the copies");
const QString on = QStringLiteral("On");
const QString off = QStringLiteral("Off");
const QString stop = QStringLiteral("Stop");
const QString putAllBack = QStringLiteral("Put all back");
const QString otherFolders = QStringLiteral("Other folders");
}  // namespace cleanViewWords

// Lets the callers pass an action without testing it first: an empty std::function would throw
// when called.
template <typename... Args, typename F>
void callCleanAction(const F& action, Args&&... args) {
  if (action) action(std::forward<Args>(args)...);
}

// Each action calls the controller while it lives.
template <typename F>
auto whileCleanerLives(const std::weak_ptr<Cleaner>& weak, F action) {
  // The stored action holds only a weak pointer, so it does not prolong the controller's life; the
  // lock keeps the controller alive until the call returns. Once it is gone the action does
  // nothing.
  return [weak, action](auto&&... args) {
    if (auto live = weak.lock()) action(*live, std::forward<decltype(args)>(args)...);
  };
}

// Ready is the one state in which the list and the choices take input; refresh() and
// rebuildChoices() both ask here, so they are turned on and off together.
bool readyIn(const cleanPage::Shown& shown) { return std::holds_alternative<Cleaner::Ready>(shown.state); }

}  // namespace

// No signal is connected here, so whoever supplies the functions has to call refresh() when their
// answer changes.
CleanUpView::CleanUpView(std::function<cleanPage::Shown()> read, Actions actions, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), actions_(std::move(actions)) {
  build();
  refresh();
}

CleanUpView::CleanUpView(std::shared_ptr<Cleaner> c, std::function<void()> toOthers, QWidget* parent)
    : QWidget(parent), c_(std::move(c)) {
  const std::weak_ptr<Cleaner> weak = c_;
  // Reads through the weak pointer like the actions; without a controller the page draws a default
  // snapshot.
  read_ = [weak] {
    const auto live = weak.lock();
    return live ? cleanPage::of(*live) : cleanPage::Shown{};
  };
  actions_.look = whileCleanerLives(weak, [](Cleaner& live) { live.look(); });
  actions_.setPlace = whileCleanerLives(weak, [](Cleaner& live, const CleanUp::Place& place) {
    // Only the place is set; the other options stay as the controller has them. The place is
    // captured by value, so the change does not depend on the argument's lifetime.
    live.change([place](CleanUp::Options& o) { o.place = place; });
  });
  actions_.chooseFolder = whileCleanerLives(weak, [](Cleaner& live) { live.chooseFolder(); });
  actions_.checkCopies = whileCleanerLives(weak, [](Cleaner& live) { live.checkCopies(); });
  actions_.skipChecks = whileCleanerLives(weak, [](Cleaner& live) { live.skipChecks(); });
  actions_.toggle = whileCleanerLives(weak, [](Cleaner& live, const CleanUp::Item& item) { live.toggle(item); });
  actions_.putAway = whileCleanerLives(weak, [](Cleaner& live) { live.putAway(); });
  actions_.putBack =
      whileCleanerLives(weak, [](Cleaner& live, const std::vector<CleanUp::Away>& entries) { live.putBack(entries); });
  // The page does not wait: the controller's state tells when the stop is over.
  actions_.stop = whileCleanerLives(weak, [](Cleaner& live) { live.stop([] {}); });
  actions_.toOthers = std::move(toOthers);
  build();
  // Connected after build(), since a change leads straight into refresh(), which needs the layouts
  // and the list.
  connect(c_.get(), &Cleaner::changed, this, &CleanUpView::refresh);
  refresh();
}

// Makes the parts that last as long as the page. The three layouts stay in place and only their
// contents are replaced, which keeps the order of head, choices, list and foot.
void CleanUpView::build() {
  setObjectName(QStringLiteral("page-clean"));
  pageParts::lookLikeAPage(this);
  auto* outer = pageParts::stackIn(this);
  head_ = pageParts::stack();
  choices_ = pageParts::stack();
  foot_ = pageParts::stack();
  outer->addLayout(head_);
  outer->addLayout(choices_);

  // The lines are drawn as the Relink page's: a folder may have put away many projects.
  rows_ = new RelinkRows(this);
  list_ = new PageList({});
  list_->setObjectName(QStringLiteral("cleanList"));
  // A view does not own its model; the rows are a child of the page instead.
  list_->setModel(rows_);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* delegate = new RelinkRowDelegate(list_);
  list_->setItemDelegate(delegate);
  // After the click is over: an action may draw the list anew.
  connect(delegate, &RelinkRowDelegate::pressed, this, &CleanUpView::press, Qt::QueuedConnection);
  list_->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(list_, 1);
  outer->addSpacing(12);
  outer->addLayout(foot_);
}

void CleanUpView::refresh() {
  // One snapshot serves the whole drawing, so the head, the list and the foot cannot show
  // different states.
  const cleanPage::Shown shown = read_ ? read_() : cleanPage::Shown{};
  pageParts::emptyOut(head_);
  head_->addWidget(new PageHead(cleanPage::title(shown), cleanPage::detail(shown)));
  rebuildChoices(shown);
  list_->setEnabled(readyIn(shown));
  // New lines may move the scroll position, so it is taken before and set again after. The scroll
  // bar limits the value to its range: a list that became shorter ends at its last lines.
  const int at = list_->verticalScrollBar()->value();
  rows_->show(cleanPage::lines(shown));
  list_->verticalScrollBar()->setValue(at);
  rebuildFoot(shown);
}

// The snapshot decides whether the facts are due; the action then asks for them, and the page is
// redrawn when the controller reports a change.
void CleanUpView::appear() {
  if (read_ && cleanPage::readsAgain(read_())) callCleanAction(actions_.look);
}

void CleanUpView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the page comes on screen; the window's own showing and hiding do not count.
  if (!event->spontaneous()) appear();
}

// Replaces the whole block at each refresh, as a Choice cannot change its selection after it is
// built. Where the snapshot shows no choices the layout stays empty.
void CleanUpView::rebuildChoices(const cleanPage::Shown& shown) {
  pageParts::emptyOut(choices_);
  if (!cleanPage::showsChoices(shown)) return;
  const bool ready = readyIn(shown);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("cleanChoices"));
  block->setEnabled(ready);
  if (!ready) pageParts::fadeOut(block);
  auto* stack = pageParts::stackIn(block);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(32, 16, 32, 16);
  line->setSpacing(32);
  const auto kind = shown.options.place.kind;
  using Kind = CleanUp::Place::Kind;
  // The selected segment follows the options of the snapshot, not the click. Pressing the folder
  // segment only calls chooseFolder, so the selection stays on the old place until a refresh finds
  // the folder kind in the options.
  auto* place =
      new Choice(cleanViewWords::moveTo, {{cleanViewWords::beside, kind == Kind::beside,
                                           [this] { callCleanAction(actions_.setPlace, CleanUp::Place::beside()); }},
                                          {cleanPage::folderChoice(shown.options), kind == Kind::folder,
                                           [this] { callCleanAction(actions_.chooseFolder); }},
                                          {cleanViewWords::trash, kind == Kind::trash,
                                           [this] { callCleanAction(actions_.setPlace, CleanUp::Place::trash()); }}});
  place->setObjectName(QStringLiteral("moveChoice"));
  line->addWidget(place, 0, Qt::AlignBottom);
  const bool checks = cleanPage::checksShown(shown.options);
  auto* check = new Choice(cleanViewWords::checkCopies,
                           {{cleanViewWords::on, checks, [this] { callCleanAction(actions_.checkCopies); }},
                            {cleanViewWords::off, !checks, [this] { callCleanAction(actions_.skipChecks); }}});
  check->setObjectName(QStringLiteral("checkChoice"));
  // Nothing goes to the Trash unchecked.
  if (kind == Kind::trash) {
    check->setEnabled(false);
    // Faded only when the block around it is not, so that the two effects do not add up.
    if (ready) pageParts::fadeOut(check);
  }
  line->addWidget(check, 0, Qt::AlignBottom);
  line->addStretch(1);
  stack->addLayout(line);
  if (shown.note) {
    auto* note = new QLabel(QString::fromStdString(*shown.note));
    note->setObjectName(QStringLiteral("note"));
    note->setFont(systemFont(12.5));
    setTextColor(note, Palette::text2);
    note->setWordWrap(true);
    note->setContentsMargins(32, 0, 32, 14);
    stack->addWidget(note);
  }
  stack->addWidget(new Hair(Palette::line));
  choices_->addWidget(block);
}

// Builds the foot for the state: progress and Stop while files move, otherwise the counts on the
// left and the buttons on the right.
void CleanUpView::rebuildFoot(const cleanPage::Shown& shown) {
  pageParts::emptyOut(foot_);
  auto* foot = new PageFoot;
  foot->setObjectName(QStringLiteral("cleanFoot"));
  auto* line = foot->content();
  const auto button = [line](const QString& text, FamilyButton::Kind kind, const QString& name,
                             std::function<void()> action) {
    return pageParts::footButton(line, text, kind, name, std::move(action));
  };
  if (const auto* moving = std::get_if<Cleaner::Moving>(&shown.state)) {
    pageParts::addProgress(line, cleanPage::progressFraction(*moving), cleanPage::progressText(*moving),
                           QStringLiteral("cleanProgress"));
    button(cleanViewWords::stop, FamilyButton::Kind::ghost, QStringLiteral("stop"), actions_.stop);
    foot_->addWidget(foot);
    // Ends here so that neither putting away nor putting back is offered during a move.
    return;
  }
  const auto parts = cleanPage::foot(shown);
  if (!parts.count.isEmpty()) {
    auto* counts = new QWidget;
    counts->setObjectName(QStringLiteral("counts"));
    auto* both = new QHBoxLayout(counts);
    both->setContentsMargins(0, 0, 0, 0);
    both->setSpacing(0);
    both->addWidget(fixedLabel(parts.count, monoFont(13, Weight::medium), Palette::text, QStringLiteral("countText")));
    both->addWidget(fixedLabel(parts.size, monoFont(13), Palette::text2, QStringLiteral("sizeText")));
    line->addWidget(counts);
  }
  line->addStretch(1);
  if (parts.putAllBack) {
    // A copy, because the snapshot is a local of refresh() and is gone by the time of the click.
    // The button puts back the entries as they were when the foot was drawn.
    const std::vector<CleanUp::Away> all = shown.away;
    button(cleanViewWords::putAllBack, FamilyButton::Kind::ghost, QStringLiteral("putAllBack"), [this, all] {
      callCleanAction(actions_.putBack, all);
    })->setEnabled(parts.putAllBackEnabled);
  }
  // The way to the other folders takes precedence over the main action, so the foot has at most
  // one gold button.
  if (parts.otherFolders) {
    button(cleanViewWords::otherFolders, FamilyButton::Kind::gold, QStringLiteral("otherFolders"), actions_.toOthers);
  } else if (parts.main) {
    button(*parts.main, FamilyButton::Kind::gold, QStringLiteral("putAway"), actions_.putAway)
        ->setEnabled(parts.mainEnabled);
  }
  foot_->addWidget(foot);
}

// Turns a press on a drawn line into an action on the matching item or entry of a fresh snapshot.
// A line whose item or entry has gone in the meantime does nothing.
void CleanUpView::press(int row, int control) {
  // The press arrives queued, so the list may have become shorter since: row 7 of a list that now
  // has 5 lines is ignored.
  if (row < 0 || row >= rows_->rowCount()) return;
  // A copy: the call may redraw the list, which replaces the lines.
  const relinkPage::Line line = rows_->line(row);
  using Act = relinkPage::Line::Act;
  // kMain stands for the line itself; another value has to be an index into the line's controls,
  // as at() throws outside them.
  const Act act =
      control == RelinkRowDelegate::kMain ? line.tap : line.controls.at(static_cast<std::size_t>(control)).act;
  // The item or entry as the controller has it now, not as the line was drawn.
  const cleanPage::Shown shown = read_ ? read_() : cleanPage::Shown{};
  if (act == Act::tick && shown.plan) {
    const auto& items = shown.plan->items;
    // The source path identifies an item of the plan.
    const auto item =
        std::find_if(items.begin(), items.end(), [&line](const CleanUp::Item& it) { return it.from == line.from; });
    if (item != items.end()) callCleanAction(actions_.toggle, *item);
  } else if (act == Act::putBack) {
    // Both paths have to match, so that entries with the same source are told apart by where they
    // went.
    const auto entry = std::find_if(shown.away.begin(), shown.away.end(), [&line](const CleanUp::Away& it) {
      return it.from == line.from && it.to == line.to;
    });
    // A single entry goes through the same action as all of them, as a list of one.
    if (entry != shown.away.end()) callCleanAction(actions_.putBack, std::vector<CleanUp::Away>{*entry});
  }
}

}  // namespace vantrel
