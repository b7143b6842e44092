#pragma once

#include <QColor>
#include <QLabel>

namespace vantrel {

// A small monospaced label: the system's monospaced font at 11 points, regular, in one
// colour. It keeps to the system font whether or not IBM Plex Mono is there.
class LabelText : public QLabel {
  Q_OBJECT

 public:
  LabelText(const QString& text, const QColor& color, QWidget* parent = nullptr);
};

}  // namespace vantrel
