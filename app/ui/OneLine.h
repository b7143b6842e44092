#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace vantrel {

// A label on one line that shortens itself with an ellipsis (at the end or in the middle)
// whenever it is narrower than its text, following every resize; text() keeps the whole
// text. It asks for its full width but accepts any.
class OneLine : public QLabel {
  Q_OBJECT

 public:
  OneLine(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

  Qt::TextElideMode mode() const { return mode_; }
  // What is drawn at the current width.
  QString shown() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::TextElideMode mode_;
};

// A OneLine with its font, colour and object name.
OneLine* oneLine(const QString& text, Qt::TextElideMode mode, const QFont& font, const QColor& color,
                 const QString& name = {}, QWidget* parent = nullptr);
// A plain label at its ideal size, on one line.
QLabel* fixedLabel(const QString& text, const QFont& font, const QColor& color, const QString& name = {},
                   QWidget* parent = nullptr);
// Sets the colour that a label's text is drawn in.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace vantrel
