#include "app/ui/CollectView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/state/Wording.h"
#include "app/ui/Choice.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageFoot.h"
#include "app/ui/PageGroup.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageLine.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "app/ui/ProgressLine.h"
#include "app/ui/Tick.h"
#include "core/files/Link.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString sizeOf(std::int64_t bytes) { return collecting::sizeText(bytes); }

void clear(QLayout* layout) {
  // Buttons may be in the middle of their own click: they go when the event loop is back.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clear(inner);
    }
    delete item;
  }
}

QLabel* endText(const QString& text, int width, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setFixedWidth(width);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// The last path component of a link, as the link record splits it (both separators for
// a path of the other platform).
QString linkName(const std::string& path) {
  return qs(Link(path, Link::Use::media, Link::Entry::file).name());
}

}  // namespace

// ---- Words ---------------------------------------------------------------------------

QString CollectView::title(const Collector& c) {
  const auto& state = c.state();
  if (std::holds_alternative<Collector::Copying>(state)) return QStringLiteral("Copying ") + qs(c.name()) + ".";
  if (const auto* done = std::get_if<Collector::Done>(&state)) {
    if (done->notes.empty()) return QStringLiteral("Collected.");
    return QStringLiteral("Collected, with ") +
           countPhrase(static_cast<std::int64_t>(done->notes.size()), QStringLiteral("gap")) + ".";
  }
  if (std::holds_alternative<Collector::Failed>(state)) return QStringLiteral("Nothing was collected.");
  if (std::holds_alternative<Collector::Planning>(state) && !c.plan()) return QStringLiteral("Adding up the files…");
  if (c.rows().empty()) return QStringLiteral("Nothing to collect.");
  return QStringLiteral("Collect ") + countPhrase(c.plan() ? c.plan()->copies : 0, QStringLiteral("file")) + ".";
}

QString CollectView::detail(const Collector& c) {
  const auto& state = c.state();
  if (const auto* failed = std::get_if<Collector::Failed>(&state)) return qs(failed->message);
  if (const auto* done = std::get_if<Collector::Done>(&state)) {
    if (!done->notes.empty()) return QStringLiteral("The project copies won't find some files. They're listed below.");
    QString text = QStringLiteral("Every file was checked after copying.");
    if (c.plan() && !c.plan()->left.empty()) {
      text += " " + countPhrase(static_cast<std::int64_t>(c.plan()->left.size()), QStringLiteral("file")) +
              QStringLiteral(" had to be left out, listed below.");
    } else if (c.copies()) {
      text += QStringLiteral(" The project copies find them without the originals.");
    }
    return text;
  }
  if (std::holds_alternative<Collector::Copying>(state)) return QStringLiteral("You can close this window. Copying goes on.");
  if (c.rows().empty()) return c.emptyReason();
  QString text = QStringLiteral("Copies linked files so the projects open anywhere. The originals aren't touched.");
  if (c.plan() && c.plan()->frames >= 1) text += QStringLiteral(" Each frame of an image sequence counts as a file.");
  return text;
}

QString CollectView::progressText(const Collector& c, Date now) {
  const auto* copying = std::get_if<Collector::Copying>(&c.state());
  if (copying == nullptr) return {};
  const std::int64_t total = std::max<std::int64_t>(c.plan() ? c.plan()->bytes : 1, 1);
  QString text = sizeOf(copying->bytes) + QStringLiteral(" of ") + sizeOf(total);
  const double elapsed = now - copying->start;
  if (elapsed > 5 && copying->bytes > 0) {
    const double left = elapsed * static_cast<double>(total - copying->bytes) / static_cast<double>(copying->bytes);
    text += QStringLiteral(" · ") + timePhrase(left) + QStringLiteral(" left");
  }
  return text + QStringLiteral(" · ") + qs(copying->name);
}

