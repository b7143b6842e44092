#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class QListView;
class QVBoxLayout;

namespace vantrel {

class MoveCheck;
class RelinkRows;

// The Check a move page of one checked folder: the head, the plan (each folder that moves
// with its new address, typed or chosen), the projects that would lose files after a
// check, and the foot with the plan's problem and the check's button. It keeps only which
// projects are open; everything else it draws from its controller, and every control calls
// the controller. An address being typed is never drawn over: the plan's rows are made
// again only when its folders change. GUI thread only.
class MoveView : public QWidget {
  Q_OBJECT

 public:
  // Follows `c`, redrawing at each of its changes; `toOthers` goes to the Other folders page.
  MoveView(std::shared_ptr<MoveCheck> c, std::function<void()> toOthers, QWidget* parent = nullptr);

  const std::shared_ptr<MoveCheck>& mover() const { return c_; }
  // The list of the answer's projects; its model is a RelinkRows.
  QListView* list() const { return list_; }
  const std::set<std::string>& open() const { return open_; }
  // Opens or closes the row of a project (by its path).
  void toggle(const std::string& id);
  // Draws the controller's state again.
  void refresh();

 private:
  void build();
  void rebuildPlan();
  void rebuildList();
  void rebuildFoot();
  void press(int row, int control);

  std::shared_ptr<MoveCheck> c_;
  std::function<void()> toOthers_;
  std::set<std::string> open_;

  QVBoxLayout* head_ = nullptr;
  QVBoxLayout* plan_ = nullptr;
  QListView* list_ = nullptr;
  RelinkRows* rows_ = nullptr;
  QWidget* listEnd_ = nullptr;
  QVBoxLayout* foot_ = nullptr;
  // The folders the plan's rows were made for (id, folder), and each row's address field.
  std::vector<std::pair<std::string, std::string>> drawn_;
  std::map<std::string, QLineEdit*> fields_;
};

}  // namespace vantrel
