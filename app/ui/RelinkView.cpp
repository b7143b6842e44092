/*
 * Shows the Relink page: a head, a bar with the output choice, one list of lines and a foot with
 * progress or buttons. read_ gives a snapshot of the state, and refresh() redraws the page from
 * it, while user input leaves through the callbacks in actions_. With a Relinker, its changed
 * signal leads back to refresh(), which closes the circle. The head, bar and foot are thrown away
 * and rebuilt each time; the list stays and only gets new lines, so that it can keep its scroll
 * position.
 */
#include "app/ui/RelinkView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "app/state/DesktopWords.h"
#include "app/state/Relinker.h"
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

using pageParts::emptyOut;
using pageParts::fadeOut;
using pageParts::stack;
using pageParts::stackIn;
using relinkPage::Line;
using relinkPage::Shown;

// The page's own words.
namespace relinkWords {
const QString save = QStringLiteral("Save");
const QString beside = QStringLiteral("A copy beside each project");
const QString folder = QStringLiteral("In a _relinked folder");
const QString over = QStringLiteral("Over the original…");
const QString lookElsewhere = QStringLiteral("Look in another folder…");
const QString stop = QStringLiteral("Stop");
const QString lookAgain = QStringLiteral("Look again");
const QString cleanUp = QStringLiteral("Clean Up…");
const QString showCopies = desktopWords::showInFolder();
const QString relink = QStringLiteral("Relink");
}  // namespace relinkWords

// An action left empty is skipped, so a caller may fill in only some of them.
template <typename... Args, typename F>
void callIf(const F& action, Args&&... args) {
  if (action) action(std::forward<Args>(args)...);
}

}  // namespace

// This form has no controller and connects to no change signal: whoever supplies `read` must call
// refresh() when its answer changes.
RelinkView::RelinkView(std::function<Shown()> read, Actions actions, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), actions_(std::move(actions)) {
  build();
  refresh();
}