QString CollectView::sizeLine(const Collector& c) {
  if (!c.plan()) return {};
  const auto& plan = *c.plan();
  QString text;
  if (const auto estimate = c.estimate()) text += QStringLiteral(" · ") + *estimate;
  if (plan.room) text += QStringLiteral(" · ") + sizeOf(*plan.room) + QStringLiteral(" free on ") + qs(plan.drive);
  return text;
}

// ---- The page ------------------------------------------------------------------------

CollectView::CollectView(std::shared_ptr<Collector> c, Fetch fetch, QWidget* parent)
    : QWidget(parent), c_(std::move(c)), fetch_(std::move(fetch)) {
  setObjectName(QStringLiteral("page-collect"));
  // The window's look, also when the page is drawn alone (pictures).
  QPalette colors = palette();
  colors.setColor(QPalette::Window, Palette::ground);
  setPalette(colors);
  setAutoFillBackground(true);
  setFont(systemFont(13.5));
  setTextColor(this, Palette::text);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  head_ = new QVBoxLayout;
  options_ = new QVBoxLayout;
  columns_ = new QVBoxLayout;
  foot_ = new QVBoxLayout;
  for (auto* part : {head_, options_, columns_}) {
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(0);
    outer->addLayout(part);
  }
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("collectList"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A thin bar in the page's colours, as on the linked-files page.
  scroll_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical{background:transparent;width:10px;margin:0}"
                     "QScrollBar::handle:vertical{background:#3f3b35;border-radius:4px;min-height:24px;margin:2px}"
                     "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0}"
                     "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none}"));
  outer->addWidget(scroll_, 1);
  foot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(foot_);
  connect(c_.get(), &Collector::changed, this, &CollectView::refresh);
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
  clear(head_);
  head_->addWidget(new PageHead(title(*c_), detail(*c_)));
}

void CollectView::rebuildOptions() {
  clear(options_);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("collectOptions"));
  block->setEnabled(!c_->copying());
  if (c_->copying()) {
    // Shown faded, as disabled controls are.
    auto* faded = new QGraphicsOpacityEffect(block);
    faded->setOpacity(0.45);
    block->setGraphicsEffect(faded);
  }
  auto* stack = new QVBoxLayout(block);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(32, 16, 32, 16);
  line->setSpacing(32);
  const std::weak_ptr<Collector> weak = c_;
  const auto call = [weak](auto action) {
    return [weak, action] {
      if (auto c = weak.lock()) action(*c);
    };
  };
  const auto& folder = c_->folder();
  auto* saveTo = new Choice(
      QStringLiteral("Save to"),
      {{QStringLiteral("Beside each project"), !folder, call([](Collector& c) { c.setFolder(std::nullopt); })},
       {folder ? qs(PathParts::of(*folder).name) : QStringLiteral("Another place…"), folder.has_value(),
        call([](Collector& c) { c.pickFolder(); })}});
  saveTo->setObjectName(QStringLiteral("saveTo"));
  auto* groupBy =
      new Choice(QStringLiteral("Group by"), {{QStringLiteral("Folder"), !c_->byType(), call([](Collector& c) { c.setByType(false); })},
                                              {QStringLiteral("Type"), c_->byType(), call([](Collector& c) { c.setByType(true); })}});
  groupBy->setObjectName(QStringLiteral("groupBy"));
  auto* copies =
      new Choice(QStringLiteral("Project copies"), {{QStringLiteral("On"), c_->copies(), call([](Collector& c) { c.setCopies(true); })},
                                                    {QStringLiteral("Off"), !c_->copies(), call([](Collector& c) { c.setCopies(false); })}});
  copies->setObjectName(QStringLiteral("projectCopies"));
  for (auto* choice : {saveTo, groupBy, copies}) line->addWidget(choice, 0, Qt::AlignTop);
  line->addStretch(1);
  stack->addLayout(line);
  stack->addWidget(new Hair(Palette::line));
  options_->addWidget(block);
}

