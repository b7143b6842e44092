/*
 * Shows a MoveCheck as a page and passes the user's edits and clicks back to it. Each changed
 * signal runs refresh, which makes the head, the list's lines and the foot anew from the
 * controller's state, but keeps the plan's widgets while its folders are the same, so that typing
 * is not interrupted. Which result rows are open is the view's own state: press leads to toggle,
 * which redraws the list alone. build makes the empty layouts and the list once, and must run
 * before the first refresh.
 */
#include "app/ui/MoveView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "app/state/MoveCheck.h"
#include "app/state/MovePage.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/IconButton.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageFoot.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageList.h"
#include "app/ui/PageParts.h"
#include "app/ui/Palette.h"
#include "app/ui/RelinkRowDelegate.h"
#include "app/ui/RelinkRows.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

// The page's own words.
namespace moveViewWords {
const QString folder = QStringLiteral("Folder");
const QString address = QStringLiteral("New address");
const QString choose = QStringLiteral("Choose\u2026");
const QString leave = QStringLiteral("Leave this folder where it is");
const QString add = QStringLiteral("Add another folder\u2026");
const QString others = QStringLiteral("Other folders\u2026");
const QString stop = QStringLiteral("Stop");
const QString check = QStringLiteral("Check the move");
}  // namespace moveViewWords

// The plan's measures, in points.
constexpr int kPlanSide = 32;
constexpr int kPlanTop = 4;
constexpr int kPlanHeader = 34;
// Equals kFolderName plus kStepGap, 240 + 10 = 250, so the address head starts exactly over the
// fields. Change the three together.
constexpr int kFolderColumn = 250;
constexpr int kFolderName = 240;
constexpr int kStepRow = 46;
constexpr int kStepGap = 10;
constexpr int kField = 28;
constexpr int kListBottom = 12;

QLineEdit* addressField(const QString& text, const QString& folderName) {
  auto* field = new QLineEdit(text);
  field->setObjectName(QStringLiteral("address"));
  field->setFont(monoFont(12));
  field->setFixedHeight(kField);
  // The style sheet below draws the border, so the field's own frame is turned off.
  field->setFrame(false);
  // The visible head belongs to the whole column, so a screen reader needs the folder named for
  // each field.
  field->setAccessibleName(QStringLiteral("New address of ") + folderName);
  field->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                     "border-radius: 3px; padding: 0 10px; selection-background-color: %4; }")
          .arg(Palette::panel.name(), Palette::text.name(), Palette::edge.name(), Palette::brown.name()));
  return field;
}

}  // namespace

MoveView::MoveView(std::shared_ptr<MoveCheck> c, std::function<void()> toOthers, QWidget* parent)
    : QWidget(parent), c_(std::move(c)), toOthers_(std::move(toOthers)) {
  // The parameter c has been moved from, so everything from here on uses c_. The signal reports
  // only later changes, hence the direct refresh for the state at the start.
  build();
  connect(c_.get(), &MoveCheck::changed, this, &MoveView::refresh);
  refresh();
}

