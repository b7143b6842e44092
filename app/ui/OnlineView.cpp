/*
 * Draws the page of online-only files from a Fetcher and a DropboxSignIn, and passes ticks,
 * downloads and sign-in back to them. A change of the Fetcher runs refresh(), which throws away
 * the head, list and foot and builds them anew from the current state. A change of the sign-in
 * goes through boxChanged(), which redraws the page if the account or message differs and
 * otherwise touches just the key controls, so that typing isn't interrupted. look() hands the
 * report and the Dropbox client to the Fetcher when the page appears, when the folder was checked
 * again and when the account changes.
 */
#include "app/ui/OnlineView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/state/Collector.h"
#include "app/state/Wording.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageFoot.h"
#include "app/ui/PageGroup.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageLine.h"
#include "app/ui/PageParts.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "app/ui/ProgressLine.h"
#include "core/files/DesktopWords.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

QString onlineText(const std::string& text) { return QString::fromStdString(text); }
QString lastPart(const std::string& path) { return onlineText(PathParts::of(path).name); }

// The page's own words.
namespace onlineWords {
const QString looking = QStringLiteral("Looking up their sizes…");
const QString getting = QStringLiteral("Downloading.");
const QString nothingDown = QStringLiteral("Nothing was downloaded.");
const QString nothingAway = QStringLiteral("Nothing here is online only.");
const QString lookingDetail = QStringLiteral("Nothing is downloaded by looking.");
const QString gettingDetail = QStringLiteral("You can close this window.");
const QString asItWas = QStringLiteral("Everything is as it was.");
const QString checkedAgain = QStringLiteral("The folder is checked again with what's new.");
const QString allHere = QStringLiteral("Every project's contents are on this Mac.");
const QString itsContents = QStringLiteral("Its contents aren't on this Mac, so it");
const QString theirContents = QStringLiteral("Their contents aren't on this Mac, so they");
const QString ending = QStringLiteral(" couldn't be read. Only what you tick is downloaded.");
const QString notDownloaded = QStringLiteral("Not downloaded");
const QString projects = QStringLiteral("Projects");
const QString files = QStringLiteral("Files the projects use");
const QString byHand = QString::fromUtf8(desktopWords::kConnectOrByHand);
const QString throughDropbox = QStringLiteral("Read through Dropbox. It stays online only");
const QString inPlace = QStringLiteral("Downloads to where it is");
const QString showInFolder = QStringLiteral("Show in Folder");
const QString dropbox = QStringLiteral("Dropbox");
const QString connected = QStringLiteral("Connected");
const QString onlyRead = QStringLiteral("Vantrel can only read");
const QString disconnect = QStringLiteral("Disconnect");
const QString connectYours = QStringLiteral("Connect your Dropbox");
const QString thenRead = QStringLiteral("Vantrel can then read these, and never change them");
const QString appKey = QStringLiteral("App key");
const QString appKeyLabel = QStringLiteral("Dropbox app key");
const QString connect = QStringLiteral("Connect");
const QString stop = QStringLiteral("Stop");
const QString download = QStringLiteral("Download and check");
const QString file = QStringLiteral("file");
}  // namespace onlineWords

bool readyNow(const Fetcher& c) { return std::holds_alternative<Fetcher::Ready>(c.state()); }

}  // namespace

// ---- Words ---------------------------------------------------------------------------

QString OnlineView::title(const Fetcher& c) {
  // A running look-up or download comes before the result of the last run, and that before the
  // plain count. Projects hide files in the count: 3 projects and 2 files give a title about the 3
  // projects, and files are named when there are no projects.
  if (std::holds_alternative<Fetcher::Looking>(c.state())) return onlineWords::looking;
  if (std::holds_alternative<Fetcher::Getting>(c.state())) return onlineWords::getting;
  if (c.last()) {
    if (c.last()->got == 0) return onlineWords::nothingDown;
    return countPhrase(c.last()->got, onlineWords::file) + QStringLiteral(" downloaded.");
  }
  if (c.projects().empty() && c.files().empty()) return onlineWords::nothingAway;
  if (!c.projects().empty()) {
    return countPhrase(static_cast<std::int64_t>(c.projects().size()), QStringLiteral("project")) +
           QStringLiteral(" online only.");
  }
  return countPhrase(static_cast<std::int64_t>(c.files().size()), onlineWords::file) + QStringLiteral(" online only.");
}

