#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/ui/Look.h"

class QPainter;

namespace vantrel {

// The symbols the pages name, drawn by our own painter so that they look the same
// wherever the application runs.
enum class Symbol {
  folder,
  xmark,
  chevronRight,
  chevronDown,
  gearshape,
  desktopcomputer,
  laptopcomputer,
  cloud,
  externaldrive,
  checkmark,
  arrowTurnDownRight,
};

// The symbol's name as the pages name it ("folder", "chevron.right", ...).
QString symbolName(Symbol symbol);
// The symbol of a name symbolName gives; nothing for another name.
std::optional<Symbol> symbolNamed(const QString& name);
// The side of the square a symbol takes at a size in points.
double symbolSide(double points);
// Draws the symbol centred in `box` at a size in points; heavier weights draw thicker.
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, double points, Weight weight, const QColor& color);

// A symbol as a widget of its own square size.
class SymbolView : public QWidget {
  Q_OBJECT

 public:
  SymbolView(Symbol symbol, double points, Weight weight, QColor color, QWidget* parent = nullptr);

  Symbol symbol() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
  double points_;
  Weight weight_;
  QColor color_;
};

}  // namespace vantrel
