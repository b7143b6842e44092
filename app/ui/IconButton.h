#pragma once

#include <QAbstractButton>
#include <functional>

#include "app/ui/Symbol.h"

namespace vantrel {

// A bare symbol that acts when clicked: 22 × 22 points, the symbol at 11 points medium in
// the faint colour; `help` is both its tooltip and its accessible name.
class IconButton : public QAbstractButton {
  Q_OBJECT

 public:
  IconButton(Symbol symbol, const QString& help, QWidget* parent = nullptr);

  Symbol symbol() const { return symbol_; }
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
};

}  // namespace vantrel
