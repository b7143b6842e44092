/*
 * Lays out the linked-files page in one pass: the constructor stacks header, column heads, list
 * and bottom bar, and fills the LinkRows model from the report in reading order before the view is
 * attached. A click on the list comes back through press, which tells from the line's roles
 * whether to call toggle or go. A names button therefore changes nothing by itself; the lines
 * change when setExpanded is called with the report the page was built from. The widths and side
 * margins come from LinkRowDelegate, so the heads stand over what the delegate paints.
 */
#include "app/ui/LinksPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

#include "app/state/LinkedFiles.h"
#include "app/state/Wording.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/Hair.h"
#include "app/ui/LinkRowDelegate.h"
#include "app/ui/LinkRows.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/PageHead.h"
#include "app/ui/PageList.h"
#include "app/ui/Palette.h"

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


QString toQ(const std::string& text) { return QString::fromStdString(text); }

// Giving the layout its widget installs it there, so this is called once per widget. The margins
// are zeroed because the style's defaults would otherwise shift every nested block.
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
  // With an alignment the label keeps its own size and sits at one edge of the frame instead of
  // filling it. Vertical centring is added here, so callers name only the horizontal edge.
  layout->addWidget(label, alignment.testFlag(Qt::AlignRight) ? 0 : 1, alignment | Qt::AlignVCenter);
  return frame;
}

}  // namespace

// Both the report and the set of open places are read only during construction; the handlers
// capture the page, not the report, so the caller may drop either afterwards.
LinksPage::LinksPage(const Report& report, const std::set<std::string>& open, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("linksPage"));
  auto* page = column(this);
  page->addWidget(header(report));
  page->addWidget(columnHeads());

  // A view does not own its model, so the page is made its parent.
  rows_ = new LinkRows(this);
  // Scans all places once per standing, which groups them in the order of allStandings and keeps
  // the report's order within a group. With A missing, B of another standing and C missing, the
  // missing head is followed by A, then C.
  for (const auto standing : Report::allStandings) {
    bool any = false;
    for (const auto& place : report.places) {
      if (place.standing != standing) continue;
      // The head waits for the first matching place, so a standing without places draws no empty
      // section.
      if (!any) {
        rows_->addHead(standingTitle(standing), plainCount(report.files(standing)), standing == Standing::missing);
        any = true;
      }
      rows_->addPlace(place, open.contains(place.path));
    }
  }

  const auto users = report.users();
  if (!users.empty()) {
    rows_->addHead(words::otherFolders, std::nullopt, false);
    for (const auto& user : users) {
      rows_->addRow({.name = toQ(user.name),
                     .detail = toQ(user.place),
                     .usedBy = words::losesThem,
                     .count = plainCount(user.files),
                     .countColor = Palette::text2,
                     .objectName = QStringLiteral("userRow")});
    }
  }

  // Shared by the two sections below. Only an aside that opens online gets a page, and without one
  // press does nothing for its row.
  const auto asideRow = [this](const Report::Aside& aside) {
    rows_->addRow({.name = toQ(aside.name),
                   .detail = toQ(aside.why),
                   .count = linkedFiles::asideCount(aside),
                   .countColor = Palette::text2,
                   .objectName = QStringLiteral("asideRow"),
                   .page = linkedFiles::asideOpensOnline(aside) ? std::optional(Page::online) : std::nullopt});
  };
  // Unread asides are drawn only inside this block, since the loop after it skips them. The
  // condition must therefore hold whenever the report has one, or that aside would appear nowhere.
  if (!notCheckedLines(report).isEmpty()) {
    rows_->addHead(words::notChecked, std::nullopt, false);
    if (!report.inboundChecked) {
      rows_->addRow({.name = words::linksFrom,
                     .detail = words::linksFromDetail + toQ(report.name),
                     .countColor = Palette::text2,
                     .objectName = QStringLiteral("linksFromRow"),
                     .page = Page::others});
    }
    for (const auto& aside : report.asides) {
      if (aside.unread) asideRow(aside);
    }
  }
  bool noted = false;
  for (const auto& aside : report.asides) {
    if (aside.unread) continue;
    // As with the standings, the head comes with the first row, so a report whose asides are all
    // unread gets no such section.
    if (!noted) rows_->addHead(words::alsoNoted, std::nullopt, false);
    noted = true;
    asideRow(aside);
  }

  // One list that draws only the lines in sight: a place may list a hundred thousand names.
  list_ = new PageList([](const QModelIndex& index) { return !index.data(LinkRows::buttonRole).toString().isEmpty(); });
  list_->setObjectName(QStringLiteral("linksList"));
  // Attached once the model is full, so the view does not have to follow the rows as they are
  // added.
  list_->setModel(rows_);
  list_->setItemDelegate(new LinkRowDelegate(list_));
  list_->setFocusPolicy(Qt::NoFocus);
  connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { press(index); });
  // The list alone has a stretch, so it takes all spare height and the blocks around it keep
  // theirs.
  page->addWidget(list_, 1);
  page->addWidget(bottomBar(report));
}

