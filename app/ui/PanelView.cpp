/*
 * Turns one snapshot of values into a column of widgets and sends clicks back to the Checker. With
 * a Checker, its signals make fromApp() take a fresh snapshot, and rebuild() replaces the whole
 * content from values_: state section, recent rows, footer. A further step of a running check goes
 * through step() instead, which writes into the widgets that buildChecking() left in the QPointer
 * members. Click handlers change no widgets themselves; a change shows once the Checker's signal
 * comes back. Handlers that need a report hold their own SharedReport, so replacing values_
 * doesn't affect them.
 */
#include "app/ui/PanelView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/state/Checker.h"
#include "app/state/Support.h"
#include "app/state/Wording.h"
#include "app/ui/Claude.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/IconButton.h"
#include "app/ui/LabelText.h"
#include "app/ui/Look.h"
#include "app/ui/Palette.h"
#include "app/ui/ProgressLine.h"
#include "app/ui/Symbol.h"
#include "core/files/Cloud.h"

namespace vantrel {
namespace {

// The panel's own words.
namespace words {
const QString drop = QStringLiteral("Drop a project folder");
const QString changesNothing = QStringLiteral("Checking changes nothing");
const QString choose = QStringLiteral("Choose…");
const QString stop = QStringLiteral("Stop");
const QString clear = QStringLiteral("Clear");
const QString looking = QStringLiteral("Looking for projects");
// The space at the end is needed: nowLine() appends the current item directly.
const QString reading = QStringLiteral("Reading ");
const QString reporting = QStringLiteral("Making the report");
const QString someUnread = QStringLiteral("Some files not read");
const QString searched = QStringLiteral("Other folders searched");
const QString notSearched = QStringLiteral("Other folders not checked");
const QString cleanUp = QStringLiteral("Clean up");
const QString openReport = QStringLiteral("Open report");
const QString addToClaude = QStringLiteral("Add to Claude…");
const QString updates = QStringLiteral("Check for updates…");
const QString problem = QStringLiteral("Report a problem…");
const QString quit = QStringLiteral("Quit Vantrel");
const QString vantrel = QStringLiteral("Vantrel");
// Also compared with Report::home() in placeSymbol(), so changing this wording alone would lose
// the computer symbol.
const QString thisMac = QStringLiteral("This Mac");

// While `of` is 0 there is no position to give, so the searching text stands in its place.
// Otherwise `done` counts finished projects and the one being read is the next: done 2 of 5 gives
// "3 of 5". Once the report is being made it stays at "5 of 5" instead of running on to 6.
QString checking(const PanelState::Checking& checking) {
  if (checking.of == 0) return looking;
  // Every project is read by the time the report is made.
  const std::int64_t at = checking.reporting ? checking.of : checking.done + 1;
  return QStringLiteral("Checking · %1 of %2 projects").arg(at).arg(checking.of);
}

QString nowLine(const PanelState::Checking& checking) {
  return checking.reporting ? reporting : reading + QString::fromStdString(checking.now);
}

QString header(const Report& report) {
  return QString::fromStdString(report.name) + QStringLiteral(" · ") +
         countPhrase(report.projects, QStringLiteral("project"));
}

// One unread aside is enough to decide the note, and it wins over the inbound result: a report
// with unread files doesn't say whether other folders were searched.
QString note(const Report& report) {
  for (const auto& aside : report.asides) {
    if (aside.unread) return someUnread;
  }
  return report.inboundChecked ? searched : notSearched;
}

QString recentDetail(const Report& report) {
  return countPhrase(report.total(), QStringLiteral("linked file")) + QStringLiteral(" · checked ") +
         daysAgo(report.checked);
}

QString cleanUpEntry(const Report& report) {
  return QStringLiteral("Clean up “") + QString::fromStdString(report.name) + QStringLiteral("”…");
}

}  // namespace words

// Counts finished projects only, so 3 done of 8 gives 0.375 and the line stays behind the label,
// which already says "4 of 8". Raising `of` to at least 1 keeps the division defined before any
// project is counted: 0 of 0 gives 0.
double fraction(const PanelState::Checking& checking) {
  const std::int64_t of = checking.of < 2 ? 1 : checking.of;
  return static_cast<double>(checking.done) / static_cast<double>(of);
}

// The order matters: a report whose home is this computer gets the computer symbol before its root
// is looked up as a cloud folder, and whatever matches neither test counts as an external drive.
Symbol placeSymbol(const Report& report) {
  if (QString::fromStdString(report.home()) == words::thisMac) return Symbol::desktopcomputer;
  if (Cloud::service(report.root)) return Symbol::cloud;
  return Symbol::externaldrive;
}

// Menu texts treat "&" as a shortcut mark; folder names are shown as they are.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Plain text keeps a folder name holding markup, such as "<b>", from being rendered as rich text.
// The colour is set for every colour group of the palette, so the label looks the same in an
// inactive window. `parent` owns the result.
QLabel* label(const QString& text, double points, Weight weight, const QColor& color, const QString& name,
              QWidget* parent) {
  auto* made = new QLabel(text, parent);
  made->setObjectName(name);
  made->setTextFormat(Qt::PlainText);
  made->setFont(systemFont(points, weight));
  QPalette colors = made->palette();
  colors.setColor(QPalette::WindowText, color);
  made->setPalette(colors);
  return made;
}

// Installs the layout on `parent`, which must not have one yet. The margins are zeroed because a
// new layout otherwise takes the style's own; callers that want an inset set it afterwards.
QHBoxLayout* row(QWidget* parent, int spacing) {
  auto* layout = new QHBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// A label on one line that shortens itself with an ellipsis when the row is too narrow,
// so that long folder and file names never push the row's buttons out of the panel;
// text() keeps the whole text.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent) : QLabel(text, parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
  }
  // A width of 0 lets the layout squeeze the label below its text; QLabel's own minimum would keep
  // the row as wide as the whole name. The height stays QLabel's, so the line isn't cut off.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  // Shortens the text anew at each paint, so it follows both a resize and a setText() from step()
  // without any stored short form. QLabel's own painting is not called, since it would draw the
  // full text as well.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), mode_, contentsRect().width());
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

