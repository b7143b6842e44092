/*
 * Draws the page of other folders searched for projects from an OtherFolders object, whose
 * `published` signal runs refresh(). The head and foot are made again at each refresh, but the
 * night row and the folder list remember the values they were drawn from and stay as they are
 * while those are equal, so the progress of a search doesn't disturb an open menu. Clicks call
 * methods of OtherFolders and change no widget directly; the page follows at the next signal.
 */
#include "app/ui/OthersView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/state/Dialogs.h"
#include "app/state/Wording.h"
#include "app/ui/Choice.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/IconButton.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageFoot.h"
#include "app/ui/PageGroup.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageLine.h"
#include "app/ui/PageParts.h"
#include "app/ui/Palette.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

namespace othersWords {
const QString searching = QStringLiteral("Searching other folders…");
const QString none = QStringLiteral("No other folders yet.");
const QString looking = QStringLiteral("Looking for projects. You can close this window.");
const QString addThem = QStringLiteral(
    "Add the folders where you keep projects. Vantrel reads which files they use, to tell what breaks when a folder "
    "moves.");
const QString notAll = QStringLiteral("Not all searched yet.");
const QString eachNight = QStringLiteral(" Searched again each night while this Mac is on.");
const QString unreachable = QStringLiteral("Not reachable from this Mac right now");
const QString notYet = QStringLiteral("not yet");
const QString removeHelp = QStringLiteral("Stop searching this folder");
const QString near = QStringLiteral("Near folders you checked");
const QString addFolder = QStringLiteral("Add a folder…");
const QString choosePrompt = QStringLiteral("Add");
const QString chooseMessage = QStringLiteral("Choose a folder where you keep projects.");
}  // namespace othersWords

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// The head row and the folder rows take their widths from the same constants, which keeps the
// columns in line; the gap left for the remove button is part of that.
constexpr int kProjectsWidth = 80;
constexpr int kSearchedWidth = 130;
constexpr int kRemoveWidth = 34;
constexpr int kLineLead = 28;  // where a PageLine's name begins

// A labelled menu of the 24 hours.
QWidget* hourPicker(const QString& label, int hour, const QString& name, QObject* context,
                    std::function<void(int)> choose) {
  // The picker shows the hour it was given and doesn't change itself on a choice: `choose` reports
  // the hour, and rebuildNight() makes a new picker once the value differs.
  auto* column = new QWidget;
  column->setObjectName(name);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  stack->addWidget(fixedLabel(label, monoFont(11.5), Palette::muted));
  auto* button = new QPushButton(hourLabel(hour));
  button->setObjectName(name + QStringLiteral("Hour"));
  button->setAccessibleName(label);
  // The font has to be set before the width is measured below: a label 34 wide gives 34 + 20 + 2 =
  // 56.
  button->setFont(systemFont(12.5));
  button->setFixedHeight(28);
  // 10 points of room each side of the text, beside the 1-point outline.
  button->setFixedWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 2 * 10 + 2);
  button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                                       "border-radius: 3px; padding: 0px; }"
                                       "QPushButton::menu-indicator { width: 0; }")
                            .arg(Palette::text.name(), Palette::edge.name()));
  // setMenu() doesn't take ownership, so the button is made the menu's parent and both go together
  // when the night row is rebuilt.
  auto* menu = new QMenu(button);
  menu->setObjectName(name + QStringLiteral("Menu"));
  menu->setStyleSheet(menuStyle());
  for (int h = 0; h < 24; ++h) {
    QAction* item = menu->addAction(hourLabel(h));
    item->setCheckable(true);
    item->setChecked(h == hour);
    QObject::connect(item, &QAction::triggered, context, [choose, h] { choose(h); });
  }
  button->setMenu(menu);
  stack->addWidget(button, 0, Qt::AlignLeft);
  return column;
}

}  // namespace

// ---- Words ---------------------------------------------------------------------------

