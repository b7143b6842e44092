/*
 * Sets the colour for both text roles of the palette and takes the text as plain, so any markup
 * shows literally.
 */
#include "app/ui/LabelText.h"

#include "app/ui/Look.h"

namespace vantrel {

LabelText::LabelText(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent) {
  setFont(systemMonoFont(11));
  setTextFormat(Qt::PlainText);
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, color);
  colors.setColor(QPalette::Text, color);
  setPalette(colors);
}

}  // namespace vantrel