 private:
  Qt::TextElideMode mode_;
};

// The counterpart of label() for text of unknown length. It returns a plain QLabel pointer, which
// is all step() needs: the shortening happens in the overridden paintEvent().
QLabel* elidedLine(const QString& text, Qt::TextElideMode mode, const QFont& font, const QColor& color,
                   const QString& name, QWidget* parent) {
  auto* made = new ElidedLabel(text, mode, parent);
  made->setObjectName(name);
  made->setFont(font);
  QPalette colors = made->palette();
  colors.setColor(QPalette::WindowText, color);
  made->setPalette(colors);
  return made;
}

// The drop target's look; dropping is the popover's business.
class DropTarget : public QWidget {
 public:
  explicit DropTarget(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Palette::edge, 1.0));
    painter.setBrush(Palette::panel);
    // Half a unit inwards on each side puts the middle of the 1-wide pen inside the widget. At a
    // width of 352 the outline runs from 0.5 to 351.5 and its ink covers 0 to 352; without the
    // inset the outer half would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3.0, 3.0);
  }
};

class FolderTile : public QWidget {
 public:
  explicit FolderTile(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::panel2);
    painter.drawRoundedRect(QRectF(rect()), 2.0, 2.0);
    drawSymbol(painter, Symbol::folder, QRectF(rect()), 12, Weight::regular, Palette::faint);
  }
};

// A whole row that opens its report; its labels let clicks through to it.
class RecentRow : public QAbstractButton {
 public:
  explicit RecentRow(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
  QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QSize(); }

 protected:
  // Paints only while pressed. At rest the panel's ground shows through, and the labels in the
  // layout draw themselves on top either way.
  void paintEvent(QPaintEvent*) override {
    if (!isDown()) return;
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel);
  }
};

// Draws at twice the size for sharp edges on dense screens. With the pixel ratio set to 2 before
// painting, coordinates stay in points: a side of 15 would make a 30-pixel image that is still
// drawn into as 0 to 15.
QIcon gearIcon() {
  const double side = symbolSide(12);
  QPixmap pixmap(QSize(static_cast<int>(side * 2), static_cast<int>(side * 2)));
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  drawSymbol(painter, Symbol::gearshape, QRectF(0, 0, side, side), 12, Weight::regular, Palette::faint);
  return QIcon(pixmap);
}

// Reads the setting at the moment of asking, so an edit to the file counts without a restart. A
// missing key gives an invalid value and therefore false, and the word must match exactly: "1" or
// "True" is false too.
bool canaryUpdates() {
  const QSettings settings(QString::fromStdString(support().settings), QSettings::IniFormat);
  const QVariant value = settings.value(QStringLiteral("TackCanary"));
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  // The INI form keeps a Boolean as the word; anything else is not a Boolean.
  return value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("true");
}

}  // namespace

