#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace vantrel {

// A group header inside a page: its name and, when given, a count in plain digits; a rule
// in the edge colour below. The linked-files page draws its standings' heads with it in
// the highlight colour.
class PageGroup : public QWidget {
  Q_OBJECT

 public:
  PageGroup(const QString& name, std::optional<std::int64_t> n, QWidget* parent = nullptr);
  PageGroup(const QString& name, std::optional<std::int64_t> n, const QColor& nameColor, const QColor& countColor,
            QWidget* parent = nullptr);
};

}  // namespace vantrel
