#include "app/ui/LinksPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/state/LinkedFiles.h"
#include "app/state/Wording.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageHead.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "app/ui/Symbol.h"

namespace vantrel {
namespace {

using Standing = Report::Standing;

// The page's own words.
namespace words {
const QString checkAgain = QStringLiteral("Check again");
const QString where = QStringLiteral("Where the files are");
const QString usedBy = QStringLiteral("Used by");
const QString files = QStringLiteral("Files");
const QString otherFolders = QStringLiteral("Used by other folders");
const QString notChecked = QStringLiteral("Not checked yet");
const QString alsoNoted = QStringLiteral("Also noted");
const QString linksFrom = QStringLiteral("Links from other folders");
const QString linksFromDetail = QStringLiteral("Projects elsewhere that use files in ");
const QString losesThem = QStringLiteral("Loses them if this folder moves");
const QString exportTitle = QStringLiteral("Export");
}  // namespace words

constexpr int kSide = 32;
constexpr int kLead = 28;
constexpr int kUsedBy = 250;
constexpr int kCount = 60;
constexpr int kRow = 46;

QString toQ(const std::string& text) { return QString::fromStdString(text); }

// Closes a row with its rule.
QWidget* ruled(QWidget* row) {
  row->layout()->addWidget(new Hair(Palette::line));
  return row;
}

QVBoxLayout* column(QWidget* on, int spacing = 0) {
  auto* layout = new QVBoxLayout(on);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* line(QWidget* on, int spacing = 0) {
  auto* layout = new QHBoxLayout(on);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// A label in a frame of a fixed width, aligned to one of its edges.
QWidget* framed(QLabel* label, int width, Qt::Alignment alignment) {
  auto* frame = new QWidget;
  frame->setFixedWidth(width);
  auto* layout = line(frame);
  layout->addWidget(label, alignment.testFlag(Qt::AlignRight) ? 0 : 1, alignment | Qt::AlignVCenter);
  return frame;
}

}  // namespace

LinksPage::LinksPage(const Report& report, const std::set<std::string>& open, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("linksPage"));
  auto* page = column(this);
  page->addWidget(header(report));
  page->addWidget(columnHeads());

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("linksList"));
  auto* sections = column(content);
  sections->setContentsMargins(kSide, 0, kSide, 12);
  sections_ = sections;

  for (const auto standing : Report::allStandings) {
    bool any = false;
    for (const auto& place : report.places) {
      if (place.standing != standing) continue;
      if (!any) {
        sections->addWidget(
            sectionHead(standingTitle(standing), report.files(standing), standing == Standing::missing));
        any = true;
      }
      sections->addWidget(placeRow(place, open.contains(place.path)));
    }
  }

  const auto users = report.users();
  if (!users.empty()) {
    sections->addWidget(sectionHead(words::otherFolders, std::nullopt, false));
    for (const auto& user : users) {
      sections->addWidget(ruled(makeRow(toQ(user.name), toQ(user.place), words::losesThem, plainCount(user.files),
                                        Palette::text2, false, QStringLiteral("userRow"))));
    }
  }

  const auto asideRow = [this](const Report::Aside& aside) {
    QWidget* made = makeRow(toQ(aside.name), toQ(aside.why), QString(), linkedFiles::asideCount(aside), Palette::text2,
                            false, QStringLiteral("asideRow"));
    return linkedFiles::asideOpensOnline(aside) ? buttonRow(made, Page::online) : ruled(made);
  };
  if (!notCheckedLines(report).isEmpty()) {
    sections->addWidget(sectionHead(words::notChecked, std::nullopt, false));
    if (!report.inboundChecked) {
      QWidget* links = makeRow(words::linksFrom, words::linksFromDetail + toQ(report.name), QString(), QString(),
                               Palette::text2, false, QStringLiteral("linksFromRow"));
      sections->addWidget(buttonRow(links, Page::others));
    }
    for (const auto& aside : report.asides) {
      if (aside.unread) sections->addWidget(asideRow(aside));
    }
  }
  bool noted = false;
  for (const auto& aside : report.asides) {
    if (aside.unread) continue;
    if (!noted) sections->addWidget(sectionHead(words::alsoNoted, std::nullopt, false));
    noted = true;
    sections->addWidget(asideRow(aside));
  }
  sections->addStretch(1);