namespace {

// The controller's state as the page reads it.
relinkPage::Shown shownOf(const Relinker& c) {
  relinkPage::Shown shown;
  const auto& state = c.state();
  if (const auto* looking = std::get_if<Relinker::Looking>(&state)) {
    shown.state = relinkPage::Looking{looking->looked};
  } else if (const auto* writing = std::get_if<Relinker::Writing>(&state)) {
    shown.state = relinkPage::Writing{writing->done, writing->total, writing->name};
  } else if (const auto* done = std::get_if<Relinker::Done>(&state)) {
    shown.state = done->result;
  } else {
    shown.state = relinkPage::Ready{};
  }
  shown.plan = c.plan();
  shown.output = c.options().output;
  shown.ticks = c.options().ticks;
  shown.more = c.more();
  shown.note = c.note();
  shown.stale = c.stale();
  shown.name = c.name();
  shown.estimate = c.estimate();
  return shown;
}

// Each action calls the controller while it lives.
template <typename F>
auto onLive(const std::weak_ptr<Relinker>& weak, F action) {
  return [weak, action](auto&&... args) {
    if (auto live = weak.lock()) action(*live, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

// The callbacks must all be set before refresh(), because the foot's buttons take copies of them.
RelinkView::RelinkView(std::shared_ptr<Relinker> c, std::function<void()> toClean, Open open, QWidget* parent)
    : QWidget(parent), c_(std::move(c)) {
  const std::weak_ptr<Relinker> weak = c_;
  // A controller that is gone reads as a blank page state.
  read_ = [weak] {
    const auto live = weak.lock();
    return live ? shownOf(*live) : Shown{};
  };
  actions_.setOutput = onLive(weak, [](Relinker& r, const Relink::Output& output) { r.setOutput(output); });
  actions_.chooseBackups = onLive(weak, [](Relinker& r) { r.chooseBackups(); });
  actions_.lookElsewhere = onLive(weak, [](Relinker& r) { r.lookElsewhere(); });
  actions_.relink = onLive(weak, [](Relinker& r) { r.relink(); });
  // The page does not wait: the controller's state tells when the stop is over.
  actions_.stop = onLive(weak, [](Relinker& r) { r.stop([] {}); });
  actions_.lookAgain = onLive(weak, [](Relinker& r) { r.lookAgain(); });
  actions_.reveal = onLive(weak, [](Relinker& r) { r.reveal(); });
  actions_.toClean = std::move(toClean);
  actions_.addRule =
      onLive(weak, [](Relinker& r, const std::string& from, const std::string& to) { r.addRule(from, to); });
  actions_.setTick = onLive(weak, [](Relinker& r, const std::string& id, bool on) { r.setTick(id, on); });
  // Forgetting a rule also saves the rules at once.
  actions_.forget = onLive(weak, [](Relinker& r, const Relink::Rule& rule) {
    r.forget(rule);
    r.saveRules();
  });
  actions_.pickFile = onLive(weak, [](Relinker& r, const Relink::Fix& fix) { r.pickFile(fix); });
  actions_.pickFolder = onLive(weak, [](Relinker& r, const std::string& folder) { r.pickFolder(folder); });
  actions_.open = std::move(open);
  build();
  connect(c_.get(), &Relinker::changed, this, &RelinkView::refresh);
  refresh();
}

// Makes the parts that last for the life of the page. The three layouts are containers that the
// rebuild methods empty and fill; it runs once, before the first refresh().
void RelinkView::build() {
  setObjectName(QStringLiteral("page-relink"));
  pageParts::lookLikeAPage(this);
  auto* outer = stackIn(this);
  head_ = stack();
  bar_ = stack();
  foot_ = new QVBoxLayout;
  outer->addLayout(head_);
  outer->addLayout(bar_);

  // One list that draws only the lines in sight: a plan may list thousands of projects.
  rows_ = new RelinkRows(this);
  list_ = new PageList({});
  list_->setObjectName(QStringLiteral("relinkList"));
  list_->setModel(rows_);
  auto* delegate = new RelinkRowDelegate(list_);
  list_->setItemDelegate(delegate);
  // After the click is over: an action may draw the list anew.
  connect(delegate, &RelinkRowDelegate::pressed, this, &RelinkView::press, Qt::QueuedConnection);
  // The delegate answers clicks on the controls it draws; the lines themselves take none.
  list_->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(list_, 1);
  // The list's margin under its last line.
  outer->addSpacing(12);
  foot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(foot_);
}

// The state is read once and handed to all the parts, so the head, bar, list and foot show the
// same moment.
void RelinkView::refresh() {
  const Shown shown = read_ ? read_() : Shown{};
  emptyOut(head_);
  head_->addWidget(new PageHead(relinkPage::title(shown), relinkPage::subtitle(shown)));
  rebuildBar(shown);
  rebuildList(shown, false);
  rebuildFoot(shown);
}

// Open to use depends on the state: when ready, everything; while looking, all but the output
// choice; while writing, nothing. After a relink there is no bar at all.
void RelinkView::rebuildBar(const Shown& shown) {
  emptyOut(bar_);
  if (std::holds_alternative<Relink::Done>(shown.state)) return;
  const bool writing = std::holds_alternative<relinkPage::Writing>(shown.state);
  const bool ready = std::holds_alternative<relinkPage::Ready>(shown.state);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("outputBar"));
  block->setEnabled(!writing);
  // Fades the whole block, so the choice inside it is faded on its own only when not writing;
  // otherwise it would be faded twice.
  if (writing) fadeOut(block);
  auto* stack = stackIn(block);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(32, 16, 32, 16);
  line->setSpacing(32);
  const auto kind = shown.output.kind;
  // The marked option comes from the state, not from the click. The first two set the output
  // directly, while replacing the originals goes through chooseBackups.
  auto* choice = new Choice(relinkWords::save, {{relinkWords::beside, kind == Relink::Output::Kind::beside,
                                                 [this] { callIf(actions_.setOutput, Relink::Output::beside()); }},
                                                {relinkWords::folder, kind == Relink::Output::Kind::folder,
                                                 [this] { callIf(actions_.setOutput, Relink::Output::folder()); }},
                                                {relinkWords::over, kind == Relink::Output::Kind::replace,
                                                 [this] { callIf(actions_.chooseBackups); }}});
  choice->setObjectName(QStringLiteral("saveChoice"));
  choice->setEnabled(ready);
  if (!ready && !writing) fadeOut(choice);
  line->addWidget(choice, 0, Qt::AlignBottom);
  line->addStretch(1);
  auto* elsewhere = new FamilyButton(relinkWords::lookElsewhere, FamilyButton::Kind::ghost, FamilyButton::Size::small);
  elsewhere->setObjectName(QStringLiteral("lookElsewhere"));
  connect(elsewhere, &QAbstractButton::clicked, this, [this] { callIf(actions_.lookElsewhere); });
  line->addWidget(elsewhere, 0, Qt::AlignBottom);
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
  bar_->addWidget(block);
}

// Replaces the list's lines, unless the page is busy and nothing that shapes the list has changed,
// and keeps the scroll position where the list is still the same one.
void RelinkView::rebuildList(const Shown& shown, bool force) {
  const bool busy = std::holds_alternative<relinkPage::Looking>(shown.state) ||
                    std::holds_alternative<relinkPage::Writing>(shown.state);
  list_->setEnabled(!busy);
  // The plan is kept as a bare address, for comparison only. The state counts by its kind, so
  // progress from 10 to 11 written files is no difference.
  const Drawn next{.plan = shown.plan.get(), .state = shown.state.index(), .open = open_};
  // Progress can arrive often during looking or writing, and rebuilding thousands of lines for
  // each step would be wasted. When ready or done the list is always redrawn, since a tick can
  // change while the plan stays the same object.
  if (!force && busy && drawn_ && drawn_->plan == next.plan && drawn_->state == next.state &&
      drawn_->open == next.open) {
    return;
  }
  // A sample state gives the position of Done within the variant, so no number has to be kept in
  // step with the order of its types.
  const bool wasDone = drawn_ && drawn_->state == Shown{.state = Relink::Done{}}.state.index();
  const bool isDone = std::holds_alternative<Relink::Done>(shown.state);
  // Read before the lines are replaced, as the model reset may move the scroll bar.
  const int at = list_->verticalScrollBar()->value();
  rows_->show(relinkPage::lines(shown, open_));
  // The list is another one when a relink ends or its result is left: it starts at its top.
  if (drawn_ && wasDone == isDone) {
    list_->verticalScrollBar()->setValue(at);
  } else {
    list_->scrollToTop();
  }
  drawn_ = next;
}

// Three forms: progress with Stop while writing, the follow-up buttons after a relink, and the
// counts with Relink when looking or ready.
void RelinkView::rebuildFoot(const Shown& shown) {
  emptyOut(foot_);
  auto* foot = new PageFoot;
  foot->setObjectName(QStringLiteral("relinkFoot"));
  auto* line = foot->content();
  // Returns the button, so that the caller can still change it, as Relink does with its enabled
  // state.
  const auto button = [line](const QString& text, FamilyButton::Kind kind, const QString& name,
                             std::function<void()> action) {
    return pageParts::footButton(line, text, kind, name, std::move(action));
  };
  if (const auto* writing = std::get_if<relinkPage::Writing>(&shown.state)) {
    pageParts::addProgress(line, relinkPage::progressFraction(*writing), relinkPage::progressText(*writing),
                           QStringLiteral("relinkProgress"));
    button(relinkWords::stop, FamilyButton::Kind::ghost, QStringLiteral("stop"), actions_.stop);
  } else if (const auto* done = std::get_if<Relink::Done>(&shown.state)) {
    line->addStretch(1);
    button(relinkWords::lookAgain, FamilyButton::Kind::ghost, QStringLiteral("lookAgain"), actions_.lookAgain);
    if (relinkPage::offersCleanUp(*done)) {
      button(relinkWords::cleanUp, FamilyButton::Kind::ghost, QStringLiteral("cleanUp"), actions_.toClean);
    }
    // With no copies made there is nothing to show in a folder.
    if (!done->made.empty()) {
      button(relinkWords::showCopies, FamilyButton::Kind::gold, QStringLiteral("showCopies"), actions_.reveal);
    }
  } else {
    const auto count = relinkPage::countText(shown);
    // An empty count leaves out the estimate too; the stretch after it keeps Relink at the far end
    // either way.
    if (!count.count.isEmpty()) {
      auto* counts = new QWidget;
      counts->setObjectName(QStringLiteral("counts"));
      auto* both = new QHBoxLayout(counts);
      both->setContentsMargins(0, 0, 0, 0);
      both->setSpacing(0);
      both->addWidget(
          fixedLabel(count.count, monoFont(13, Weight::medium), Palette::text, QStringLiteral("countText")));
      both->addWidget(fixedLabel(count.estimate, monoFont(13), Palette::text2, QStringLiteral("estimateText")));
      line->addWidget(counts);
    }
    line->addStretch(1);
    button(relinkWords::relink, FamilyButton::Kind::gold, QStringLiteral("relink"), actions_.relink)
        ->setEnabled(relinkPage::canRelink(shown));
  }
  foot_->addWidget(foot);
}

// Turns a click told by the delegate into an action. The signal is queued, so the list may have
// become shorter since the click; hence the check of the row.
void RelinkView::press(int row, int control) {
  if (row < 0 || row >= rows_->rowCount()) return;
  // A copy: the call may redraw the list, which replaces the lines.
  const Line line = rows_->line(row);
  // The delegate does not send kNothing, so a value other than kMain is the index of a control.
  const Line::Act act =
      control == RelinkRowDelegate::kMain ? line.tap : line.controls.at(static_cast<std::size_t>(control)).act;
  switch (act) {
    case Line::Act::none:
    case Line::Act::putBack:
      return;
    case Line::Act::useIt:
      callIf(actions_.addRule, line.from, line.to);
      return;
    case Line::Act::tick:
      // Asks for the opposite of what is shown; a line without a tick counts as off and asks for
      // on.
      callIf(actions_.setTick, line.id, !line.on.value_or(false));
      return;
    case Line::Act::forget:
      callIf(actions_.forget, Relink::Rule{line.from, line.to});
      return;
    case Line::Act::toggle:
      // erase() returns 0 when the line was not open, and then it is opened. The changed set also
      // differs from the one last drawn, so the redraw is not skipped.
      if (open_.erase(line.id) == 0) open_.insert(line.id);
      refresh();
      return;
    case Line::Act::choose:
      // Without a fix there is nothing to pick a file for, and the click has no effect.
      if (line.fix) callIf(actions_.pickFile, *line.fix);
      return;
    case Line::Act::chooseFolder:
      // Here and for open, `from` carries the path to act on rather than one side of a rule.
      callIf(actions_.pickFolder, line.from);
      return;
    case Line::Act::open:
      callIf(actions_.open, line.from);
      return;
  }
}

}  // namespace vantrel
