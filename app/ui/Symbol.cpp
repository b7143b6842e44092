/*
 * Draws a small set of line icons with QPainter and maps them to and from their names. drawSymbol
 * scales the painter so that a unit square covers the symbol's side, sets the pen and hands over
 * to drawUnit, whose coordinates therefore do not depend on the final size. SymbolView is a
 * fixed-size widget that calls drawSymbol when it paints. A new symbol needs a drawing in
 * drawUnit, a name in symbolName and a place in the list that symbolNamed walks.
 */
#include "app/ui/Symbol.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace vantrel {
namespace {

// Stroke widths as a share of the symbol's size, by weight.
double strokeShare(Weight weight) {
  // The share turns into a width through the painter's scale: at 10 points the side is 12, so
  // regular draws 0.085 × 12 = 1.02 wide and bold 1.68.
  switch (weight) {
    case Weight::regular:
      return 0.085;
    case Weight::medium:
      return 0.1;
    case Weight::semibold:
      return 0.12;
    case Weight::bold:
      return 0.14;
  }
  return 0.085;
}

// The drawings, in a unit square (0,0 top left to 1,1 bottom right).
void drawUnit(QPainter& painter, Symbol symbol, double stroke) {
  // Strokes the points as one path, so that the pen's round join applies at the corners; the list
  // must hold at least one point, since the first is read unchecked.
  const auto polyline = [&](std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point) path.lineTo(*point);
    painter.drawPath(path);
  };
  switch (symbol) {
    case Symbol::folder: {
      QPainterPath path;
      path.moveTo(0.08, 0.30);
      path.lineTo(0.08, 0.22);
      path.quadTo(0.08, 0.16, 0.14, 0.16);
      path.lineTo(0.36, 0.16);
      path.lineTo(0.44, 0.26);
      path.lineTo(0.86, 0.26);
      path.quadTo(0.92, 0.26, 0.92, 0.32);
      path.lineTo(0.92, 0.78);
      path.quadTo(0.92, 0.84, 0.86, 0.84);
      path.lineTo(0.14, 0.84);
      path.quadTo(0.08, 0.84, 0.08, 0.78);
      path.closeSubpath();
      painter.drawPath(path);
      polyline({{0.08, 0.36}, {0.92, 0.36}});
      break;
    }
    case Symbol::xmark:
      polyline({{0.22, 0.22}, {0.78, 0.78}});
      polyline({{0.78, 0.22}, {0.22, 0.78}});
      break;
    case Symbol::chevronRight:
      polyline({{0.36, 0.16}, {0.68, 0.5}, {0.36, 0.84}});
      break;
    case Symbol::chevronDown:
      polyline({{0.16, 0.36}, {0.5, 0.68}, {0.84, 0.36}});
      break;
    case Symbol::gearshape: {
      painter.drawEllipse(QPointF(0.5, 0.5), 0.31, 0.31);
      painter.drawEllipse(QPointF(0.5, 0.5), 0.11, 0.11);
      // The teeth change the painter's pen and leave it changed; drawSymbol's restore puts the
      // caller's pen back.
      QPen tooth = painter.pen();
      tooth.setWidthF(stroke * 1.9);
      // A flat cap ends each tooth exactly at radius 0.46, where a round one would add half the
      // tooth's width.
      tooth.setCapStyle(Qt::FlatCap);
      painter.setPen(tooth);
      for (int i = 0; i < 8; ++i) {
        // Eight steps of 45 degrees make the full turn; y grows downwards, so i = 2 points down.
        const double angle = i * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(QPointF(0.5, 0.5) + direction * 0.31, QPointF(0.5, 0.5) + direction * 0.46);
      }
      break;
    }
    case Symbol::desktopcomputer:
      painter.drawRoundedRect(QRectF(0.08, 0.14, 0.84, 0.56), 0.06, 0.06);
      polyline({{0.5, 0.70}, {0.5, 0.85}});
      polyline({{0.32, 0.86}, {0.68, 0.86}});
      break;
    case Symbol::laptopcomputer:
      painter.drawRoundedRect(QRectF(0.18, 0.2, 0.64, 0.46), 0.05, 0.05);
      polyline({{0.04, 0.8}, {0.96, 0.8}});
      break;
    case Symbol::cloud: {
      QPainterPath shape;
      shape.addEllipse(QPointF(0.31, 0.58), 0.17, 0.17);
      shape.addEllipse(QPointF(0.52, 0.45), 0.23, 0.23);
      shape.addEllipse(QPointF(0.73, 0.6), 0.15, 0.15);
      QPainterPath base;
      // The base reaches down to 0.75, level with the bottoms of the two outer circles (0.58 +
      // 0.17 and 0.60 + 0.15), which gives the cloud a flat underside.
      base.addRect(QRectF(0.31, 0.55, 0.42, 0.2));
      painter.drawPath(shape.united(base).simplified());
      break;
    }
    case Symbol::externaldrive:
      painter.drawRoundedRect(QRectF(0.06, 0.3, 0.88, 0.42), 0.1, 0.1);
      polyline({{0.06, 0.52}, {0.94, 0.52}});
      // Even the thinnest stroke reaches 0.0425 inwards, more than the radius of 0.02, so this
      // outline shows as a filled dot.
      painter.drawEllipse(QPointF(0.78, 0.62), 0.02, 0.02);
      break;
    case Symbol::checkmark:
      polyline({{0.16, 0.54}, {0.41, 0.78}, {0.86, 0.22}});
      break;
    case Symbol::arrowTurnDownRight: {
      QPainterPath bend;
      bend.moveTo(0.24, 0.14);
      bend.lineTo(0.24, 0.46);
      bend.quadTo(0.24, 0.66, 0.44, 0.66);
      bend.lineTo(0.84, 0.66);
      painter.drawPath(bend);
      polyline({{0.64, 0.46}, {0.84, 0.66}, {0.64, 0.86}});
      break;
    }
  }
}

}  // namespace

