#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

class QPainter;

namespace vantrel {

// The application's text button: `gold` for the main action of a bar, `ghost` for the
// others, smaller inside list rows. The label always keeps its whole width.
class FamilyButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { gold, ghost };
  enum class Size { normal, small };

  FamilyButton(const QString& text, Kind kind, Size size = Size::normal, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  bool small() const { return size_ == Size::small; }

  // The look's table: the label's font, the padding on each side and the height.
  static QFont labelFont(Kind kind, Size size);
  static int sidePadding(Kind kind, Size size);
  static int height(Kind kind, Size size);
  // The colours of the current state.
  QColor labelColor() const;
  QColor fillColor() const;  // transparent when clear
  QColor borderColor() const;
  // 0.8 while pressed, else 1.
  double opacity() const;

  // The look of a button drawn without a widget (in a list line): its size for a label,
  // and the button drawn into `box`.
  static QSize sizeFor(const QString& text, Kind kind, Size size);
  static void draw(QPainter& painter, const QRectF& box, const QString& text, Kind kind, Size size, bool enabled,
                   bool down = false);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  Size size_;
};

}  // namespace vantrel
