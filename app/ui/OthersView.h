#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/state/OtherFolders.h"

class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class Dialogs;

// The Other folders page of the report window: the listed folders with their projects and
// last searches, the folders near the checked ones offered as ideas, the night search and
// its hours, and a search started, followed and stopped. It keeps nothing of its own: it
// draws what the one OtherFolders publishes, and every control calls one of its
// operations. `o` and `dialogs` outlive the page. GUI thread only.
class OthersView : public QWidget {
  Q_OBJECT

 public:
  OthersView(OtherFolders& o, std::vector<std::string> ideas, Dialogs& dialogs, QWidget* parent = nullptr);

  // The folders near the checked ones, as the Checker proposes them now.
  void setIdeas(std::vector<std::string> ideas);

  // The words of the page, as drawn now.
  static QString title(const OtherFolders& o);
  static QString detail(const OtherFolders& o);
  // The count beside the foot's buttons while a search runs; nothing before its first
  // project.
  static std::optional<QString> footCount(const OtherFolders& o);
  // The ideas not listed already, neither as themselves nor inside a listed folder.
  static std::vector<std::string> shownIdeas(const std::vector<OtherFolders::Row>& rows,
                                             const std::vector<std::string>& ideas);

 private:
  void refresh();
  void rebuildNight();
  void rebuildList();
  void rebuildFoot();
  void addChosen();

  OtherFolders& o_;
  std::vector<std::string> ideas_;
  Dialogs& dialogs_;

  QVBoxLayout* head_ = nullptr;
  QVBoxLayout* night_ = nullptr;
  QVBoxLayout* columns_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* foot_ = nullptr;
  // What the list was last drawn from: it is drawn again only when that changes, so a
  // search's progress keeps the user's place in it.
  std::optional<std::vector<OtherFolders::Row>> drawnRows_;
  std::vector<std::string> drawnIdeas_;
  // The same for the night row: its menus are costly to make at each step of a search.
  std::optional<std::tuple<bool, int, int>> drawnNight_;
};

}  // namespace vantrel