QString OnlineView::detail(const Fetcher& c) {
  // A problem replaces the detail in any state, even while a look-up or download runs, though the
  // title still tells the state.
  if (c.problem()) return onlineText(*c.problem());
  if (std::holds_alternative<Fetcher::Looking>(c.state())) return onlineWords::lookingDetail;
  if (std::holds_alternative<Fetcher::Getting>(c.state())) return onlineWords::gettingDetail;
  if (c.last()) return c.last()->got < 1 ? onlineWords::asItWas : onlineWords::checkedAgain;
  // Projects and files count together here: 1 project and no files take the singular, 1 project
  // and 1 file make 2 and take the plural.
  const std::size_t count = c.projects().size() + c.files().size();
  if (count == 0) return onlineWords::allHere;
  return (count == 1 ? onlineWords::itsContents : onlineWords::theirContents) + onlineWords::ending;
}

QString OnlineView::progressText(const Fetcher::Getting& getting) {
  return QString::number(getting.done) + QStringLiteral(" of ") + countPhrase(getting.of, onlineWords::file) +
         QStringLiteral(" · ") + onlineText(getting.name);
}

QString OnlineView::chosenCount(const Fetcher& c) {
  const auto chosen = c.chosen();
  // The empty string tells rebuildFoot() to leave out the whole phrase, size included.
  if (chosen.empty()) return {};
  return countPhrase(static_cast<std::int64_t>(chosen.size()), onlineWords::file);
}

QString OnlineView::chosenSize(const Fetcher& c) {
  const auto chosen = c.chosen();
  if (chosen.empty()) return {};
  std::int64_t bytes = 0;
  // An item of unknown size adds 0, so the sum is a lower bound: 300 bytes, an unknown and 200
  // bytes show as 500.
  for (const auto& item : chosen) bytes += item.bytes.value_or(0);
  return QStringLiteral(" · ") + collecting::sizeText(bytes);
}

bool OnlineView::dropboxShown(const Fetcher& c, const DropboxSignIn& box) {
  const auto all = c.all();
  // The items are searched whether ticked or not. One that has to be brought down by hand is
  // reason to offer a connection. A connection or a message shows the part even with no such item,
  // or there would be no place for Disconnect or the message.
  const bool byHand =
      std::any_of(all.begin(), all.end(), [](const Online::Item& item) { return item.way == Online::Way::hand; });
  return byHand || box.who() || box.problem();
}

// ---- The page ------------------------------------------------------------------------

OnlineView::OnlineView(std::shared_ptr<Fetcher> c, DropboxSignIn& box, Report r, Reveal reveal, QWidget* parent)
    : QWidget(parent), c_(std::move(c)), box_(box), r_(std::move(r)), reveal_(std::move(reveal)) {
  setObjectName(QStringLiteral("page-online"));
  pageParts::lookLikeAPage(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  head_ = new QVBoxLayout;
  head_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(head_);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("onlineScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar is kept on screen so that the rows don't change width when the list grows past the
  // page.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical{background:transparent;width:10px;margin:0}"
                     "QScrollBar::handle:vertical{background:#3f3b35;border-radius:4px;min-height:24px;margin:2px}"
                     "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0}"
                     "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none}"));
  scroll->viewport()->setAutoFillBackground(false);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("onlineContent"));
  list_ = new QVBoxLayout(content_);
  list_->setContentsMargins(32, 0, 32, 12);
  list_->setSpacing(0);
  scroll->setWidget(content_);
  outer->addWidget(scroll, 1);

  foot_ = new QVBoxLayout;
  foot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(foot_);

  // `this` as the receiver ends the connection with the page, while the Fetcher, which is shared,
  // may live on.
  QObject::connect(c_.get(), &Fetcher::changed, this, &OnlineView::refresh);
  QObject::connect(&box_, &DropboxSignIn::changed, this, &OnlineView::boxChanged);
  // Noted before the first refresh() so that boxChanged() compares with what is really drawn and a
  // first keystroke doesn't rebuild the field.
  drawnWho_ = box_.who();
  drawnProblem_ = box_.problem();
  refresh();
}

