/*
 * Stacks a thin rule over a row of fixed height and keeps the row's layout, which content() hands
 * out so that buttons land in the row.
 */
#include "app/ui/PageFoot.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/Hair.h"
#include "app/ui/Palette.h"

namespace vantrel {

PageFoot::PageFoot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pageFoot"));
  QPalette colors = palette();
  colors.setColor(QPalette::Window, Palette::panel);
  setPalette(colors);
  // A child widget does not paint its Window colour unless this is on.
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new Hair(Palette::line));
  auto* row = new QWidget;
  row->setFixedHeight(67);
  content_ = new QHBoxLayout(row);
  content_->setContentsMargins(32, 0, 32, 0);
  content_->setSpacing(14);
  outer->addWidget(row);
}

}  // namespace vantrel