void CollectView::rebuildColumns() {
  clear(columns_);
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

  const auto rows = static_cast<std::int64_t>(c_->rows().size());
  const auto off = static_cast<std::int64_t>(c_->off().size());
  auto* all = new PlainButton;
  all->setObjectName(QStringLiteral("allOrNone"));
  all->setToolTip(QStringLiteral("All or none"));
  all->setEnabled(!c_->copying() && rows > 0);
  auto* inside = new QHBoxLayout(all);
  inside->setContentsMargins(0, 0, 0, 0);
  inside->setSpacing(0);
  auto* tickFrame = new QWidget;
  tickFrame->setFixedWidth(28);
  auto* tickLayout = new QHBoxLayout(tickFrame);
  tickLayout->setContentsMargins(0, 0, 0, 0);
  auto* tick = new Tick(off == 0 && rows > 0);
  tick->setObjectName(QStringLiteral("allTick"));
  tick->setFixedSize(14, 14);
  tickLayout->addWidget(tick, 0, Qt::AlignLeft | Qt::AlignVCenter);
  inside->addWidget(tickFrame);
  const QString heading = off == 0 ? QStringLiteral("Projects")
                                   : plainCount(rows - off) + QStringLiteral(" of ") + countPhrase(rows, QStringLiteral("project"));
  inside->addWidget(fixedLabel(heading, monoFont(11.5), Palette::muted, QStringLiteral("projectsHeading")));
  const std::weak_ptr<Collector> weak = c_;
  connect(all, &QAbstractButton::clicked, this, [weak] {
    if (auto live = weak.lock()) live->allOrNone();
  });
  row->addWidget(all);
  row->addStretch(1);
  row->addWidget(endText(QStringLiteral("Files"), 80, QStringLiteral("filesHead")));
  row->addWidget(endText(QStringLiteral("Size"), 110, QStringLiteral("sizeHead")));
  stack->addWidget(line);
  stack->addWidget(new Hair(Palette::line));
  columns_->addWidget(block);
}

QWidget* CollectView::projectRow(const Collector::Row& row, bool ticked, bool copying) {
  auto* end = new QWidget;
  auto* endLine = new QHBoxLayout(end);
  endLine->setContentsMargins(0, 0, 0, 0);
  endLine->setSpacing(0);
  endLine->addWidget(endText(plainCount(row.files), 80, QStringLiteral("rowFiles")));
  endLine->addWidget(endText(sizeOf(row.bytes), 110, QStringLiteral("rowSize")));
  const std::weak_ptr<Collector> weak = c_;
  auto* line = new PageLine({.name = qs(row.name),
                             .detail = qs(row.place),
                             .on = ticked,
                             .tap =
                                 [weak, id = row.id] {
                                   if (auto live = weak.lock()) live->toggle(id);
                                 }},
                            end);
  line->setObjectName(QStringLiteral("project-") + qs(row.name));
  line->button()->setEnabled(!copying);
  return line;
}