void OnlineView::setReport(const Report& r) {
  // Compared before r_ is overwritten, or the two would be equal and a new check would go
  // unnoticed. A report with the same `checked` is stored without a look-up and serves the next
  // one.
  const bool again = r.checked != r_.checked;
  r_ = r;
  if (again) look();
}

void OnlineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every appearance looks again; the first of the run also restores the sign-in.
  const QPointer<OnlineView> self(this);
  // The callback may come after the page is gone, so it holds a QPointer, which is null by then,
  // in place of a bare `this`.
  box_.open([self] {
    if (self) self->look();
  });
}

void OnlineView::look() { c_->update(r_, box_.box()); }

void OnlineView::boxChanged() {
  // Worked out before drawnWho_ is brought up to date, as the call of look() below depends on it.
  // A changed message alone redraws the page and doesn't look again.
  const bool whoChanged = box_.who() != drawnWho_;
  if (whoChanged || box_.problem() != drawnProblem_) {
    drawnWho_ = box_.who();
    drawnProblem_ = box_.problem();
    refresh();
    // Connected, disconnected or signed out: sizes and ways change with the client.
    if (whoChanged) look();
    return;
  }
  // Only the key: the field keeps its focus and cursor.
  if (keyField_ != nullptr && keyField_->text() != onlineText(box_.key())) keyField_->setText(onlineText(box_.key()));
  // The button has to follow the key here, because the full redraw that would set it is skipped.
  // Both pointers are null while the connected line is drawn in place of the key row.
  if (connect_ != nullptr) connect_->setEnabled(!box_.key().empty());
}

void OnlineView::refresh() {
  pageParts::emptyOut(head_);
  head_->addWidget(new PageHead(title(*c_), detail(*c_)));
  rebuildList();
  rebuildFoot();
}

void OnlineView::rebuildList() {
  pageParts::emptyOut(list_);
  // The emptied list took these two widgets with it. addDropbox() sets them again just when it
  // draws the key row, and boxChanged() relies on null to mean that there is none.
  keyField_ = nullptr;
  connect_ = nullptr;
  // Taps wait for a look-up or a run to end.
  content_->setEnabled(readyNow(*c_));
  const Fetcher& c = *c_;
  // The failures of the last run stand first, with the message as the detail and the full path in
  // the tooltip, since lastPart() keeps just the name.
  if (c.last() && !c.last()->failed.empty()) {
    list_->addWidget(new PageGroup(onlineWords::notDownloaded, static_cast<std::int64_t>(c.last()->failed.size())));
    // The map is ordered by path already.
    for (const auto& [path, message] : c.last()->failed) {
      auto* line = new PageLine({.name = lastPart(path), .detail = onlineText(message)});
      line->setObjectName(QStringLiteral("failure"));
      line->setToolTip(onlineText(path));
      list_->addWidget(line);
    }
  }
  addSection(onlineWords::projects, c.projects(), QStringLiteral("projects"));
  addSection(onlineWords::files, c.files(), QStringLiteral("files"));
  if (dropboxShown(c, box_)) addDropbox();
  list_->addStretch(1);
}