  list_ = new QScrollArea;
  list_->setObjectName(QStringLiteral("linksScroll"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setWidgetResizable(true);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setWidget(content);
  // A thin bar in the page's colours rather than the platform's light one.
  list_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical{background:transparent;width:10px;margin:0}"
                     "QScrollBar::handle:vertical{background:#3f3b35;border-radius:4px;min-height:24px;margin:2px}"
                     "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0}"
                     "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none}"));
  list_->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  page->addWidget(list_, 1);
  page->addWidget(bottomBar(report));
}

void LinksPage::setExpanded(const Report& report, const std::string& path, bool expanded) {
  const QString key = toQ(path);
  for (int at = 0; at < sections_->count(); ++at) {
    QWidget* old = sections_->itemAt(at)->widget();
    if (old == nullptr || old->objectName() != QStringLiteral("placeRow") || old->property("path").toString() != key) {
      continue;
    }
    for (const auto& place : report.places) {
      if (place.path != path) continue;
      sections_->insertWidget(at, placeRow(place, expanded));
      // The old row may be in the middle of its own click: it goes once that is over.
      sections_->removeWidget(old);
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();
      return;
    }
  }
}

QWidget* LinksPage::header(const Report& report) {
  auto* block = new QWidget;
  auto* outer = column(block);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(kSide, 24, kSide, 18);
  top->setSpacing(0);
  auto* words = new QVBoxLayout;
  words->setSpacing(6);
  words->addWidget(fixedLabel(summaryLine(report), titleFont(), Palette::text, QStringLiteral("headline")));
  auto* second =
      fixedLabel(linkedFiles::secondLine(report), systemFont(13), Palette::text2, QStringLiteral("secondLine"));
  second->setWordWrap(true);
  second->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  words->addWidget(second);
  top->addLayout(words, 1);
  top->addSpacing(20);
  auto* again = new FamilyButton(words::checkAgain, FamilyButton::Kind::ghost);
  again->setObjectName(QStringLiteral("checkAgain"));
  connect(again, &QAbstractButton::clicked, this, [this] {
    if (actions_.live) actions_.checkAgain();
  });
  top->addWidget(again, 0, Qt::AlignTop);
  outer->addLayout(top);
  outer->addWidget(new Hair(Palette::line));
  return block;
}

QWidget* LinksPage::columnHeads() {
  auto* block = new QWidget;
  auto* outer = column(block);
  outer->setContentsMargins(kSide, 4, kSide, 0);
  auto* heads = new QWidget;
  heads->setFixedHeight(34);
  auto* row = line(heads);
  const QFont font = monoFont(11.5);
  row->addSpacing(kLead);
  row->addWidget(fixedLabel(words::where, font, Palette::muted, QStringLiteral("headWhere")));
  row->addStretch(1);
  row->addWidget(
      framed(fixedLabel(words::usedBy, font, Palette::muted, QStringLiteral("headUsedBy")), kUsedBy, Qt::AlignLeft));
  row->addWidget(
      framed(fixedLabel(words::files, font, Palette::muted, QStringLiteral("headFiles")), kCount, Qt::AlignRight));
  outer->addWidget(heads);
  outer->addWidget(new Hair(Palette::line));
  return block;
}

QWidget* LinksPage::sectionHead(const QString& title, std::optional<std::int64_t> count, bool highlighted) {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("sectionHead"));
  auto* outer = column(block);
  auto* head = new QWidget;
  head->setFixedHeight(40);
  auto* row = line(head);
  row->addSpacing(kLead);
  row->addWidget(fixedLabel(title, systemFont(12.5), highlighted ? Palette::brown : Palette::text2,
                            QStringLiteral("sectionTitle")));
  row->addStretch(1);
  if (count) {
    row->addWidget(fixedLabel(plainCount(*count), monoFont(13), highlighted ? Palette::brown : Palette::text,
                              QStringLiteral("sectionCount")));
  }
  outer->addWidget(head);
  outer->addWidget(new Hair(Palette::edge));
  return block;
}

QWidget* LinksPage::makeRow(const QString& name, const QString& detail, const QString& usedBy, const QString& count,
                            const QColor& countColor, bool laptop, const QString& objectName) {
  auto* block = new QWidget;
  block->setObjectName(objectName);
  auto* outer = column(block);
  auto* top = new QWidget;
  top->setObjectName(QStringLiteral("rowTop"));
  top->setFixedHeight(kRow);
  auto* row = line(top);

  auto* icon = new QWidget;
  icon->setFixedWidth(kLead);
  auto* iconLayout = line(icon);
  if (laptop) {
    auto* symbol = new SymbolView(Symbol::laptopcomputer, 11, Weight::regular, Palette::text2);
    symbol->setObjectName(QStringLiteral("rowIcon"));
    symbol->setFixedSize(16, 16);
    iconLayout->addWidget(symbol, 0, Qt::AlignLeft | Qt::AlignVCenter);
  }
  iconLayout->addStretch(1);
  row->addWidget(icon);

  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  names->addStretch(1);
  names->addWidget(oneLine(name, Qt::ElideRight, systemFont(13.5), Palette::text, QStringLiteral("rowName")));
  names->addWidget(oneLine(detail, Qt::ElideMiddle, systemFont(12), Palette::muted, QStringLiteral("rowDetail")));
  names->addStretch(1);
  row->addLayout(names, 1);
  row->addSpacing(16);

  auto* users = oneLine(usedBy, Qt::ElideRight, monoFont(11.5), Palette::muted, QStringLiteral("rowUsedBy"));
  auto* usersFrame = new QWidget;
  usersFrame->setFixedWidth(kUsedBy);
  line(usersFrame)->addWidget(users);
  row->addWidget(usersFrame);
  row->addWidget(
      framed(fixedLabel(count, monoFont(13), countColor, QStringLiteral("rowCount")), kCount, Qt::AlignRight));
  outer->addWidget(top);
  return block;
}