PanelView::PanelView(Checker* app, QWidget* parent) : QWidget(parent), app_(app), hasApp_(app != nullptr) {
  setObjectName(QStringLiteral("panel"));
  setFixedWidth(kWidth);
  setAutoFillBackground(true);
  QPalette colors = palette();
  colors.setColor(QPalette::Window, Palette::ground);
  colors.setColor(QPalette::WindowText, Palette::text);
  colors.setColor(QPalette::ButtonText, Palette::text);
  colors.setColor(QPalette::Text, Palette::text);
  setPalette(colors);
  setFont(systemFont(13));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Values have to be in place before the first rebuild(), which reads nothing else. Without a
  // Checker the panel starts from default Values until the host calls setValues().
  if (app_) {
    values_ = fromApp();
    follow();
  }
  rebuild();
}

PanelView::Values PanelView::fromApp() const {
  Values values;
  values.state = app_->state();
  const Report* shown = values.state.done();
  // The report in the state section is left out of the recent rows by its root, not by its
  // identity, so an earlier report of the same folder isn't listed below the new one either.
  for (const SharedReport& report : app_->recent()) {
    if (shown == nullptr || report->root != shown->root) values.recent.push_back(report);
  }
  values.old = app_->old();
  // The callback holds the Checker weakly and doesn't capture the panel, because values() lets a
  // host copy it: such a copy may outlive both, and does nothing once the Checker is gone.
  QPointer<Checker> app = app_;
  values.openReport = [app](const SharedReport& report) {
    if (app) app->openReport(report);
  };
  return values;
}

void PanelView::follow() {
  const auto renew = [this] {
    if (!app_) return;
    values_ = fromApp();
    rebuild();
  };
  // A new step of the same check moves the shown values instead of rebuilding: a step
  // comes for every project.
  connect(app_, &Checker::stateChanged, this, [this] {
    if (!app_) return;
    values_ = fromApp();
    // The values are renewed before this call because step() reads them. It returns false when a
    // check has just begun, since no progress line exists yet, and when one has ended, since the
    // state is no longer checking; both cases need different widgets.
    if (!step()) rebuild();
  });
  connect(app_, &Checker::recentChanged, this, renew);
  connect(app_, &Checker::oldChanged, this, renew);
}

// Goes through rebuild() even when only the progress of a check differs, so a host needs no
// knowledge of step().
void PanelView::setValues(Values values) {
  values_ = std::move(values);
  rebuild();
}

// Activating the layout first makes it take in content that rebuild() has just exchanged. The
// height is asked for at the fixed width because the headline of a result wraps: a longer sentence
// makes a taller panel.
QSize PanelView::fittingSize() {
  layout()->activate();
  const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(kWidth) : sizeHint().height();
  return {kWidth, height};
}

// Testing checkingLine_ covers the three labels as well: buildChecking() sets all four together
// and rebuild() clears all four together. A new moving part of the checking section must be set
// here too, or it would keep the value of the first step.
bool PanelView::step() {
  const auto* checking = values_.state.checking();
  if (checking == nullptr || !checkingLine_) return false;
  checkingLabel_->setText(words::checking(*checking));
  checkingName_->setText(QString::fromStdString(checking->name));
  checkingNow_->setText(words::nowLine(*checking));
  checkingLine_->setFraction(fraction(*checking));
  return true;
}

// Clears the pointers first because the old widgets live on until the event loop deletes them;
// otherwise step() could find a progress line that is no longer shown. buildState() fills them
// again only when a check is running.
void PanelView::rebuild() {
  checkingLabel_ = nullptr;
  checkingName_ = nullptr;
  checkingNow_ = nullptr;
  checkingLine_ = nullptr;
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildState());
  if (!values_.recent.empty()) {
    column->addWidget(new Hair(Palette::line, content));
    for (const SharedReport& report : values_.recent) column->addWidget(buildRecent(report));
  }
  column->addWidget(new Hair(Palette::line, content));
  column->addWidget(buildFooter());

  if (content_ != nullptr) {
    // The old content may hold the button whose click led here: it goes once the click is over.
    content_->hide();
    // Taking the parent away also removes the old content from the panel's layout, so the new
    // content added below doesn't share the space with it.
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = content;
  layout()->addWidget(content_);
  content_->show();
}

