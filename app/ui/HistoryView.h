#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/state/DropboxAccount.h"
#include "app/state/HistoryPage.h"
#include "app/state/LoginItem.h"
#include "app/state/NightSearch.h"
#include "core/platform/Dates.h"

class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class Background;

// The History page: the stored checks of one folder, newest first, with what changed at
// each; a check that changed opens under its row to list the paths that went missing
// ("new") and those that came off the list. At most one check is open. GUI thread only.
class HistoryView : public QWidget {
  Q_OBJECT

 public:
  // `past` nothing: the checks are still being read, and the page shows no words yet.
  HistoryView(std::string name, std::optional<historyPage::Checks> past, QWidget* parent = nullptr);

  // The checks as read afresh, of the folder `name`; the open check stays open while it
  // is among them.
  void setPast(historyPage::Checks past);
  void setPast(std::string name, historyPage::Checks past);
  // The "at" of the open check.
  std::optional<Date> open() const { return open_; }

 protected:
  // The page opens again with every check closed.
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void click(Date at);
  // Puts the check's row, and its files when it is open, into its slot of the list.
  void fillSlot(QWidget* slot, const History::Check& check);

  std::string name_;
  std::optional<historyPage::Checks> past_;
  std::optional<Date> open_;
  QVBoxLayout* layout_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::map<Date, QWidget*> slots_;  // each check's place in the list, by its "at"
};

// The Settings page: opening at login, the night search of other folders, the extension
// for the Claude application while it is installed and the connected Dropbox account
// while someone is signed in. The login item is read and switched on `background` (it is
// a file); the rest lives with its owners, which the page reads afresh at each drawing.
// GUI thread only.
class SettingsView : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    LoginItem login;
    std::function<NightHours()> night;
    std::function<void(bool)> setNight;
    // Never null.
    std::shared_ptr<DropboxAccount> dropbox;
    // Whether the Claude application is installed, asked at each drawing.
    std::function<bool()> claudeFound;
    std::function<void()> addToClaude;
  };

  // `background` outlives the page.
  SettingsView(Background& background, Services services, QWidget* parent = nullptr);
  ~SettingsView() override;

  bool login() const { return login_; }
  const std::optional<QString>& problem() const { return problem_; }
  // Whether a switch of the login item runs.
  bool switching() const { return switching_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void readLogin();
  void switchLogin();

  Background& background_;
  Services services_;
  bool login_ = false;
  bool switching_ = false;
  std::optional<QString> problem_;
  // The wait for the Dropbox connection while the page shows.
  std::stop_source opening_;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace vantrel
