#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/state/RelinkPage.h"

class QListView;
class QVBoxLayout;

namespace vantrel {

class Relinker;
class RelinkRows;

// The Relink page of one checked folder: the head, the output bar, one list holding the
// plan's sections or the last run's result, and the foot for the state. It keeps only
// which rows are open; everything else it draws from what its source shows at the moment,
// and every control calls one action. GUI thread only.
class RelinkView : public QWidget {
  Q_OBJECT

 public:
  // What the controls do; an empty action does nothing.
  struct Actions {
    std::function<void(Relink::Output)> setOutput{};
    std::function<void()> chooseBackups{};
    std::function<void()> lookElsewhere{};
    std::function<void()> relink{};
    std::function<void()> stop{};
    std::function<void()> lookAgain{};
    std::function<void()> reveal{};
    std::function<void()> toClean{};
    std::function<void(const std::string& from, const std::string& to)> addRule{};
    std::function<void(const std::string& id, bool on)> setTick{};
    std::function<void(const Relink::Rule&)> forget{};  // and store the rules
    std::function<void(const Relink::Fix&)> pickFile{};
    std::function<void(const std::string& folder)> pickFolder{};
    std::function<void(const std::string& path)> open{};  // a written copy, in its own program
  };
  using Open = std::function<void(const std::string& path)>;

  // Draws what `read` answers now, and again at every refresh().
  RelinkView(std::function<relinkPage::Shown()> read, Actions actions, QWidget* parent = nullptr);
  // Follows the controller: redraws at each of its changes, and calls it. `toClean` goes
  // to the Clean Up page; `open` opens a written copy.
  RelinkView(std::shared_ptr<Relinker> c, std::function<void()> toClean, Open open, QWidget* parent = nullptr);

  const std::shared_ptr<Relinker>& relinker() const { return c_; }
  // The list of the plan's sections or of the result; its model is a RelinkRows.
  QListView* list() const { return list_; }
  const std::set<std::string>& open() const { return open_; }
  // Reads the source again and draws it.
  void refresh();

 private:
  void build();
  void rebuildBar(const relinkPage::Shown& shown);
  void rebuildList(const relinkPage::Shown& shown, bool force);
  void rebuildFoot(const relinkPage::Shown& shown);
  void press(int row, int control);

  std::shared_ptr<Relinker> c_;
  std::function<relinkPage::Shown()> read_;
  Actions actions_;
  std::set<std::string> open_;

  QVBoxLayout* head_ = nullptr;
  QVBoxLayout* bar_ = nullptr;
  QListView* list_ = nullptr;
  RelinkRows* rows_ = nullptr;
  QVBoxLayout* foot_ = nullptr;

  // What the list was last drawn from: while looking or writing only the progress
  // changes, which does not build the list again.
  struct Drawn {
    const Relink* plan = nullptr;
    std::size_t state = 0;
    std::set<std::string> open;
  };
  std::optional<Drawn> drawn_;
};

}  // namespace vantrel