// A running check comes before a finished report, and the drop target appears when there is
// neither.
QWidget* PanelView::buildState() {
  QWidget* section = nullptr;
  if (const auto* checking = values_.state.checking()) {
    section = buildChecking(*checking);
  } else if (const SharedReport report = values_.state.shared()) {
    section = buildDone(report);
  } else {
    section = buildEmpty();
  }
  // Relies on each builder having put a layout on its section. The inset is set here once, so the
  // three states line up; margins set on that outer layout by a builder would be overwritten.
  section->layout()->setContentsMargins(14, 14, 14, 14);
  return section;
}

QWidget* PanelView::buildEmpty() {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("empty"));
  auto* column = new QVBoxLayout(section);
  column->setSpacing(8);

  auto* target = new DropTarget(section);
  target->setObjectName(QStringLiteral("dropTarget"));
  target->setFixedHeight(72);
  auto* inside = row(target, 8);
  inside->setContentsMargins(10, 0, 10, 0);
  inside->addWidget(new SymbolView(Symbol::folder, 13, Weight::regular, Palette::faint, target));
  inside->addWidget(label(words::drop, 14, Weight::regular, Palette::muted, QStringLiteral("dropText"), target));
  inside->addStretch();
  column->addWidget(target);

  auto* line = new QWidget(section);
  auto* cells = row(line, 8);
  auto* note = new LabelText(words::changesNothing, Palette::muted, line);
  note->setObjectName(QStringLiteral("note"));
  cells->addWidget(note);
  cells->addStretch();
  auto* choose = new FamilyButton(words::choose, FamilyButton::Kind::ghost, FamilyButton::Size::small, line);
  choose->setObjectName(QStringLiteral("choose"));
  // Tested at the click, not when building: the button is also present without a Checker, where it
  // does nothing.
  connect(choose, &QAbstractButton::clicked, this, [this] {
    if (app_) app_->choose();
  });
  cells->addWidget(choose);
  column->addWidget(line);
  return section;
}

// Keeps the three labels and the progress line in members so that step() can update them. The
// first texts come from the same helpers that step() uses, which keeps a rebuilt section and an
// updated one alike.
QWidget* PanelView::buildChecking(const PanelState::Checking& checking) {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("checking"));
  auto* column = new QVBoxLayout(section);
  column->setSpacing(10);

  auto* top = new QWidget(section);
  auto* cells = row(top, 8);
  checkingLabel_ = elidedLine(words::checking(checking), Qt::ElideRight, systemMonoFont(11), Palette::muted,
                              QStringLiteral("stateLabel"), top);
  cells->addWidget(checkingLabel_);
  cells->addStretch();
  auto* stop = new IconButton(Symbol::xmark, words::stop, top);
  stop->setObjectName(QStringLiteral("stop"));
  connect(stop, &QAbstractButton::clicked, this, [this] {
    if (app_) app_->stop();
  });
  cells->addWidget(stop);
  column->addWidget(top);

  checkingName_ = elidedLine(QString::fromStdString(checking.name), Qt::ElideRight, systemFont(15, Weight::medium),
                             Palette::text, QStringLiteral("name"), section);
  column->addWidget(checkingName_);

  // Shortened in the middle, so both the start and the end of a long path or file name stay
  // readable; the two lines above lose their end instead.
  checkingNow_ = elidedLine(words::nowLine(checking), Qt::ElideMiddle, systemMonoFont(11), Palette::muted,
                            QStringLiteral("reading"), section);
  column->addWidget(checkingNow_);

  checkingLine_ = new ProgressLine(fraction(checking), section);
  column->addWidget(checkingLine_);
  return section;
}