void CollectView::rebuildList() {
  const Collector& c = *c_;
  const auto* done = std::get_if<Collector::Done>(&c.state());
  Drawn next{.rows = c.rows(),
             .off = c.off(),
             .online = c.plan() ? c.plan()->online : std::vector<std::string>{},
             .asks = c.plan() ? c.plan()->asks : std::map<std::string, std::string>{},
             .left = c.plan() ? c.plan()->left : std::map<std::string, std::string>{},
             .notes = done ? done->notes : std::vector<std::string>{},
             .copying = c.copying(),
             .lines = {},
             .layout = nullptr};
  if (drawn_ && drawn_->rows == next.rows && drawn_->online == next.online && drawn_->asks == next.asks &&
      drawn_->left == next.left && drawn_->notes == next.notes) {
    if (drawn_->copying != next.copying) {
      // A run starts or ends: the rows only turn off or on again.
      for (QWidget* line : drawn_->lines) static_cast<PageLine*>(line)->button()->setEnabled(!next.copying);
      drawn_->copying = next.copying;
    }
    if (drawn_->off == next.off) return;
    // Only ticks changed: those rows alone are drawn again.
    for (std::size_t n = 0; n < next.rows.size(); ++n) {
      const auto& id = next.rows[n].id;
      const bool was = drawn_->off.count(id) == 0;
      const bool now = next.off.count(id) == 0;
      if (was == now) continue;
      QWidget* old = drawn_->lines[n];
      QWidget* fresh = projectRow(next.rows[n], now, next.copying);
      // The layout hands back the item that held the old row: ours to delete.
      delete drawn_->layout->replaceWidget(old, fresh);
      old->hide();
      old->deleteLater();
      drawn_->lines[n] = fresh;
    }
    drawn_->off = std::move(next.off);
    return;
  }

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("collectRows"));
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(32, 0, 32, 12);
  stack->setSpacing(0);
  const auto group = [stack](const QString& name, std::size_t count, const QString& objectName) {
    auto* head = new PageGroup(name, static_cast<std::int64_t>(count));
    head->setObjectName(objectName);
    stack->addWidget(head);
  };
  const auto still = [stack](const QString& name, const QString& detail) {
    stack->addWidget(new PageLine({.name = name, .detail = detail}));
  };

  if (!next.online.empty()) {
    group(QStringLiteral("Download these first"), next.online.size(), QStringLiteral("groupDownload"));
    for (const auto& path : next.online) {
      auto* end = new QLabel(QStringLiteral("Show in Folder"));
      end->setObjectName(QStringLiteral("showInFolder"));
      const PathParts parts = PathParts::of(path);
      const std::weak_ptr<Collector> weak = c_;
      auto* line = new PageLine({.name = qs(parts.name),
                                 .detail = qs(parts.folder),
                                 .tap =
                                     [weak, path] {
                                       if (auto live = weak.lock(); live && live->services().dialogs) {
                                         live->services().dialogs->reveal(path);
                                       }
                                     }},
                                end);
      end->setFont(systemFont(12));
      stack->addWidget(line);
    }
    group(QStringLiteral("Projects"), next.rows.size(), QStringLiteral("groupProjects"));
  }
  next.lines.reserve(next.rows.size());
  for (const auto& row : next.rows) {
    auto* line = projectRow(row, next.off.count(row.id) == 0, next.copying);
    next.lines.push_back(line);
    stack->addWidget(line);
  }
  if (!next.notes.empty()) {
    group(QStringLiteral("Not found from the copies"), next.notes.size(), QStringLiteral("groupNotes"));
    for (const auto& note : next.notes) still(qs(note), QStringLiteral("The project copy will ask for it"));
  }
  if (!next.asks.empty()) {
    group(QStringLiteral("Premiere will ask about these after a move"), next.asks.size(), QStringLiteral("groupAsks"));
    for (const auto& [item, near] : next.asks) {
      still(qs(item), QStringLiteral("A copy with the same name has to sit near ") + qs(near) +
                          QStringLiteral(". Pick the one it used before"));
    }
  }
  if (!next.left.empty()) {
    group(QStringLiteral("Left out"), next.left.size(), QStringLiteral("groupLeft"));
    for (const auto& [path, why] : next.left) still(linkName(path), qs(why));
  }
  stack->addStretch(1);
  next.layout = stack;
  drawn_ = std::move(next);
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(content);
  scroll_->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
}

