#pragma once

#include <QColor>
#include <QFont>
#include <QListView>
#include <QString>
#include <functional>

class QPainter;

namespace vantrel {

// A page's long list: a list view that draws only the lines in sight, in the page's look
// (no frame, no selection, a thin bar in the page's colours, the page's ground showing
// through), scrolled by the point. Lines that `takesClicks` answers for show the pointing
// hand, as the buttons they stand for did; when the list takes the keyboard, Space, Return
// and Enter on such a line click it. GUI thread only.
class PageList : public QListView {
  Q_OBJECT

 public:
  using TakesClicks = std::function<bool(const QModelIndex&)>;

  explicit PageList(TakesClicks takesClicks, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TakesClicks takesClicks_;
};

// What the delegates of page lists share: the page's measures, the fonts of a list's
// lines and the drawing of their parts, so that a list drawn by a delegate looks as one
// made of PageGroup and PageLine widgets.
namespace pageList {

// The style sheet of a page's vertical scroll bar: a thin bar in the page's colours
// rather than the platform's light one (also for pages that scroll widgets).
QString scrollBarStyle();

// The side margin, the lead before names (the mark's column), a row's and a head's height
// (each without its rule).
constexpr int kSide = 32;
constexpr int kLead = 28;
constexpr int kRow = 46;
constexpr int kHead = 40;

struct Fonts {
  Fonts();
  QFont head;    // a head's title
  QFont name;    // a row's name
  QFont detail;  // the smaller line under it
  QFont small;   // mono, small
  QFont count;   // mono, the counts
  int nameHeight = 0;
  int detailHeight = 0;
  int smallHeight = 0;
  // The heights a label gives a line of the name and of the detail (their fonts' heights
  // rounded up), which PageLine stacks.
  int nameLabel = 0;
  int detailLabel = 0;
  int headLabel = 0;
  int countLabel = 0;
};

// Where a line's words sit: by their fonts' heights (the linked-files page), or where
// PageGroup's and PageLine's labels put them.
enum class Stack { fonts, labels };

// One line of words in `box`, centred vertically, shortened by `elide` when too wide.
void drawWords(QPainter& painter, const QRect& box, const QFont& font, const QColor& color, const QString& words,
               Qt::Alignment alignment, Qt::TextElideMode elide = Qt::ElideNone);
// The width a label gives `words` on one line.
int labelWidth(const QFont& font, const QString& words);
// The 1-point rule at the bottom of `line`.
void drawRule(QPainter& painter, const QRect& line, const QColor& color);
// A group head in the top kHead points of `line`: its title after the lead, its count at
// the right end, the rule in the edge colour at the bottom.
void drawHead(QPainter& painter, const QRect& line, const Fonts& fonts, const QString& title, const QString& count,
              const QColor& titleColor, const QColor& countColor, Stack stack);
// A row's name over its detail (when there is one), centred in a band of kRow points
// from `box`'s top, `box` giving the left edge and width.
void drawNameAndDetail(QPainter& painter, const QRect& box, const Fonts& fonts, const QString& name,
                       const QString& detail, const QColor& nameColor, Qt::TextElideMode nameElide, Stack stack);

}  // namespace pageList
}  // namespace vantrel