QString OthersView::title(const OtherFolders& o) {
  // A running search comes first, even with no rows yet. Otherwise one listed folder is enough for
  // the count, zero included.
  if (o.now()) return othersWords::searching;
  if (!o.rows().empty()) return countPhrase(o.projectCount(), QStringLiteral("project")) + QStringLiteral(" read.");
  return othersWords::none;
}

QString OthersView::detail(const OtherFolders& o) {
  QString text;
  if (const auto& now = o.now()) {
    text = now->name.empty()
               ? othersWords::looking
               : QStringLiteral("Reading ") + fromStd(now->name) + QStringLiteral(". You can close this window.");
  } else if (o.rows().empty()) {
    text = othersWords::addThem;
  } else {
    // The parts follow in a fixed order: last search, nightly search, unread projects. Those after
    // the first begin with a space, so one can be left out without a gap.
    text = o.searched() ? QStringLiteral("Last searched ") + daysAgo(*o.searched()) + QStringLiteral(".")
                        : othersWords::notAll;
    if (o.night()) text += othersWords::eachNight;
    if (o.unread() >= 1)
      text += QStringLiteral(" ") + countPhrase(o.unread(), QStringLiteral("project")) +
              QStringLiteral(" couldn't be read.");
  }
  // Added to whichever text was chosen above, so a problem shows during a search too.
  if (o.problem()) text += QStringLiteral(" ") + *o.problem();
  return text;
}

std::optional<QString> OthersView::footCount(const OtherFolders& o) {
  // With no search, or no project counted yet, there is no value, so rebuildFoot() draws no label
  // in place of a zero.
  if (!o.now() || o.now()->count < 1) return std::nullopt;
  return countPhrase(o.now()->count, QStringLiteral("project"));
}

std::vector<std::string> OthersView::shownIdeas(const std::vector<OtherFolders::Row>& rows,
                                                const std::vector<std::string>& ideas) {
  std::vector<std::string> shown;
  for (const auto& idea : ideas) {
    // An idea is dropped if it is a listed folder or lies inside one. The added slash keeps
    // siblings apart: with /a/Work listed, /a/Work/Old is dropped and /a/Workshop stays. An idea
    // that holds a listed folder stays too.
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const OtherFolders::Row& row) {
      return idea == row.id || idea.starts_with(row.id + "/");
    });
    if (!listed) shown.push_back(idea);
  }
  return shown;
}

// ---- The page ------------------------------------------------------------------------

OthersView::OthersView(OtherFolders& o, std::vector<std::string> ideas, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), o_(o), ideas_(std::move(ideas)), dialogs_(dialogs) {
  setObjectName(QStringLiteral("page-others"));
  pageParts::lookLikeAPage(this);
  auto* outer = pageParts::stackIn(this);
  head_ = pageParts::stack();
  night_ = pageParts::stack();
  columns_ = pageParts::stack();
  foot_ = pageParts::stack();
  // Head, night row and column heads are laid out above the scroll area, so they stay in place
  // while the folders scroll.
  for (auto* part : {head_, night_, columns_}) outer->addLayout(part);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("othersList"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_, 1);
  outer->addLayout(foot_);
  // The connection ends when the page is destroyed. The first refresh() is called directly, so the
  // page is filled without waiting for a signal.
  connect(&o_, &OtherFolders::published, this, &OthersView::refresh);
  refresh();
}

void OthersView::setIdeas(std::vector<std::string> ideas) {
  ideas_ = std::move(ideas);
  refresh();
}

void OthersView::refresh() {
  pageParts::emptyOut(head_);
  head_->addWidget(new PageHead(title(o_), detail(o_)));
  rebuildNight();
  rebuildList();
  rebuildFoot();
}