void CollectView::rebuildFoot() {
  const Collector& c = *c_;
  const std::weak_ptr<Collector> weak = c_;
  if (const auto* copying = std::get_if<Collector::Copying>(&c.state())) {
    const double total = static_cast<double>(std::max<std::int64_t>(c.plan() ? c.plan()->bytes : 1, 1));
    if (progress_ != nullptr) {
      progress_->setFraction(static_cast<double>(copying->bytes) / total);
      progressWords_->setText(progressText(c, now()));
      return;
    }
    clear(foot_);
    auto* foot = new PageFoot;
    auto* words = new QVBoxLayout;
    words->setSpacing(8);
    progress_ = new ProgressLine(static_cast<double>(copying->bytes) / total);
    progress_->setObjectName(QStringLiteral("copyProgress"));
    words->addWidget(progress_);
    progressWords_ = oneLine(progressText(c, now()), Qt::ElideMiddle, monoFont(11.5), Palette::muted,
                             QStringLiteral("progressText"));
    words->addWidget(progressWords_);
    foot->content()->addLayout(words, 1);
    auto* stop = new FamilyButton(QStringLiteral("Stop"), FamilyButton::Kind::ghost);
    stop->setObjectName(QStringLiteral("stop"));
    connect(stop, &QAbstractButton::clicked, this, [weak] {
      if (auto live = weak.lock()) live->stop([] {});
    });
    foot->content()->addWidget(stop);
    foot_->addWidget(foot);
    return;
  }
  progress_ = nullptr;
  progressWords_ = nullptr;
  clear(foot_);
  auto* foot = new PageFoot;
  auto* line = foot->content();
  const auto button = [this, line](const QString& text, FamilyButton::Kind kind, const QString& name,
                                   std::function<void()> action) {
    auto* made = new FamilyButton(text, kind);
    made->setObjectName(name);
    connect(made, &QAbstractButton::clicked, this, std::move(action));
    line->addWidget(made);
    return made;
  };
  const auto again = [weak] {
    if (auto live = weak.lock()) {
      live->setAgain(true);
      live->replan(false);
    }
  };
  if (std::holds_alternative<Collector::Done>(c.state())) {
    line->addWidget(fixedLabel(countPhrase(c.plan() ? c.plan()->copies : 0, QStringLiteral("file")),
                               monoFont(13, Weight::medium), Palette::text, QStringLiteral("doneCount")));
    line->addStretch(1);
    button(QStringLiteral("Collect again"), FamilyButton::Kind::ghost, QStringLiteral("collectAgain"), again);
    button(QStringLiteral("Show in Folder"), FamilyButton::Kind::gold, QStringLiteral("showCopies"), [weak] {
      if (auto live = weak.lock()) live->reveal();
    });
  } else if (std::holds_alternative<Collector::Failed>(c.state())) {
    line->addStretch(1);
    button(QStringLiteral("Try again"), FamilyButton::Kind::gold, QStringLiteral("tryAgain"), again);
  } else if (c.plan()) {
    const auto& plan = *c.plan();
    if (!plan.stops.empty()) {
      auto* stop = new QLabel(qs(plan.stops.front()));
      stop->setObjectName(QStringLiteral("stopText"));
      stop->setWordWrap(true);
      stop->setMaximumHeight(stop->fontMetrics().lineSpacing() * 2 + 2);
      line->addWidget(stop, 1);
    } else {
      auto* size = fixedLabel(sizeOf(plan.bytes), monoFont(13, Weight::medium), Palette::text, QStringLiteral("planSize"));
      line->addWidget(size);
      line->addSpacing(-14);
      line->addWidget(fixedLabel(sizeLine(c), monoFont(13), Palette::text2, QStringLiteral("planMore")));
      line->addStretch(1);
    }
    if (!plan.online.empty()) {
      button(QStringLiteral("Download ") + countPhrase(static_cast<std::int64_t>(plan.online.size()), QStringLiteral("file")) +
                 QStringLiteral("…"),
             FamilyButton::Kind::gold, QStringLiteral("download"), [this, weak] {
               if (auto live = weak.lock(); live && live->plan() && fetch_) fetch_(live->plan()->online);
             });
    } else {
      auto* collect = button(QStringLiteral("Collect"), FamilyButton::Kind::gold, QStringLiteral("collect"), [weak] {
        if (auto live = weak.lock()) live->collect();
      });
      collect->setEnabled(c.canCollect());
    }
  }
  foot_->addWidget(foot);
}

}  // namespace vantrel
