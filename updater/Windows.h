#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "updater/update/Updater.h"

namespace vantrel::updater {

// The helper's only windows, shown for the user's checks: an update is available (its
// version and notes, "Install and Relaunch" or "Later"), the application is up to date, or
// the check failed (its sentence). Each comes to the front when shown and goes when closed;
// a newer one replaces the one still open. Main thread.
class Windows : public update::Ui {
 public:
  // `application` is the name people know the application by, `installed` its version.
  Windows(QString application, QString installed);
  ~Windows() override;
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  void showUpdateFound(const update::Item& item, std::function<void(Choice)> answer) override;
  void showUpToDate(const std::string& version) override;
  void showError(const std::string& sentence) override;

  // The window on screen, if any (tests).
  QMessageBox* shown() const { return shown_; }

 private:
  void present(QMessageBox* box);

  QString application_;
  QString installed_;
  QPointer<QMessageBox> shown_;
};

}  // namespace vantrel::updater
