/*
 * Builds a list heading as a 40-point row over a hairline; the shorter constructor delegates to
 * the longer one with default colours, so both give the same layout.
 */
#include "app/ui/PageGroup.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/Palette.h"

namespace vantrel {

PageGroup::PageGroup(const QString& name, std::optional<std::int64_t> n, QWidget* parent)
    : PageGroup(name, n, Palette::text2, Palette::text, parent) {}

PageGroup::PageGroup(const QString& name, std::optional<std::int64_t> n, const QColor& nameColor,
                     const QColor& countColor, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pageGroup"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* row = new QWidget;
  row->setFixedHeight(40);
  auto* line = new QHBoxLayout(row);
  // The left margin equals the mark's column in PageLine, so a heading and lines that share a left
  // edge have their names aligned.
  line->setContentsMargins(28, 0, 0, 0);
  line->setSpacing(0);
  line->addWidget(oneLine(name, Qt::ElideRight, systemFont(12.5), nameColor, QStringLiteral("groupName")));
  line->addStretch(1);
  // A count of 0 is still drawn, as "0"; an empty optional leaves the label out.
  if (n) {
    line->addWidget(fixedLabel(QString::number(static_cast<qlonglong>(*n)), monoFont(13), countColor,
                               QStringLiteral("groupCount")));
  }
  outer->addWidget(row);
  outer->addWidget(new Hair(Palette::edge));
}

}  // namespace vantrel
