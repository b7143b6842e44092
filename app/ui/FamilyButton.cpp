/*
 * Gives a text button its measures and colours, both as a widget and as a picture inside a list
 * line. The widget's size hint goes through sizeFor() and its painting through draw(), so the two
 * forms match. draw() picks its colours and opacity itself and not through labelColor() and its
 * neighbours, so a change of look has to be made in both places.
 */
#include "app/ui/FamilyButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/ui/Look.h"
#include "app/ui/Palette.h"

namespace vantrel {
namespace {

// The one case with its own font and padding; a small gold button differs from a normal one only
// in height.
bool smallGhost(FamilyButton::Kind kind, FamilyButton::Size size) {
  return kind == FamilyButton::Kind::ghost && size == FamilyButton::Size::small;
}

}  // namespace

FamilyButton::FamilyButton(const QString& text, Kind kind, Size size, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), size_(size) {
  setText(text);
  setFont(labelFont(kind, size));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont FamilyButton::labelFont(Kind kind, Size size) {
  return smallGhost(kind, size) ? systemFont(12, Weight::regular) : systemFont(13, Weight::medium);
}

int FamilyButton::sidePadding(Kind kind, Size size) { return smallGhost(kind, size) ? 10 : 16; }

int FamilyButton::height(Kind kind, Size size) {
  if (size == Size::normal) return 34;
  return kind == Kind::gold ? 30 : 26;
}

QColor FamilyButton::labelColor() const {
  if (!isEnabled()) return Palette::muted;
  return kind_ == Kind::gold ? Palette::ground : Palette::text;
}

QColor FamilyButton::fillColor() const {
  return isEnabled() && kind_ == Kind::gold ? Palette::gold : QColor(Qt::transparent);
}

QColor FamilyButton::borderColor() const {
  if (!isEnabled()) return Palette::line;
  return kind_ == Kind::gold ? Palette::gold : Palette::edge;
}

double FamilyButton::opacity() const { return isDown() ? 0.8 : 1.0; }

QSize FamilyButton::sizeFor(const QString& text, Kind kind, Size size) {
  const double label = QFontMetricsF(labelFont(kind, size)).horizontalAdvance(text);
  // Rounded up so the label is never cut: 50.2 wide in a normal button gives 51 + 2 * 16 = 83.
  const int width = static_cast<int>(std::ceil(label)) + 2 * sidePadding(kind, size);
  return {width, height(kind, size)};
}

QSize FamilyButton::sizeHint() const { return sizeFor(text(), kind_, size_); }

void FamilyButton::draw(QPainter& painter, const QRectF& box, const QString& text, Kind kind, Size size, bool enabled,
                        bool down) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Multiplied, not set, so a painter already at 0.5 draws a pressed button at 0.4.
  painter.setOpacity(painter.opacity() * (down ? 0.8 : 1.0));
  // The border lies inside the edge: a 1-point line centred half a point in.
  const QRectF frame = box.adjusted(0.5, 0.5, -0.5, -0.5);
  // A disabled gold button loses its fill and looks like a disabled ghost.
  const bool gold = enabled && kind == Kind::gold;
  painter.setPen(QPen(!enabled ? Palette::line : gold ? Palette::gold : Palette::edge, 1.0));
  painter.setBrush(gold ? Palette::gold : QColor(Qt::transparent));
  painter.drawRoundedRect(frame, 3.0, 3.0);
  painter.setPen(!enabled ? Palette::muted : gold ? Palette::ground : Palette::text);
  painter.setFont(labelFont(kind, size));
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
  painter.restore();
}

void FamilyButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  draw(painter, QRectF(rect()), text(), kind_, size_, isEnabled(), isDown());
}

}  // namespace vantrel
