#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/state/CleanUpPage.h"

class QListView;
class QVBoxLayout;

namespace vantrel {

class Cleaner;
class RelinkRows;

// The Clean Up page of one checked folder: the head, the choices of where the old projects
// go, one list of the groups (not moved, old projects, staying, put away) and the foot for
// the state. It keeps nothing of its own: it draws what its source shows at the moment,
// and every control calls one action. GUI thread only.
class CleanUpView : public QWidget {
  Q_OBJECT

 public:
  // What the controls do; an empty action does nothing.
  struct Actions {
    std::function<void()> look{};  // the page came on screen and its facts are due
    std::function<void(CleanUp::Place)> setPlace{};
    std::function<void()> chooseFolder{};
    std::function<void()> checkCopies{};
    std::function<void()> skipChecks{};
    std::function<void(const CleanUp::Item&)> toggle{};
    std::function<void()> putAway{};
    std::function<void(const std::vector<CleanUp::Away>&)> putBack{};
    std::function<void()> stop{};
    std::function<void()> toOthers{};
  };

  // Draws what `read` answers now, and again at every refresh().
  CleanUpView(std::function<cleanPage::Shown()> read, Actions actions, QWidget* parent = nullptr);
  // Follows the controller: redraws at each of its changes, and calls it. `toOthers` goes
  // to the Other folders page.
  CleanUpView(std::shared_ptr<Cleaner> c, std::function<void()> toOthers, QWidget* parent = nullptr);

  const std::shared_ptr<Cleaner>& cleaner() const { return c_; }
  // The list of the groups; its model is a RelinkRows.
  QListView* list() const { return list_; }
  // Reads the source again and draws it.
  void refresh();
  // The page came on screen: reads the facts again when a refusal shows or the last read
  // is more than a minute old (never while files move).
  void appear();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void rebuildChoices(const cleanPage::Shown& shown);
  void rebuildFoot(const cleanPage::Shown& shown);
  void press(int row, int control);

  std::shared_ptr<Cleaner> c_;
  std::function<cleanPage::Shown()> read_;
  Actions actions_;

  QVBoxLayout* head_ = nullptr;
  QVBoxLayout* choices_ = nullptr;
  QListView* list_ = nullptr;
  RelinkRows* rows_ = nullptr;
  QVBoxLayout* foot_ = nullptr;
};

}  // namespace vantrel