void MoveView::build() {
  setObjectName(QStringLiteral("page-move"));
  pageParts::lookLikeAPage(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // head_, plan_ and foot_ are holders that stay in place; refreshes empty and refill them, which
  // keeps the blocks in order around the list.
  head_ = new QVBoxLayout;
  head_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(head_);
  plan_ = new QVBoxLayout;
  plan_->setContentsMargins(kPlanSide, kPlanTop, kPlanSide, 0);
  plan_->setSpacing(0);
  outer->addLayout(plan_);

  // One list that draws only the lines in sight: a move may break a thousand projects.
  rows_ = new RelinkRows(this);
  list_ = new PageList(
      [this](const QModelIndex& index) { return rows_->line(index.row()).tap != relinkPage::Line::Act::none; });
  list_->setObjectName(QStringLiteral("moveList"));
  list_->setModel(rows_);
  auto* delegate = new RelinkRowDelegate(list_);
  list_->setItemDelegate(delegate);
  // After the click is over: opening a row draws the list anew.
  connect(delegate, &RelinkRowDelegate::pressed, this, &MoveView::press, Qt::QueuedConnection);
  list_->setFocusPolicy(Qt::NoFocus);
  // While visible, the list takes all spare height; when hidden it gives it up to the stretch
  // below.
  outer->addWidget(list_, 1);
  // The gap under the list is a widget, not a margin, so that it can be hidden together with the
  // list.
  listEnd_ = new QWidget;
  listEnd_->setFixedHeight(kListBottom);
  outer->addWidget(listEnd_);
  // Without an answer the foot stays at the bottom.
  outer->addStretch(0);
  foot_ = new QVBoxLayout;
  foot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(foot_);
}

void MoveView::refresh() {
  pageParts::emptyOut(head_);
  // The subtitle is given the time of this refresh and does not advance until the next one.
  auto* head = new PageHead(movePage::title(c_->state()), movePage::subtitle(c_->state(), now()));
  head_->addWidget(head);
  // Shown at once rather than by the step the layout posts: a state that lasts a moment
  // (a check that is stopped at once) is never drawn without its head.
  head->show();
  rebuildPlan();
  rebuildList();
  rebuildFoot();
}

void MoveView::rebuildPlan() {
  const auto& steps = c_->steps();
  std::vector<std::pair<std::string, std::string>> folders;
  // Ids and source folders in order identify what is drawn. The target address is left out on
  // purpose: if it counted, each keystroke would replace the field being typed in and lose its
  // focus and cursor.
  for (const auto& step : steps) folders.emplace_back(step.id, step.from);
  if (folders == drawn_) {
    // The same folders: only addresses changed elsewhere (a chosen folder) are written in;
    // the one being typed already reads as the controller has it.
    for (const auto& step : steps) {
      // at throws for an unknown id; it holds here because fields_ and drawn_ are filled from the
      // same steps in the same pass.
      auto* field = fields_.at(step.id);
      const QString to = QString::fromStdString(step.to);
      // Equal text is skipped because setText moves the cursor to the end. A written address does
      // not come back through setTo, since setText does not emit textEdited.
      if (field->text() != to) field->setText(to);
    }
    return;
  }
  pageParts::emptyOut(plan_);
  // The map only borrows the fields, which belong to their rows, so it is cleared along with them.
  fields_.clear();
  drawn_ = std::move(folders);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("planHeader"));
  header->setFixedHeight(kPlanHeader);
  auto* headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(0, 0, 0, 0);
  headerLine->setSpacing(0);
  auto* folderHead = fixedLabel(moveViewWords::folder, monoFont(11.5), Palette::muted);
  folderHead->setFixedWidth(kFolderColumn);
  headerLine->addWidget(folderHead);
  headerLine->addWidget(fixedLabel(moveViewWords::address, monoFont(11.5), Palette::muted));
  headerLine->addStretch(1);
  plan_->addWidget(header);
  // Shown at once for the same reason as the head in refresh; the rows below do likewise.
  header->show();

  // The handlers hold the controller weakly, so a button does not keep it alive; lock keeps it for
  // the length of the call.
  const std::weak_ptr<MoveCheck> weak = c_;
  for (const auto& step : steps) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("stepRow"));
    row->setFixedHeight(kStepRow);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kStepGap);
    const QString name = QString::fromStdString(PathParts::of(step.from).name);
    auto* folder = oneLine(name, Qt::ElideMiddle, systemFont(13.5), Palette::text, QStringLiteral("stepFolder"));
    folder->setFixedWidth(kFolderName);
    // The label shows only the last part of the path and may elide that, so the tooltip gives the
    // whole path and tells folders of the same name apart.
    folder->setToolTip(QString::fromStdString(step.from));
    line->addWidget(folder);
    auto* field = addressField(QString::fromStdString(step.to), name);
    // The id is copied into each handler because the steps may change while the row is still on
    // screen.
    connect(field, &QLineEdit::textEdited, this, [weak, id = step.id](const QString& text) {
      if (auto live = weak.lock()) live->setTo(id, text.toStdString());
    });
    line->addWidget(field, 1);
    fields_[step.id] = field;
    auto* choose = new FamilyButton(moveViewWords::choose, FamilyButton::Kind::ghost, FamilyButton::Size::small);
    choose->setObjectName(QStringLiteral("choose"));
    connect(choose, &QAbstractButton::clicked, this, [weak, id = step.id] {
      if (auto live = weak.lock()) live->choose(id);
    });
    line->addWidget(choose);
    // A lone folder gets no leave button, so the page offers no way to empty the plan. When two
    // become one the folders differ from drawn_, and the rebuilt row comes without it.
    if (steps.size() >= 2) {
      auto* leave = new IconButton(Symbol::xmark, moveViewWords::leave);
      leave->setObjectName(QStringLiteral("leave"));
      connect(leave, &QAbstractButton::clicked, this, [weak, id = step.id] {
        if (auto live = weak.lock()) live->remove(id);
      });
      line->addWidget(leave);
    }
    plan_->addWidget(row);
    row->show();
  }

  auto* addRow = new QWidget;
  addRow->setFixedHeight(kStepRow);
  auto* addLine = new QHBoxLayout(addRow);
  addLine->setContentsMargins(0, 0, 0, 0);
  auto* add = new FamilyButton(moveViewWords::add, FamilyButton::Kind::ghost, FamilyButton::Size::small);
  add->setObjectName(QStringLiteral("addFolder"));
  connect(add, &QAbstractButton::clicked, this, [weak] {
    if (auto live = weak.lock()) live->add();
  });
  addLine->addWidget(add);
  addLine->addStretch(1);
  plan_->addWidget(addRow);
  addRow->show();
}