void OnlineView::addSection(const QString& name, const std::vector<Online::Item>& items, const QString& objectName) {
  if (items.empty()) return;
  // The handlers hold a weak pointer so that a row doesn't keep the Fetcher alive; a click after
  // it has gone does nothing.
  const std::weak_ptr<Fetcher> weak = c_;
  auto* header = new PlainButton;
  header->setObjectName(objectName + QStringLiteral("Header"));
  header->setText(name);
  auto* headerLine = new QVBoxLayout(header);
  headerLine->setContentsMargins(0, 0, 0, 0);
  auto* group = new PageGroup(name, static_cast<std::int64_t>(items.size()));
  // The group lies on top of the button and would take its clicks. Made transparent to the mouse,
  // it lets the whole header act as one button.
  group->setAttribute(Qt::WA_TransparentForMouseEvents);
  headerLine->addWidget(group);
  // `items` is captured by copy, since the list it refers to may have changed or gone by the time
  // of the click.
  QObject::connect(header, &QAbstractButton::clicked, this, [weak, items] {
    if (auto live = weak.lock()) live->toggleAll(items);
  });
  list_->addWidget(header);

  for (const auto& item : items) {
    PageLine* line = nullptr;
    // An item brought down by hand gets a button that shows it in its folder, and no tick or tap,
    // as it can't be part of a download.
    if (item.way == Online::Way::hand) {
      auto* show = new FamilyButton(onlineWords::showInFolder, FamilyButton::Kind::ghost, FamilyButton::Size::small);
      show->setObjectName(QStringLiteral("showInFolder"));
      QObject::connect(show, &QAbstractButton::clicked, this, [this, path = item.id] {
        if (reveal_) reveal_(path);
      });
      line = new PageLine({.name = lastPart(item.id), .detail = onlineWords::byHand}, show);
    } else {
      const bool on = c_->on().count(item.id) != 0;
      // An unknown size leaves the label blank, so it isn't mistaken for a size of zero.
      auto* size = fixedLabel(item.bytes ? collecting::sizeText(*item.bytes) : QString(), monoFont(12), Palette::muted,
                              QStringLiteral("size"));
      line =
          new PageLine({.name = lastPart(item.id),
                        .detail = item.way == Online::Way::dropbox ? onlineWords::throughDropbox : onlineWords::inPlace,
                        .on = on,
                        .tap =
                            [weak, id = item.id] {
                              if (auto live = weak.lock()) live->toggle(id);
                            }},
                       size);
      if (line->button() != nullptr) line->button()->setSelected(on);
    }
    line->setObjectName(objectName + QStringLiteral("Line"));
    line->setToolTip(onlineText(item.id));
    list_->addWidget(line);
  }
}

