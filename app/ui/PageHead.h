#pragma once

#include <QFont>
#include <QWidget>

namespace vantrel {

class OneLine;

// The head of a page: its title and, under it, an explanation that wraps; a rule below.
class PageHead : public QWidget {
  Q_OBJECT

 public:
  PageHead(const QString& title, const QString& detail, QWidget* parent = nullptr);
};

// The page title's font: 22 points, medium, drawn slightly tighter.
QFont titleFont();

}  // namespace vantrel