// The view reports clicks on heads and file names too; they are neither a names button nor carry a
// page, so they fall through without effect.
void LinksPage::press(const QModelIndex& index) {
  if (static_cast<LinkRows::Kind>(index.data(LinkRows::kindRole).toInt()) == LinkRows::Kind::more) {
    actions_.toggle(index.data(LinkRows::pathRole).toString().toStdString());
    return;
  }
  const QVariant page = index.data(LinkRows::pageRole);
  // Validity is tested rather than the number, because a page whose int value is 0 is still a
  // destination.
  if (page.isValid() && actions_.live) actions_.go(static_cast<Page>(page.toInt()));
}

// Stops at the first place with this path; a path the report does not hold leaves the list as it
// is.
void LinksPage::setExpanded(const Report& report, const std::string& path, bool expanded) {
  for (const auto& place : report.places) {
    if (place.path != path) continue;
    const QModelIndex button = rows_->setExpanded(place, expanded);
    // "Show fewer" sits under the last name: the list keeps it in sight once they are gone.
    if (!expanded && button.isValid()) list_->scrollTo(button);
    return;
  }
}

QWidget* LinksPage::header(const Report& report) {
  auto* block = new QWidget;
  // The outer column has no margins, so the rule under the header spans the full width while the
  // texts keep to the side margin.
  auto* outer = column(block);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(LinkRowDelegate::kSide, 24, LinkRowDelegate::kSide, 18);
  top->setSpacing(0);
  auto* words = new QVBoxLayout;
  words->setSpacing(6);
  words->addWidget(fixedLabel(summaryLine(report), titleFont(), Palette::text, QStringLiteral("headline")));
  auto* second =
      fixedLabel(linkedFiles::secondLine(report), systemFont(13), Palette::text2, QStringLiteral("secondLine"));
  second->setWordWrap(true);
  // Preferred lets the label become narrower than its one-line width, which is what makes the
  // wrapping take effect.
  second->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  words->addWidget(second);
  top->addLayout(words, 1);
  top->addSpacing(20);
  // Before :: only namespaces and types are looked up, so words:: still reaches the page's texts
  // although the local layout has the same name.
  auto* again = new FamilyButton(words::checkAgain, FamilyButton::Kind::ghost);
  again->setObjectName(QStringLiteral("checkAgain"));
  connect(again, &QAbstractButton::clicked, this, [this] {
    if (actions_.live) actions_.checkAgain();
  });
  // Top alignment keeps the button level with the headline when the second line wraps.
  top->addWidget(again, 0, Qt::AlignTop);
  outer->addLayout(top);
  outer->addWidget(new Hair(Palette::line));
  return block;
}

QWidget* LinksPage::columnHeads() {
  auto* block = new QWidget;
  auto* outer = column(block);
  outer->setContentsMargins(LinkRowDelegate::kSide, 4, LinkRowDelegate::kSide, 0);
  auto* heads = new QWidget;
  heads->setFixedHeight(34);
  auto* row = line(heads);
  const QFont font = monoFont(11.5);
  // Skips the delegate's lead so that the first head starts where the rows' names do.
  row->addSpacing(LinkRowDelegate::kLead);
  row->addWidget(fixedLabel(words::where, font, Palette::muted, QStringLiteral("headWhere")));
  row->addStretch(1);
  row->addWidget(framed(fixedLabel(words::usedBy, font, Palette::muted, QStringLiteral("headUsedBy")),
                        LinkRowDelegate::kUsedBy, Qt::AlignLeft));
  row->addWidget(framed(fixedLabel(words::files, font, Palette::muted, QStringLiteral("headFiles")),
                        LinkRowDelegate::kCount, Qt::AlignRight));
  outer->addWidget(heads);
  outer->addWidget(new Hair(Palette::line));
  return block;
}

QWidget* LinksPage::bottomBar(const Report& report) {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("bottomBar"));
  QPalette colors = bar->palette();
  colors.setColor(QPalette::Window, Palette::panel);
  bar->setPalette(colors);
  // A plain widget does not paint its Window colour unless it is told to fill its background.
  bar->setAutoFillBackground(true);
  auto* outer = column(bar);
  outer->addWidget(new Hair(Palette::line));
  auto* items = new QWidget;
  items->setFixedHeight(67);
  auto* row = line(items, 14);
  row->setContentsMargins(LinkRowDelegate::kSide, 0, LinkRowDelegate::kSide, 0);

  // The two labels share a widget without spacing, so they read as one phrase; placed directly in
  // the row they would be 14 apart.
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
    menu->setStyleSheet(menuStyle());
    for (const auto format : exports::all) {
      // The format is captured by value because the loop variable is gone by the time an entry is
      // chosen.
      connect(menu->addAction(exports::menuItem(format)), &QAction::triggered, this,
              [this, format] { actions_.exportAs(format); });
    }
    // Opens with the menu's top left at the button's bottom left, converted to screen coordinates
    // because a menu is its own window. popup returns at once, unlike exec.
    connect(exporting, &QAbstractButton::clicked, menu,
            [exporting, menu] { menu->popup(exporting->mapToGlobal(exporting->rect().bottomLeft())); });
  }
  row->addWidget(exporting);

  if (const auto next = linkedFiles::nextStep(report)) {
    auto* step = new FamilyButton(next->title, FamilyButton::Kind::gold);
    step->setObjectName(QStringLiteral("nextStep"));
    // Copies the page out of next, which ends with this block while the button lives on.
    connect(step, &QAbstractButton::clicked, this, [this, page = next->page] { actions_.go(page); });
    row->addWidget(step);
  }
  outer->addWidget(items);
  return bar;
}

}  // namespace vantrel