QWidget* LinksPage::placeRow(const Report::Place& place, bool expanded) {
  const bool opens = standingOpens(place.standing);
  QString usedBy;
  for (const auto& name : place.usedBy) usedBy += (usedBy.isEmpty() ? QString() : QStringLiteral(", ")) + toQ(name);
  QWidget* block =
      makeRow(toQ(place.name), linkedFiles::placeDetail(place), usedBy, plainCount(place.files),
              opens ? Palette::text : Palette::text2,
              place.standing == Standing::oneMac || place.standing == Standing::thisMac, QStringLiteral("placeRow"));
  block->setProperty("path", toQ(place.path));
  auto* outer = static_cast<QVBoxLayout*>(block->layout());

  const auto names = linkedFiles::names(place, expanded);
  if (names.shown > 0 || names.button) {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("fileNames"));
    auto* lines = column(list, 4);
    lines->setContentsMargins(kLead, 0, 310, 12);
    for (std::size_t at = 0; at < names.shown; ++at) {
      lines->addWidget(
          oneLine(toQ(place.names[at]), Qt::ElideMiddle, monoFont(11.5), Palette::text2, QStringLiteral("fileName")));
    }
    if (names.button) {
      auto* more = new PlainButton;
      more->setObjectName(QStringLiteral("showNames"));
      more->setText(*names.button);
      auto* label = line(more);
      label->setContentsMargins(0, 2, 0, 0);
      label->addWidget(fixedLabel(*names.button, monoFont(11.5), Palette::muted));
      label->addStretch(1);
      connect(more, &QAbstractButton::clicked, this, [this, path = place.path] { actions_.toggle(path); });
      lines->addWidget(more, 0, Qt::AlignLeft);
    }
    outer->addWidget(list);
  }
  outer->addWidget(new Hair(Palette::line));
  return block;
}

QWidget* LinksPage::buttonRow(QWidget* inner, Page page) {
  // Rows are built without their rule; a button row wraps the row and adds it.
  auto* button = new PlainButton;
  button->setObjectName(inner->objectName() + QStringLiteral("Button"));
  button->setText(inner->findChild<QLabel*>(QStringLiteral("rowName"))->text());
  auto* outer = column(button);
  outer->addWidget(inner);
  outer->addWidget(new Hair(Palette::line));
  if (actions_.live) connect(button, &QAbstractButton::clicked, this, [this, page] { actions_.go(page); });
  return button;
}

QWidget* LinksPage::bottomBar(const Report& report) {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("bottomBar"));
  QPalette colors = bar->palette();
  colors.setColor(QPalette::Window, Palette::panel);
  bar->setPalette(colors);
  bar->setAutoFillBackground(true);
  auto* outer = column(bar);
  outer->addWidget(new Hair(Palette::line));
  auto* items = new QWidget;
  items->setFixedHeight(67);
  auto* row = line(items, 14);
  row->setContentsMargins(kSide, 0, kSide, 0);

  auto* counts = new QWidget;
  counts->setObjectName(QStringLiteral("counts"));
  auto* countLine = line(counts);
  countLine->addWidget(fixedLabel(countPhrase(report.total(), QStringLiteral("linked file")),
                                  monoFont(13, Weight::medium), Palette::text, QStringLiteral("countFiles")));
  countLine->addWidget(fixedLabel(QStringLiteral(" · ") + countPhrase(report.projects, QStringLiteral("project")),
                                  monoFont(13), Palette::text2, QStringLiteral("countProjects")));
  row->addWidget(counts);
  row->addStretch(1);

  auto* exporting = new FamilyButton(words::exportTitle, FamilyButton::Kind::ghost);
  exporting->setObjectName(QStringLiteral("export"));
  if (actions_.live) {
    auto* menu = new QMenu(exporting);
    menu->setObjectName(QStringLiteral("exportMenu"));
    for (const auto format : exports::all) {
      connect(menu->addAction(exports::menuItem(format)), &QAction::triggered, this,
              [this, format] { actions_.exportAs(format); });
    }
    connect(exporting, &QAbstractButton::clicked, menu,
            [exporting, menu] { menu->popup(exporting->mapToGlobal(exporting->rect().bottomLeft())); });
  }
  row->addWidget(exporting);

  if (const auto next = linkedFiles::nextStep(report)) {
    auto* step = new FamilyButton(next->title, FamilyButton::Kind::gold);
    step->setObjectName(QStringLiteral("nextStep"));
    connect(step, &QAbstractButton::clicked, this, [this, page = next->page] { actions_.go(page); });
    row->addWidget(step);
  }
  outer->addWidget(items);
  return bar;
}

}  // namespace vantrel
