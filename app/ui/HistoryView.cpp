/*
 * Builds two pages out of plain widgets and redraws them by replacing their content instead of
 * changing it in place. Each rebuild makes a fresh body from the current members and hands it to
 * placeBody, so a change of state takes effect by setting the member first and rebuilding after.
 * The history page also keeps one slot widget per check, which lets a click refill two slots and
 * leave the rest of the list alone. The settings page reads and switches the login item in
 * background jobs, whose answers come back through onMain before they touch a member.
 */
#include "app/ui/HistoryView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/state/Background.h"
#include "app/state/DesktopWords.h"
#include "app/state/Wording.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageLine.h"
#include "app/ui/PageList.h"
#include "app/ui/PageParts.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "core/platform/FileError.h"

namespace vantrel {
namespace {

// The two pages' own words.
namespace historyWords {
const QString checked = QStringLiteral("Checked");
const QString missing = QStringLiteral("Missing");
const QString linkedFiles = QStringLiteral("Linked files");
const QString fresh = QStringLiteral("new");
const QString offTheList = QStringLiteral("off the list");
}  // namespace historyWords

namespace settingsWords {
const QString title = QStringLiteral("Settings");
const QString where = QStringLiteral("Where copies go is set on the Collect, Relink and Clean Up pages.");
const QString login = QStringLiteral("Open when you log in");
const QString loginDetail = QStringLiteral("Night searches need Vantrel open");
const QString night = QStringLiteral("Search other folders at night");
const QString claude = QStringLiteral("Use Vantrel in Claude");
const QString claudeDetail = QStringLiteral("Claude asks before it adds anything");
const QString addToClaude = QStringLiteral("Add to Claude…");
const QString dropbox = QStringLiteral("Dropbox");
const QString signedInAs = QStringLiteral("Signed in as ");
const QString disconnect = QStringLiteral("Disconnect");
const QString on = QStringLiteral("On");
const QString off = QStringLiteral("Off");
}  // namespace settingsWords

// The headings in rebuild and the cells in fillSlot both use these two widths; changing one place
// alone would move the counts out from under their headings.
constexpr int kMissingWidth = 80;
constexpr int kFilesWidth = 120;
constexpr int kPageSide = 32;
// Indents both the "Checked" heading and the paths of an open check.
constexpr int kLineLead = 28;
constexpr int kBarWidth = 10;  // the page scroll bar's width

// Right alignment inside a set width makes counts of different lengths end at the same edge, such
// as 7 above 1,204.
QLabel* columnText(const QString& text, int width, const QFont& font, const QColor& color, const QString& name) {
  auto* label = fixedLabel(text, font, color, name);
  label->setFixedWidth(width);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// One file of an open check, drawn by one widget since a check may list thousands: the
// path, cut in the middle when too long, with the whole path as its tooltip and
// selectable whole (also from its menu), cut or not; its label at its ideal width on the
// right; a rule under it. The label is also the widget's "label" property.
class PathLine : public OneLine {
 public:
  PathLine(const QString& path, const QString& label)
      : OneLine(path, Qt::ElideMiddle), label_(label), labelFont_(monoFont(11.5)) {
    setObjectName(QStringLiteral("pathLine"));
    setProperty("label", label);
    setFont(systemFont(12));
    setTextColor(this, Palette::text2);
    setToolTip(path);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setCursor(Qt::IBeamCursor);
    // Measured in the label's own font, not the widget's, because paintEvent draws the label with
    // labelFont_. The margin below depends on this width, so it has to be known first.
    labelWidth_ = QFontMetrics(labelFont_).horizontalAdvance(label);
    setFixedHeight(kPathHeight + 1);
    setContentsMargins(kLineLead, 0, labelWidth_ + kPathGap, 1);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Whole, the label draws itself with its selection; cut, only the cut text shows.
    if (shown() == text()) {
      QLabel::paintEvent(event);
    } else {
      OneLine::paintEvent(event);
    }
    // Opened after the base class has painted, since a widget takes one active painter at a time.
    // The label and the rule lie in the margins, outside the path's own area.
    QPainter painter(this);
    painter.setFont(labelFont_);
    painter.setPen(Palette::muted);
    painter.drawText(QRect(width() - labelWidth_, 0, labelWidth_, kPathHeight), Qt::AlignRight | Qt::AlignVCenter,
                     label_);
    painter.fillRect(QRect(0, kPathHeight, width(), 1), Palette::line);
  }

 private:
  static constexpr int kPathHeight = 32;
  static constexpr int kPathGap = 16;
  QString label_;
  QFont labelFont_;
  int labelWidth_ = 0;
};

// Puts a page's new content in place of the old one at once: widgets added to a shown
// page would otherwise wait for the event loop to show themselves.
void placeBody(QLayout* layout, QWidget* body) {
  // The old content goes first, so the layout holds one body at a time.
  pageParts::emptyOut(layout);
  layout->addWidget(body);
  if (layout->parentWidget() != nullptr && layout->parentWidget()->isVisible()) body->show();
}

}  // namespace

HistoryView::HistoryView(std::string name, std::optional<historyPage::Checks> past, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), past_(std::move(past)) {
  setObjectName(QStringLiteral("page-history"));
  pageParts::lookLikeAPage(this);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  rebuild();
}

// Takes the new checks before looking for the open one, because the search has to run over the new
// list. A date that is no longer in it would leave open_ naming a check without a row, so it is
// dropped before the redraw.
void HistoryView::setPast(historyPage::Checks past) {
  past_ = std::move(past);
  const bool stays = open_ && std::any_of(past_->begin(), past_->end(),
                                          [this](const History::Check& check) { return check.at == *open_; });
  if (!stays) open_.reset();
  rebuild();
}

void HistoryView::setPast(std::string name, historyPage::Checks past) {
  // The name is set before the other overload runs, because that one rebuilds the page and the
  // head's detail is made from name_.
  name_ = std::move(name);
  setPast(std::move(past));
}

void HistoryView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // With nothing open the page already looks as it should on its next showing, so the rebuild is
  // spared.
  if (!open_) return;
  open_.reset();
  rebuild();
}

// Changes open_ first, because fillSlot compares each check with it to decide between open and
// closed. Then it refills the slot of the check that was open and of the one that is open now.
// With check A open and B clicked, A's slot is drawn closed and B's open; where either value is
// empty, that turn is skipped.
void HistoryView::click(Date at) {
  const std::optional<Date> was = open_;
  open_ = historyPage::clicked(open_, at);
  for (const std::optional<Date>& changed : {was, open_}) {
    if (!changed || !past_) continue;
    const auto slot = slots_.find(*changed);
    const auto check = std::find_if(past_->begin(), past_->end(),
                                    [&changed](const History::Check& one) { return one.at == *changed; });
    // Both lookups have to succeed: the slot is where to draw and the check is what to draw.
    if (slot != slots_.end() && check != past_->end()) fillSlot(slot->second, *check);
  }
}

// Draws one check from scratch into its slot, both for rebuild and for click. It needs past_ to be
// set, since the change text is worked out against the whole list: click tests for that, and
// rebuild has no checks to loop over without it.
void HistoryView::fillSlot(QWidget* slot, const History::Check& check) {
  const bool changes = historyPage::hasChanges(check);
  const bool isOpen = open_ == check.at;
  PageLine::Values values{.name = historyPage::when(check.at), .detail = historyPage::changeText(check, *past_)};
  // A check without changes gets neither chevron nor tap, so it can't be opened by a click.
  if (changes) {
    values.icon = isOpen ? Symbol::chevronDown : Symbol::chevronRight;
    // The date is copied into the tap because `check` refers into past_, which setPast replaces.
    values.tap = [this, at = check.at] { click(at); };
  }
  auto* end = new QWidget;
  auto* endLine = new QHBoxLayout(end);
  endLine->setContentsMargins(0, 0, 0, 0);
  endLine->setSpacing(0);
  endLine->addWidget(
      columnText(plainCount(check.missing), kMissingWidth, monoFont(13), Palette::text2, QStringLiteral("missing")));
  endLine->addWidget(
      columnText(plainCount(check.files), kFilesWidth, monoFont(13), Palette::text2, QStringLiteral("files")));
  auto* line = new PageLine(std::move(values), end);
  line->setObjectName(QStringLiteral("checkRow"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(line);
  // New paths come before those off the list. A closed check makes no path widgets at all, which
  // keeps a long history cheap to build.
  if (isOpen) {
    for (const std::string& path : check.new_)
      column->addWidget(new PathLine(QString::fromStdString(path), historyWords::fresh));
    for (const std::string& path : check.gone)
      column->addWidget(new PathLine(QString::fromStdString(path), historyWords::offTheList));
  }
  placeBody(slot->layout(), content);
}

void HistoryView::rebuild() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Stands in while the checks are still being read: the loop below then adds no slots, and title
  // and detail stay empty, yet the headings are drawn.
  const historyPage::Checks none;
  const historyPage::Checks& past = past_ ? *past_ : none;
  const QString title = past_ ? historyPage::headline(past, now()) : QString();
  const QString detail = past_ ? historyPage::detail(past, name_) : QString();
  column->addWidget(new PageHead(title, detail));

  auto* headings = new QWidget;
  headings->setObjectName(QStringLiteral("historyHeadings"));
  auto* headingsColumn = new QVBoxLayout(headings);
  headingsColumn->setContentsMargins(kPageSide, 4, kPageSide, 0);
  headingsColumn->setSpacing(0);
  auto* headingsRow = new QWidget;
  headingsRow->setFixedHeight(34);
  auto* headingsLine = new QHBoxLayout(headingsRow);
  headingsLine->setContentsMargins(kLineLead, 0, 0, 0);
  headingsLine->setSpacing(0);
  const QFont headingFont = monoFont(11.5);
  headingsLine->addWidget(
      fixedLabel(historyWords::checked, headingFont, Palette::muted, QStringLiteral("headChecked")));
  headingsLine->addStretch(1);
  headingsLine->addWidget(
      columnText(historyWords::missing, kMissingWidth, headingFont, Palette::muted, QStringLiteral("headMissing")));
  headingsLine->addWidget(
      columnText(historyWords::linkedFiles, kFilesWidth, headingFont, Palette::muted, QStringLiteral("headFiles")));
  headingsColumn->addWidget(headingsRow);
  headingsColumn->addWidget(new Hair(Palette::line));
  column->addWidget(headings);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("historyScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Shown at all times because the list gives up part of its right margin to it: 32 - 10 = 22,
  // plus the bar's 10, equals the 32 beside the headings. A bar that came and went would shift the
  // counts.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->verticalScrollBar()->setStyleSheet(pageList::scrollBarStyle());
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("historyList"));
  list->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(list);
  // The bar takes its width from the right margin, so the counts stay under their headings.
  rows->setContentsMargins(kPageSide, 0, kPageSide - kBarWidth, 12);
  rows->setSpacing(0);
  // The stored pointers belong to the body about to be replaced, so they go before the new slots
  // are entered.
  slots_.clear();
  for (const History::Check& check : past) {
    // Each check keeps its place in the list: opening one refills only its own slot and
    // the one it closes, so the list never jumps.
    auto* slot = new QWidget;
    // The slot needs its layout before fillSlot runs, which puts the row into slot->layout().
    auto* slotColumn = new QVBoxLayout(slot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    slotColumn->setSpacing(0);
    rows->addWidget(slot);
    slots_[check.at] = slot;
    fillSlot(slot, check);
  }
  // Takes up the spare height, so a short list stays at the top instead of spreading out.
  rows->addStretch(1);
  scroll_->setWidget(list);
  column->addWidget(scroll_, 1);
  placeBody(layout_, body);
}

SettingsView::SettingsView(Background& background, Services services, QWidget* parent)
    : QWidget(parent), background_(background), services_(std::move(services)) {
  setObjectName(QStringLiteral("page-settings"));
  pageParts::lookLikeAPage(this);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // The account can change while the page stands, so a sign-in or sign-out redraws it. With the
  // page as receiver, Qt ends the connection when the page is destroyed.
  connect(services_.dropbox.get(), &DropboxAccount::whoChanged, this, &SettingsView::rebuild);
  rebuild();
}

// Ends a wait that is still running when the page is destroyed without having been hidden first.
SettingsView::~SettingsView() { opening_.request_stop(); }

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  readLogin();
  // Loads the stored connection once per run; the page stops waiting when it goes.
  opening_.request_stop();
  // A stop source that was asked to stop stays stopped, so each showing needs a new one; the old
  // token would end the new wait at once.
  opening_ = std::stop_source();
  services_.dropbox->open(opening_.get_token());
  // Draws at once with the last known login state and fresh answers from the other services;
  // readLogin draws again when its answer arrives.
  rebuild();
}

void SettingsView::hideEvent(QHideEvent* event) {
  opening_.request_stop();
  QWidget::hideEvent(event);
}

// The job works on its own copy of the login item and leaves the page's members alone; login_ is
// written in the onMain part.
void SettingsView::readLogin() {
  background_.start(Priority::user, this, [this, item = services_.login](const Task& task) {
    const bool enabled = item.enabled();
    task.onMain([this, enabled] {
      // A switch that runs tells the newer answer.
      if (switching_) return;
      login_ = enabled;
      rebuild();
    });
  });
}

// Runs one switch at a time: further calls return until the answer is back. The wanted state is
// fixed before the job starts, so a later change of login_ can't turn it round.
void SettingsView::switchLogin() {
  if (switching_) return;
  switching_ = true;
  const bool on = !login_;
  background_.start(Priority::user, this, [this, item = services_.login, on](const Task& task) {
    std::optional<QString> problem;
    try {
      item.set(on);
    } catch (const std::exception& error) {
      problem = desktopWords::systemDidNotChange(QString::fromStdString(sentenceOf(error)));
    }
    // Asked again whether or not set threw, so the page shows the state the system reports and not
    // the one that was wished for.
    const bool enabled = item.enabled();
    task.onMain([this, problem, enabled] {
      switching_ = false;
      // A switch that worked brings an empty problem, which clears the message of an earlier
      // failure.
      problem_ = problem;
      login_ = enabled;
      rebuild();
    });
  });
  // Redraws right away, with the login button disabled because switching_ is now true.
  rebuild();
}

void SettingsView::rebuild() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // A problem takes the place of the usual line under the title until a later switch succeeds.
  column->addWidget(new PageHead(settingsWords::title, problem_.value_or(settingsWords::where)));
  auto* rowsBox = new QWidget;
  auto* rows = new QVBoxLayout(rowsBox);
  rows->setContentsMargins(kPageSide, 4, kPageSide, 0);
  rows->setSpacing(0);
  const auto row = [rows](const QString& rowName, const QString& name, const QString& detail, const QString& label,
                          const std::function<void()>& action, bool enabled) {
    auto* button = new FamilyButton(label, FamilyButton::Kind::ghost, FamilyButton::Size::small);
    button->setObjectName(rowName + QStringLiteral("Button"));
    button->setEnabled(enabled);
    // The button is also the receiver, so the connection ends with it when a rebuild replaces the
    // rows.
    QObject::connect(button, &QAbstractButton::clicked, button, [action] { action(); });
    auto* line = new PageLine({.name = name, .detail = detail}, button);
    line->setObjectName(rowName);
    rows->addWidget(line);
  };

  row(
      QStringLiteral("loginRow"), settingsWords::login, settingsWords::loginDetail,
      login_ ? settingsWords::on : settingsWords::off, [this] { switchLogin(); }, !switching_);
  // Read once per drawing, so the row's detail and its On or Off come from the same answer.
  const NightHours hours = services_.night();
  row(
      QStringLiteral("nightRow"), settingsWords::night, nightDetail(hours),
      hours.night ? settingsWords::on : settingsWords::off,
      [this] {
        // Asks for the state at the moment of the click, as the value read for drawing may be old
        // by then.
        services_.setNight(!services_.night().night);
        rebuild();
      },
      true);
  if (services_.claudeFound()) {
    row(QStringLiteral("claudeRow"), settingsWords::claude, settingsWords::claudeDetail, settingsWords::addToClaude,
        services_.addToClaude, true);
  }
  // Without a signed-in account there is no row. The button's action holds its own share of the
  // account and doesn't redraw; that is left to whoChanged.
  if (const auto who = services_.dropbox->who()) {
    row(
        QStringLiteral("dropboxRow"), settingsWords::dropbox, settingsWords::signedInAs + QString::fromStdString(*who),
        settingsWords::disconnect, [box = services_.dropbox] { box->disconnect(); }, true);
  }
  column->addWidget(rowsBox);
  column->addStretch(1);
  placeBody(layout_, body);
}

}  // namespace vantrel
