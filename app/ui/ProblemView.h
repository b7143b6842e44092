#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/state/Diagnostic.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace vantrel {

class Checker;
class FamilyButton;
class Report;

// The panel's problem form: the user's note, the diagnostic summary of the chosen report,
// the names box, Copy and Send. Shown in place of the panel while the Checker is
// reporting; made anew at each opening, so its state starts afresh. Main thread only.
class ProblemView : public QWidget {
  Q_OBJECT

 public:
  // Posts `message` as a problem report; `done` gets the answer on the main thread.
  using Sender = std::function<void(std::string message, std::function<void(bool sent)> done)>;

  ProblemView(Checker& app, Sender sender, DiagnosticFacts facts, QWidget* parent = nullptr);

  // The note (as typed) and a blank line before the summary, or the summary alone when
  // the note is only white space.
  QString text() const;
  // 380 points wide, as high as its rows ask.
  QSize sizeHint() const override;
  static QString statusText(std::optional<bool> sent, bool copied);
  // Sends on a background job of the Checker, with the crash summary when there is one.
  static Sender reportSender(Checker& app);

 private:
  const Report* chosen() const;
  void refresh();
  void copy();
  void send();

  Checker& app_;
  Sender sender_;
  DiagnosticFacts facts_;
  bool copied_ = false;
  std::optional<bool> sent_;
  bool sending_ = false;
  QPlainTextEdit* note_;
  QLabel* summary_;
  QCheckBox* names_;
  QLabel* status_;
  FamilyButton* sendButton_;
};

}  // namespace vantrel