void OthersView::rebuildNight() {
  const auto night = std::make_tuple(o_.night(), o_.from(), o_.to());
  // This runs at each signal. Without the early return, a search's progress would replace the row
  // and take an open hour menu with it.
  if (drawnNight_ == night) return;
  drawnNight_ = night;
  pageParts::emptyOut(night_);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("nightRow"));
  auto* stack = new QVBoxLayout(block);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(32, 16, 32, 16);
  line->setSpacing(32);
  // The handlers take a plain pointer to the OtherFolders, so it has to outlive the page.
  OtherFolders* o = &o_;
  auto* choice = new Choice(QStringLiteral("Search at night"),
                            {{QStringLiteral("On"), o_.night(), [o] { o->setNight(true); }},
                             {QStringLiteral("Off"), !o_.night(), [o] { o->setNight(false); }}});
  choice->setObjectName(QStringLiteral("searchAtNight"));
  line->addWidget(choice, 0, Qt::AlignTop);
  // The hours are left out while night search is off; turning it on changes the compared values,
  // so the row is made again with them.
  if (o_.night()) {
    auto* hours = new QHBoxLayout;
    hours->setSpacing(16);
    hours->addWidget(hourPicker(QStringLiteral("From"), o_.from(), QStringLiteral("nightFrom"), this,
                                [o](int hour) { o->setFrom(hour); }));
    hours->addWidget(hourPicker(QStringLiteral("Until"), o_.to(), QStringLiteral("nightTo"), this,
                                [o](int hour) { o->setTo(hour); }));
    line->addLayout(hours);
  }
  line->addStretch(1);
  stack->addLayout(line);
  stack->addWidget(new Hair(Palette::line));
  night_->addWidget(block);
}

void OthersView::rebuildList() {
  // Compared after shownIdeas() has filtered them: a new idea inside a listed folder changes
  // nothing on screen and causes no rebuild.
  const auto ideas = shownIdeas(o_.rows(), ideas_);
  if (drawnRows_ == o_.rows() && drawnIdeas_ == ideas) return;
  drawnRows_ = o_.rows();
  drawnIdeas_ = ideas;

  pageParts::emptyOut(columns_);
  if (!o_.rows().empty()) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("othersColumns"));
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
    // Starts the head where a folder's name starts; kRemoveWidth below leaves room for the button
    // column, which has no title.
    row->addSpacing(kLineLead);
    auto* folder = new QLabel(QStringLiteral("Folder"));
    folder->setObjectName(QStringLiteral("folderHead"));
    row->addWidget(folder, 1);
    row->addWidget(pageParts::endText(QStringLiteral("Projects"), kProjectsWidth, QStringLiteral("projectsHead")));
    row->addWidget(pageParts::endText(QStringLiteral("Searched"), kSearchedWidth, QStringLiteral("searchedHead")));
    row->addSpacing(kRemoveWidth);
    stack->addWidget(line);
    stack->addWidget(new Hair(Palette::line));
    columns_->addWidget(block);
  }

  // Read before setWidget() swaps the body, and set again at the end, so that adding or removing a
  // folder doesn't throw the list back to the top.
  const int at = scroll_->verticalScrollBar()->value();
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("othersBody"));
  body->setAutoFillBackground(false);
  auto* stack = new QVBoxLayout(body);
  stack->setContentsMargins(32, 0, 32, 12);
  stack->setSpacing(0);
  OtherFolders* o = &o_;
  for (const auto& entry : o_.rows()) {
    const auto parts = PathParts::of(entry.id);
    auto* end = new QWidget;
    auto* cells = new QHBoxLayout(end);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    auto* projects = pageParts::endText(plainCount(entry.projects), kProjectsWidth, QStringLiteral("projects"));
    projects->setFont(monoFont(13));
    cells->addWidget(projects);
    auto* searched = pageParts::endText(entry.searched ? daysAgo(*entry.searched) : othersWords::notYet, kSearchedWidth,
                                        QStringLiteral("searched"));
    setTextColor(searched, Palette::text2);
    cells->addWidget(searched);
    // The button sits in a frame of fixed width so that its own size doesn't move the columns to
    // its left.
    auto* removeFrame = new QWidget;
    removeFrame->setFixedWidth(kRemoveWidth);
    auto* removeLayout = new QHBoxLayout(removeFrame);
    removeLayout->setContentsMargins(0, 0, 0, 0);
    auto* remove = new IconButton(Symbol::xmark, othersWords::removeHelp);
    remove->setObjectName(QStringLiteral("remove"));
    // The id is copied because `entry` refers to a row that may be gone by the time of the click.
    connect(remove, &QAbstractButton::clicked, this, [o, id = entry.id] { o->remove(id); });
    removeLayout->addWidget(remove, 0, Qt::AlignRight | Qt::AlignVCenter);
    cells->addWidget(removeFrame);
    // A folder that isn't there keeps its row and its count; the message just takes the place of
    // its path.
    auto* line = new PageLine(
        {.name = fromStd(parts.name), .detail = entry.there ? fromStd(parts.folder) : othersWords::unreachable}, end);
    line->setObjectName(QStringLiteral("folderRow"));
    stack->addWidget(line);
  }
  if (!ideas.empty()) {
    auto* group = new PageGroup(othersWords::near, std::nullopt);
    group->setObjectName(QStringLiteral("ideasHead"));
    stack->addWidget(group);
    for (const auto& idea : ideas) {
      const auto parts = PathParts::of(idea);
      auto* add = new FamilyButton(QStringLiteral("Add"), FamilyButton::Kind::ghost, FamilyButton::Size::small);
      add->setObjectName(QStringLiteral("addIdea"));
      // The idea isn't taken out here: once it is among the rows, shownIdeas() filters it out at
      // the next refresh.
      connect(add, &QAbstractButton::clicked, this, [o, idea] { o->add(idea); });
      auto* line = new PageLine({.name = fromStd(parts.name), .detail = fromStd(parts.folder)}, add);
      line->setObjectName(QStringLiteral("ideaRow"));
      stack->addWidget(line);
    }
  }
  stack->addStretch(1);
  scroll_->setWidget(body);  // the old body goes with it
  scroll_->verticalScrollBar()->setValue(at);
}

