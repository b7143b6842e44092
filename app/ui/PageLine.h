#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/Symbol.h"

namespace vantrel {

class PlainButton;

// One line of a page's list: a mark (a tick when `on` is given, else a symbol when `icon`
// is given), the name over an optional detail, both cut in the middle when too long, and
// a trailing part on the right. With `tap` the main part is a button; the trailing part
// never is. A rule below.
class PageLine : public QWidget {
  Q_OBJECT

 public:
  struct Values {
    QString name;
    QString detail{};
    std::optional<bool> on{};
    std::optional<Symbol> icon{};
    std::function<void()> tap{};  // empty: the line does nothing when clicked
  };

  // Takes `end` (may be null).
  PageLine(Values values, QWidget* end = nullptr, QWidget* parent = nullptr);

  // Null when the line has no tap.
  PlainButton* button() const { return button_; }

 private:
  PlainButton* button_ = nullptr;
};

}  // namespace vantrel
