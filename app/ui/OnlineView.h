#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/DropboxSignIn.h"
#include "app/state/Fetcher.h"
#include "core/check/Report.h"

class QLineEdit;
class QVBoxLayout;

namespace vantrel {

class FamilyButton;

// The online-only files page of one checked folder: which projects and linked files are
// only online, how each can come down and how large it is, their ticks, the offer to
// connect Dropbox, the progress of a download run and what it brought. It keeps nothing
// of its own: it draws what the folder's Fetcher and the Dropbox sign-in publish, and
// every control calls one of theirs. GUI thread only.
class OnlineView : public QWidget {
  Q_OBJECT

 public:
  // Shows a file in the file manager.
  using Reveal = std::function<void(const std::string& path)>;

  // `box` outlives the page.
  OnlineView(std::shared_ptr<Fetcher> c, DropboxSignIn& box, Report r, Reveal reveal, QWidget* parent = nullptr);

  const std::shared_ptr<Fetcher>& fetcher() const { return c_; }
  // A newer report of the folder: looked up again when it was checked again.
  void setReport(const Report& r);

  // The words of the page, as drawn now.
  static QString title(const Fetcher& c);
  static QString detail(const Fetcher& c);
  // The line under the progress bar while downloading.
  static QString progressText(const Fetcher::Getting& getting);
  // The count and size of the chosen items; empty when none are chosen.
  static QString chosenCount(const Fetcher& c);
  static QString chosenSize(const Fetcher& c);
  // Whether the Dropbox part shows: an item only the user can bring down, a connection,
  // or a sign-in message.
  static bool dropboxShown(const Fetcher& c, const DropboxSignIn& box);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void boxChanged();
  void rebuildList();
  void rebuildFoot();
  void addSection(const QString& name, const std::vector<Online::Item>& items, const QString& objectName);
  void addDropbox();
  void look();

  std::shared_ptr<Fetcher> c_;
  DropboxSignIn& box_;
  Report r_;
  Reveal reveal_;

  QVBoxLayout* head_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QVBoxLayout* foot_ = nullptr;
  QLineEdit* keyField_ = nullptr;
  FamilyButton* connect_ = nullptr;
  // What the Dropbox part was drawn from, so that typing a key redraws only its button.
  std::optional<std::string> drawnWho_;
  std::optional<std::string> drawnProblem_;
};

}  // namespace vantrel
