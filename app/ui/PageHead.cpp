/*
 * Lays out a title and its explanation in an inset column, with a hairline below that lies outside
 * the inset and so runs the full width.
 */
#include "app/ui/PageHead.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/Hair.h"
#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/Palette.h"

namespace vantrel {

QFont titleFont() {
  QFont font = systemFont(22, Weight::medium);
  // Absolute spacing is in pixels: each letter is followed by 0.2 less than the font asks.
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
  return font;
}

PageHead::PageHead(const QString& title, const QString& detail, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pageHead"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* words = new QVBoxLayout;
  words->setContentsMargins(32, 24, 32, 18);
  words->setSpacing(6);
  words->addWidget(fixedLabel(title, titleFont(), Palette::text, QStringLiteral("pageTitle")));
  auto* explanation = fixedLabel(detail, systemFont(13), Palette::text2, QStringLiteral("pageDetail"));
  // Wrapping makes the label's height depend on its width, so the policy below leaves its size to
  // the layout.
  explanation->setWordWrap(true);
  explanation->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  words->addWidget(explanation);
  outer->addLayout(words);
  outer->addWidget(new Hair(Palette::line));
}

}  // namespace vantrel