// The handlers capture `shared` by value. A click therefore acts on the report that was shown,
// even if values_ has moved on by then.
QWidget* PanelView::buildDone(const SharedReport& shared) {
  const Report& report = *shared;
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("done"));
  auto* column = new QVBoxLayout(section);
  column->setSpacing(12);

  auto* top = new QWidget(section);
  auto* cells = row(top, 8);
  auto* header = elidedLine(words::header(report), Qt::ElideRight, systemMonoFont(11), Palette::muted,
                            QStringLiteral("stateLabel"), top);
  cells->addWidget(header);
  cells->addStretch();
  auto* clear = new IconButton(Symbol::xmark, words::clear, top);
  clear->setObjectName(QStringLiteral("clear"));
  connect(clear, &QAbstractButton::clicked, this, [this] {
    // The same call as the Stop button of a running check; the panel returns to another state only
    // when the Checker reports it.
    if (app_) app_->stop();
  });
  cells->addWidget(clear);
  column->addWidget(top);

  auto* headline = label(summaryLine(report), 15, Weight::medium, Palette::text, QStringLiteral("headline"), section);
  headline->setWordWrap(true);
  column->addWidget(headline);

  auto* standings = new QWidget(section);
  standings->setObjectName(QStringLiteral("standings"));
  auto* list = new QVBoxLayout(standings);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  for (const Standing standing : Report::allStandings) {
    const std::int64_t files = report.files(standing);
    // Standings without files get no row. Each row that remains brings the rule above it and one
    // more closes the list, so three rows have four rules and an empty list has a single one.
    if (files <= 0) continue;
    list->addWidget(new Hair(Palette::line, standings));
    const QColor& color = standingOpens(standing) ? Palette::text : Palette::text2;
    // Files in other folders: the row leads to the list of those folders.
    const bool leads = app_ && standing == Standing::elsewhere;
    // The same `leads` decides the type here and the cast below, so the cast always meets a
    // RecentRow. Without a Checker the row is a plain widget and doesn't look pressable.
    QWidget* line = leads ? new RecentRow(standings) : new QWidget(standings);
    if (leads) {
      connect(static_cast<RecentRow*>(line), &QAbstractButton::clicked, this, [this, shared] { toOthers(shared); });
    }
    line->setObjectName(QStringLiteral("standing"));
    line->setFixedHeight(32);
    auto* lineCells = row(line, 8);
    lineCells->addWidget(label(standingTitle(standing), 13, Weight::regular, color, QStringLiteral("title"), line));
    lineCells->addStretch();
    auto* count = label(QString::number(files), 13, Weight::regular, color, QStringLiteral("count"), line);
    count->setFont(monoFont(13));
    lineCells->addWidget(count);
    list->addWidget(line);
  }
  list->addWidget(new Hair(Palette::line, standings));
  column->addWidget(standings);

  auto* foot = new QWidget(section);
  auto* footCells = row(foot, 8);
  auto* aside = new LabelText(words::note(report), Palette::muted, foot);
  aside->setObjectName(QStringLiteral("note"));
  footCells->addWidget(aside);
  footCells->addStretch();
  // The button depends on the root being a key of `old`; the number stored with it isn't looked
  // at.
  if (app_ && values_.old.contains(report.root)) {
    auto* clean = new FamilyButton(words::cleanUp, FamilyButton::Kind::ghost, FamilyButton::Size::small, foot);
    clean->setObjectName(QStringLiteral("cleanUp"));
    connect(clean, &QAbstractButton::clicked, this, [this, shared] { cleanUp(shared); });
    footCells->addWidget(clean);
  }
  auto* open = new FamilyButton(words::openReport, FamilyButton::Kind::gold, FamilyButton::Size::small, foot);
  open->setObjectName(QStringLiteral("openReport"));
  // The local button named `open` hides the method, hence the explicit this.
  connect(open, &QAbstractButton::clicked, this, [this, shared] { this->open(shared); });
  footCells->addWidget(open);
  column->addWidget(foot);
  return section;
}

// Made without a parent; adding it to the column in rebuild() hands it to the content widget. The
// row has no text of its own as a button, so the accessible name is set by hand.
QWidget* PanelView::buildRecent(const SharedReport& shared) {
  const Report& report = *shared;
  auto* button = new RecentRow(nullptr);
  button->setObjectName(QStringLiteral("recent"));
  button->setAccessibleName(QString::fromStdString(report.name));
  auto* cells = row(button, 12);
  cells->setContentsMargins(14, 10, 14, 10);
  cells->addWidget(new FolderTile(button));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* name = elidedLine(QString::fromStdString(report.name), Qt::ElideRight, systemFont(13), Palette::text,
                          QStringLiteral("recentName"), button);
  texts->addWidget(name);
  auto* detail = elidedLine(words::recentDetail(report), Qt::ElideRight, systemMonoFont(11), Palette::muted,
                            QStringLiteral("recentDetail"), button);
  texts->addWidget(detail);
  cells->addLayout(texts);
  cells->addStretch();
  cells->addWidget(new SymbolView(Symbol::chevronRight, 9, Weight::semibold, Palette::faint, button));
  connect(button, &QAbstractButton::clicked, this, [this, shared] { open(shared); });
  return button;
}