void OnlineView::addDropbox() {
  list_->addWidget(new PageGroup(onlineWords::dropbox, std::nullopt));
  // A present but empty `who` still means connected; the detail then falls back to what access
  // Vantrel has.
  if (const auto& who = box_.who()) {
    auto* leave = new FamilyButton(onlineWords::disconnect, FamilyButton::Kind::ghost, FamilyButton::Size::small);
    leave->setObjectName(QStringLiteral("disconnect"));
    QObject::connect(leave, &QAbstractButton::clicked, this, [this, self = QPointer<OnlineView>(this)] {
      // The Fetcher is updated with no client once disconnect() reports back, so the items are
      // worked out again without Dropbox. The page may have closed by then, hence the QPointer.
      box_.disconnect([self] {
        if (self) self->c_->update(self->r_, nullptr);
      });
    });
    // A message of a sign-in that could not be kept replaces the address.
    const QString detail = box_.problem() ? onlineText(*box_.problem())
                           : who->empty() ? onlineWords::onlyRead
                                          : onlineText(*who);
    auto* line = new PageLine({.name = onlineWords::connected, .detail = detail}, leave);
    line->setObjectName(QStringLiteral("connectedLine"));
    list_->addWidget(line);
    return;
  }
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("connectRow"));
  row->setFixedHeight(54);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(28, 0, 0, 0);
  texts->setSpacing(2);
  texts->addWidget(
      fixedLabel(onlineWords::connectYours, systemFont(13.5), Palette::text, QStringLiteral("connectTitle")));
  auto* second = new QLabel(box_.problem() ? onlineText(*box_.problem()) : onlineWords::thenRead);
  second->setObjectName(QStringLiteral("connectDetail"));
  second->setFont(systemFont(12));
  second->setWordWrap(true);
  // Room for two lines of wrapped text and 2 spare points, since the row's height is fixed: a line
  // spacing of 15 allows 32.
  second->setMaximumHeight(QFontMetrics(second->font()).lineSpacing() * 2 + 2);
  setTextColor(second, Palette::muted);
  texts->addWidget(second);
  line->addLayout(texts, 1);
  line->addSpacing(16);

  keyField_ = new QLineEdit(onlineText(box_.key()));
  keyField_->setObjectName(QStringLiteral("appKey"));
  keyField_->setPlaceholderText(onlineWords::appKey);
  keyField_->setAccessibleName(onlineWords::appKeyLabel);
  keyField_->setFont(monoFont(12));
  keyField_->setFixedSize(180, 28);
  keyField_->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border:1px solid %2;border-radius:3px;"
                                          "padding:0 10px;color:%3}")
                               .arg(Palette::panel.name(), Palette::edge.name(), Palette::text.name()));
  // textEdited comes from typing and not from setText(), so boxChanged() can write the field
  // without calling setKey() again.
  QObject::connect(keyField_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { box_.setKey(text.toStdString()); });
  line->addWidget(keyField_);

  connect_ = new FamilyButton(onlineWords::connect, FamilyButton::Kind::ghost, FamilyButton::Size::small);
  connect_->setObjectName(QStringLiteral("connect"));
  connect_->setEnabled(!box_.key().empty());
  QObject::connect(connect_, &QAbstractButton::clicked, this, [this] { box_.connect(); });
  line->addWidget(connect_);
  list_->addWidget(row);
  list_->addWidget(new Hair(Palette::line));
}

void OnlineView::rebuildFoot() {
  pageParts::emptyOut(foot_);
  auto* foot = new PageFoot;
  auto* line = foot->content();
  const std::weak_ptr<Fetcher> weak = c_;
  // During a download the foot holds progress and Stop alone; the early return keeps the count and
  // the download button away.
  if (const auto* getting = std::get_if<Fetcher::Getting>(&c_->state())) {
    // 3 of 12 fills a quarter of the bar. With `of` at 0 the divisor becomes 1, so nothing is
    // divided by zero.
    pageParts::addProgress(
        line, static_cast<double>(getting->done) / static_cast<double>(std::max<std::int64_t>(getting->of, 1)),
        progressText(*getting), QStringLiteral("fetchProgress"));
    pageParts::footButton(line, onlineWords::stop, FamilyButton::Kind::ghost, QStringLiteral("stop"), [weak] {
      if (auto live = weak.lock()) live->stop([] {});
    });
    foot_->addWidget(foot);
    return;
  }
  if (const QString count = chosenCount(*c_); !count.isEmpty()) {
    // One phrase in two weights: no gap between them.
    auto* phrase = new QHBoxLayout;
    phrase->setSpacing(0);
    phrase->addWidget(fixedLabel(count, monoFont(13, Weight::medium), Palette::text, QStringLiteral("chosenCount")));
    phrase->addWidget(fixedLabel(chosenSize(*c_), monoFont(13), Palette::text2, QStringLiteral("chosenSize")));
    line->addLayout(phrase);
  }
  line->addStretch(1);
  // The button shows as soon as there is anything to list, but stays disabled until something is
  // chosen and the Fetcher is ready.
  if (!c_->all().empty()) {
    auto* download = new FamilyButton(onlineWords::download, FamilyButton::Kind::gold);
    download->setObjectName(QStringLiteral("download"));
    download->setEnabled(!c_->chosen().empty() && readyNow(*c_));
    // The client is read at the click, not when the button is made, so a sign-in in between
    // counts.
    QObject::connect(download, &QAbstractButton::clicked, this, [this, weak] {
      if (auto live = weak.lock()) live->fetch(box_.box());
    });
    line->addWidget(download);
  }
  foot_->addWidget(foot);
}

}  // namespace vantrel