void OthersView::rebuildFoot() {
  pageParts::emptyOut(foot_);
  auto* foot = new PageFoot;
  auto* line = foot->content();
  if (const auto count = footCount(o_)) {
    line->addWidget(fixedLabel(*count, monoFont(13, Weight::medium), Palette::text, QStringLiteral("searchCount")));
  }
  line->addStretch(1);
  // Gold marks the next step: adding while no folder is listed, otherwise searching. Both buttons
  // depend on the same test of the rows, so the two are never gold together.
  auto* add = new FamilyButton(othersWords::addFolder,
                               o_.rows().empty() ? FamilyButton::Kind::gold : FamilyButton::Kind::ghost);
  add->setObjectName(QStringLiteral("addFolder"));
  connect(add, &QAbstractButton::clicked, this, &OthersView::addChosen);
  line->addWidget(add);
  OtherFolders* o = &o_;
  // The running search is tested first, so Stop and Search now never stand side by side. With no
  // search and no folders, neither shows.
  if (o_.now()) {
    auto* stop = new FamilyButton(QStringLiteral("Stop"), FamilyButton::Kind::ghost);
    stop->setObjectName(QStringLiteral("stop"));
    connect(stop, &QAbstractButton::clicked, this, [o] { o->stop(); });
    line->addWidget(stop);
  } else if (!o_.rows().empty()) {
    auto* search = new FamilyButton(QStringLiteral("Search now"), FamilyButton::Kind::gold);
    search->setObjectName(QStringLiteral("searchNow"));
    connect(search, &QAbstractButton::clicked, this, [o] { o->search(OtherFolders::Kind::byHand); });
    line->addWidget(search);
  }
  foot_->addWidget(foot);
}

void OthersView::addChosen() {
  const auto chosen =
      dialogs_.chooseFolder(othersWords::choosePrompt.toStdString(), othersWords::chooseMessage.toStdString());
  // With no folder chosen in the dialog, the list stays as it is.
  if (chosen) o_.add(*chosen);
}

}  // namespace vantrel