// Only a finished report has a place to show, so its symbol and home replace the application's
// name in that state alone. Without a Checker the gear is a drawn symbol with no menu behind it.
QWidget* PanelView::buildFooter() {
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("footer"));
  auto* cells = row(footer, 8);
  cells->setContentsMargins(14, 9, 14, 9);
  QString home = words::vantrel;
  if (const Report* report = values_.state.done()) {
    auto* place = new SymbolView(placeSymbol(*report), 11, Weight::regular, Palette::faint, footer);
    place->setObjectName(QStringLiteral("place"));
    cells->addWidget(place);
    home = QString::fromStdString(report->home());
  }
  auto* homeLabel = new LabelText(home, Palette::text2, footer);
  homeLabel->setObjectName(QStringLiteral("home"));
  cells->addWidget(homeLabel);
  cells->addStretch();
  if (app_) {
    auto* gear = new QToolButton(footer);
    gear->setObjectName(QStringLiteral("gear"));
    gear->setIcon(gearIcon());
    // Adding 0.5 before the cast rounds to the nearest whole point: 14.6 becomes 15, where the
    // cast alone would give 14.
    const int side = static_cast<int>(symbolSide(12) + 0.5);
    gear->setIconSize(QSize(side, side));
    gear->setAutoRaise(true);
    gear->setPopupMode(QToolButton::InstantPopup);
    gear->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }"));
    // Owned by the gear button, so the menu and its connection go away with the footer at the next
    // rebuild.
    auto* menu = new QMenu(gear);
    menu->setObjectName(QStringLiteral("gearMenu"));
    menu->setStyleSheet(menuStyle());
    // Built each time it opens, so it shows the Claude application as it is installed now.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillGear(menu); });
    gear->setMenu(menu);
    cells->addWidget(gear);
  } else {
    auto* gear = new SymbolView(Symbol::gearshape, 12, Weight::regular, Palette::faint, footer);
    gear->setObjectName(QStringLiteral("gear"));
    cells->addWidget(gear);
  }
  return footer;
}

// Starts by clearing, since the same menu is filled again each time it opens. The shown report
// comes first and the recent ones follow; fromApp() has already dropped recent entries with the
// shown root, so no folder is offered twice. Folders without an entry in `old` are passed over.
void PanelView::fillGear(QMenu* menu) {
  menu->clear();
  std::vector<SharedReport> candidates;
  if (SharedReport shown = values_.state.shared()) candidates.push_back(std::move(shown));
  candidates.insert(candidates.end(), values_.recent.begin(), values_.recent.end());
  for (const SharedReport& report : candidates) {
    if (!values_.old.contains(report->root)) continue;
    menu->addAction(menuText(words::cleanUpEntry(*report)), this, [this, report] { cleanUp(report); });
  }
  if (Claude::entry()) {
    menu->addAction(words::addToClaude, this,
                    [] { Claude::addToClaude(QCoreApplication::applicationDirPath().toStdString()); });
  }
  menu->addAction(words::updates, this, [this] { emit updatesAsked(canaryUpdates()); });
  menu->addAction(words::problem, this, [this] {
    if (app_) app_->setReporting(true);
  });
  menu->addAction(words::quit, this, [this] {
    // Asks whether anyone listens, because an emitted signal with no receiver would silently do
    // nothing and leave the user without a way to quit here.
    if (isSignalConnected(QMetaMethod::fromSignal(&PanelView::quitAsked))) {
      emit quitAsked();
    } else {
      QCoreApplication::quit();
    }
  });
}

// The page is set after the report is opened, so it is the clean-up page that stands whatever
// openReport() selects. toOthers() keeps the same order.
void PanelView::cleanUp(const SharedReport& report) {
  if (!app_) return;
  app_->openReport(report);
  app_->setPage(Page::clean);
}

void PanelView::toOthers(const SharedReport& report) {
  if (!app_) return;
  app_->openReport(report);
  app_->setPage(Page::others);
}

// Goes through the callback in values_, not app_, so a host without a Checker can supply its own.
// The test is needed because calling an empty std::function throws.
void PanelView::open(const SharedReport& report) {
  if (values_.openReport) values_.openReport(report);
}

}  // namespace vantrel
