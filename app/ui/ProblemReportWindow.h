#pragma once

#include <QWidget>
#include <functional>

#include "app/state/ProblemReport.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vantrel {

// The window in which the user writes a problem report after a crash: the text, an
// optional e-mail address, the crash-summary box, "Show what's sent" and Send. Made once
// and kept by its owner; closing hides it and keeps what was written until a send
// succeeds. Main thread only.
class ProblemReportWindow : public QWidget {
  Q_OBJECT

 public:
  // Posts a report; `done` gets the answer on the main thread.
  using Sender = std::function<void(nlohmann::json report, std::function<void(bool sent)> done)>;

  // `facts` is asked afresh at each showing and each report (the crash summary may change).
  ProblemReportWindow(std::function<ProblemReport::Facts()> facts, Sender sender, QWidget* parent = nullptr);

  // Prepares the crash box (ticked when `crash` and a recent crash exists) and the status
  // line, and brings the window to the front.
  void present(bool crash);
  // The report Send would send now.
  nlohmann::json payload() const;
  void showPayload();
  void sendNow();
  void finished(bool sent);
  // Posts on the global thread pool; the answer comes back to the main thread.
  static Sender poolSender();

 private:
  std::function<ProblemReport::Facts()> facts_;
  Sender sender_;
  QPlainTextEdit* text_;
  QLineEdit* email_;
  QCheckBox* crash_;
  QLabel* status_;
  QPushButton* sendButton_;
};

}  // namespace vantrel
