/*
 * Builds one list line from a set of values: a main part with the lead column, name and detail,
 * then the caller's trailing widget, and a hairline under both. The main part is a button or a
 * plain widget, and its contents are built the same way on either. The values are read once, in
 * the constructor, and of them the tap action lives on in the button's connection.
 */
#include "app/ui/PageLine.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"
#include "app/ui/Tick.h"

namespace vantrel {
namespace {

constexpr int kHeight = 46;
constexpr int kPageLead = 28;

}  // namespace

PageLine::PageLine(Values values, QWidget* end, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pageLine"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  QWidget* main = nullptr;
  if (values.tap) {
    button_ = new PlainButton;
    button_->setObjectName(QStringLiteral("lineButton"));
    // A line with a tap but no mark counts as not selected.
    button_->setSelected(values.on.value_or(false));
    // The action is copied into the connection because `values` ends with the constructor, before
    // a click can come.
    connect(button_, &QAbstractButton::clicked, this, [tap = values.tap] { tap(); });
    main = button_;
  } else {
    main = new QWidget;
  }
  main->setFixedHeight(kHeight);
  auto* inner = new QHBoxLayout(main);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);

  // The lead column stays whether or not a mark is drawn, so that names line up.
  auto* lead = new QWidget;
  lead->setFixedWidth(kPageLead);
  auto* leadLayout = new QHBoxLayout(lead);
  leadLayout->setContentsMargins(0, 0, 0, 0);
  if (values.on) {
    auto* tick = new Tick(*values.on);
    tick->setFixedSize(14, 14);
    leadLayout->addWidget(tick, 0, Qt::AlignLeft | Qt::AlignVCenter);
  } else if (values.icon) {
    auto* symbol = new SymbolView(*values.icon, 9, Weight::semibold, Palette::faint);
    symbol->setObjectName(QStringLiteral("lineIcon"));
    leadLayout->addWidget(symbol, 0, Qt::AlignLeft | Qt::AlignVCenter);
  } else {
    leadLayout->addStretch(1);
  }
  inner->addWidget(lead);

  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  words->setContentsMargins(0, 0, 0, 0);
  words->addStretch(1);
  // Comparing the optional itself keeps the cases apart: off is muted, while on and no mark at all
  // both get the full text colour, since an empty optional does not equal false.
  const QColor nameColor = values.on == false ? Palette::muted : Palette::text;
  words->addWidget(oneLine(values.name, Qt::ElideMiddle, systemFont(13.5), nameColor, QStringLiteral("lineName")));
  if (!values.detail.isEmpty()) {
    words->addWidget(
        oneLine(values.detail, Qt::ElideMiddle, systemFont(12), Palette::muted, QStringLiteral("lineDetail")));
  }
  words->addStretch(1);
  inner->addLayout(words, 1);
  inner->addSpacing(16);
  row->addWidget(main, 1);

  if (end != nullptr) {
    // The font is set here, replacing one the caller gave `end`, so that trailing parts match from
    // line to line.
    end->setFont(monoFont(13));
    setTextColor(end, Palette::text2);
    row->addWidget(end, 0, Qt::AlignVCenter);
  }
  outer->addLayout(row);
  outer->addWidget(new Hair(Palette::line));
}

}  // namespace vantrel