QString symbolName(Symbol symbol) {
  switch (symbol) {
    case Symbol::folder:
      return QStringLiteral("folder");
    case Symbol::xmark:
      return QStringLiteral("xmark");
    case Symbol::chevronRight:
      return QStringLiteral("chevron.right");
    case Symbol::chevronDown:
      return QStringLiteral("chevron.down");
    case Symbol::gearshape:
      return QStringLiteral("gearshape");
    case Symbol::desktopcomputer:
      return QStringLiteral("desktopcomputer");
    case Symbol::laptopcomputer:
      return QStringLiteral("laptopcomputer");
    case Symbol::cloud:
      return QStringLiteral("cloud");
    case Symbol::externaldrive:
      return QStringLiteral("externaldrive");
    case Symbol::checkmark:
      return QStringLiteral("checkmark");
    case Symbol::arrowTurnDownRight:
      return QStringLiteral("arrow.turn.down.right");
  }
  return {};
}

std::optional<Symbol> symbolNamed(const QString& name) {
  // Compares with symbolName's own result, so the spelling lives in one place; a symbol left out
  // of this list would not be found by its name.
  for (const Symbol symbol : {Symbol::folder, Symbol::xmark, Symbol::chevronRight, Symbol::chevronDown,
                              Symbol::gearshape, Symbol::desktopcomputer, Symbol::laptopcomputer, Symbol::cloud,
                              Symbol::externaldrive, Symbol::checkmark, Symbol::arrowTurnDownRight}) {
    if (symbolName(symbol) == name) return symbol;
  }
  return std::nullopt;
}

// A symbol of a font size is about as wide as the size and a little more.
double symbolSide(double points) { return points * 1.2; }

void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, double points, Weight weight,
                const QColor& color) {
  const double side = symbolSide(points);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The box only gives the centre: the symbol is not shrunk to fit it. Translating before scaling
  // keeps this offset in the caller's units, otherwise it would be multiplied by the side.
  painter.translate(box.center() - QPointF(side / 2, side / 2));
  painter.scale(side, side);
  const double stroke = strokeShare(weight);
  painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Without this, a brush set by the caller would fill the shapes, open paths included.
  painter.setBrush(Qt::NoBrush);
  drawUnit(painter, symbol, stroke);
  painter.restore();
}

SymbolView::SymbolView(Symbol symbol, double points, Weight weight, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), points_(points), weight_(weight), color_(std::move(color)) {
  setObjectName(QStringLiteral("symbol"));
  setProperty("symbol", symbolName(symbol));
  // Needs points_, which the initialiser list has already set.
  setFixedSize(sizeHint());
}

QSize SymbolView::sizeHint() const {
  // Rounds up so that the whole square fits: 13 points give 15.6, so the widget is 16 wide.
  const int side = static_cast<int>(std::ceil(symbolSide(points_)));
  return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawSymbol(painter, symbol_, QRectF(rect()), points_, weight_, color_);
}

}  // namespace vantrel