void MoveView::rebuildList() {
  // Null in any state but a finished check; the list is then emptied and hidden.
  const auto* done = std::get_if<MoveCheck::Done>(&c_->state());
  list_->setVisible(done != nullptr);
  listEnd_->setVisible(done != nullptr);
  // Read before the lines are replaced and put back after, so that opening a row does not throw
  // the reader to the top. The scroll bar holds the value within its range if the list got
  // shorter.
  const int at = list_->verticalScrollBar()->value();
  rows_->show(done != nullptr ? movePage::lines(*done, c_->steps(), open_) : std::vector<relinkPage::Line>{});
  list_->verticalScrollBar()->setValue(at);
}

void MoveView::rebuildFoot() {
  pageParts::emptyOut(foot_);
  auto* foot = new PageFoot;
  foot->setObjectName(QStringLiteral("moveFoot"));
  auto* line = foot->content();
  const auto& problem = c_->problem();
  if (problem) {
    auto* words = new QLabel(QString::fromStdString(*problem));
    words->setObjectName(QStringLiteral("problem"));
    // Set before the height is limited, because the two-line maximum is measured from this font.
    words->setFont(systemFont(12.5));
    setTextColor(words, Palette::text2);
    words->setWordWrap(true);
    // At most two lines.
    words->setMaximumHeight(2 * QFontMetrics(words->font()).lineSpacing());
    line->addWidget(words, 1);
  } else {
    // The message or this stretch fills the left side, so the buttons stay at the right either
    // way.
    line->addStretch(1);
  }
  const std::weak_ptr<MoveCheck> weak = c_;
  if (movePage::offersOthers(c_->state())) {
    auto* others = new FamilyButton(moveViewWords::others, FamilyButton::Kind::ghost);
    others->setObjectName(QStringLiteral("toOthers"));
    connect(others, &QAbstractButton::clicked, this, [this] {
      // The callback may be empty, and calling an empty std::function throws.
      if (toOthers_) toOthers_();
    });
    line->addWidget(others);
  }
  // Stop and Check take the same place, so a second check cannot be started from here while one is
  // running.
  if (c_->checking()) {
    auto* stop = new FamilyButton(moveViewWords::stop, FamilyButton::Kind::ghost);
    stop->setObjectName(QStringLiteral("stop"));
    connect(stop, &QAbstractButton::clicked, this, [weak] {
      if (auto live = weak.lock()) live->stop();
    });
    line->addWidget(stop);
  } else {
    auto* check = new FamilyButton(moveViewWords::check, FamilyButton::Kind::gold);
    check->setObjectName(QStringLiteral("checkMove"));
    // A problem blocks the check, and its text beside the button tells why.
    check->setEnabled(!problem);
    connect(check, &QAbstractButton::clicked, this, [weak] {
      if (auto live = weak.lock()) live->run();
    });
    line->addWidget(check);
  }
  foot_->addWidget(foot);
  foot->show();
}

void MoveView::toggle(const std::string& id) {
  // erase returns how many ids it removed: 0 means the row was closed, so it is opened; 1 means it
  // was open and is now closed. The id can refer into a line that rebuildList replaces, so it is
  // not used after that call.
  if (open_.erase(id) == 0) open_.insert(id);
  rebuildList();
}

void MoveView::press(int row, int control) {
  // The call is queued, so the list may have been redrawn since the click and the row may no
  // longer exist. Controls other than the main one are ignored.
  if (row < 0 || row >= rows_->rowCount() || control != RelinkRowDelegate::kMain) return;
  const auto& line = rows_->line(row);
  if (line.tap == relinkPage::Line::Act::toggle) toggle(line.id);
}

}  // namespace vantrel
