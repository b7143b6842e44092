/*
 * Collects a description, an optional email and a crash tick, shows on request what would be sent,
 * and hands the result to a sender. present() prepares the form for each showing, and payload()
 * builds the JSON for both the preview and the sending. sendNow() passes that JSON to sender_,
 * whose answer comes back through finished(). The sender is given from outside; poolSender()
 * supplies one that works on a pool thread and returns its answer to the application's thread.
 */
#include "app/ui/ProblemReportWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel {
namespace {

namespace windowWords {
const QString title = QStringLiteral("Report a problem with ");
const QString prompt = QStringLiteral("What happened, and what was going on right before?");
const QString email = QStringLiteral("Email, only if a reply is wanted (optional)");
const QString crash = QStringLiteral("Include a summary of the last crash");
// The seven days are only words here: present() shows this text whenever the facts bring no crash,
// so it has to agree with the span those facts cover.
const QString noCrash = QStringLiteral("Include a summary of the last crash (none in the last 7 days)");
const QString show = QStringLiteral("Show what's sent");
const QString cancel = QStringLiteral("Cancel");
const QString send = QStringLiteral("Send");
// A promise to the user about what payload() puts together; a field added there needs its words
// here.
const QString sends = QStringLiteral(
    "Sends this text, the email if given, the crash summary if ticked, and the app's name, version, build and "
    "bundle id, whether it's a test copy, the system version and the chip type. Never files, account names or the "
    "computer's name.");
const QString empty = QStringLiteral("Add a line about what happened first.");
const QString sending = QStringLiteral("Sending…");
const QString failed = QStringLiteral("Couldn't send (no connection?). The text is kept; try again later.");
const QString sent = QStringLiteral("Sent. Thank you.");
const QString everything = QStringLiteral("This is everything that will be sent");
}  // namespace windowWords

constexpr int kHideAfterSentMs = 1200;

}  // namespace

// Only stores the two functions; the facts are first asked for in present(). Child widgets get the
// window as parent and are deleted with it.
ProblemReportWindow::ProblemReportWindow(std::function<ProblemReport::Facts()> facts, Sender sender, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      facts_(std::move(facts)),
      sender_(std::move(sender)) {
  setObjectName(QStringLiteral("problemReportWindow"));
  const auto name = ProblemReport::info(ProblemReport::kName);
  setWindowTitle(windowWords::title + QString::fromStdString(name.value_or("Vantrel")));
  // 460 points wide; at least 340 high, more where this desktop's fonts need it.
  setFixedWidth(460);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("reportText"));
  text_->setFixedHeight(120);
  email_ = new QLineEdit(this);
  email_->setObjectName(QStringLiteral("reportEmail"));
  email_->setPlaceholderText(windowWords::email);
  crash_ = new QCheckBox(windowWords::crash, this);
  crash_->setObjectName(QStringLiteral("reportCrash"));
  auto* note = new QLabel(windowWords::sends, this);
  note->setWordWrap(true);
  QFont small = note->font();
  // Scales the desktop's own font instead of fixing a size: 13 points become 11, and a larger
  // system font gives a proportionally larger note.
  small.setPointSizeF(small.pointSizeF() * 11 / 13);
  note->setFont(small);
  note->setForegroundRole(QPalette::PlaceholderText);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("reportStatus"));
  status_->setForegroundRole(QPalette::PlaceholderText);

  auto* show = new QPushButton(windowWords::show, this);
  show->setObjectName(QStringLiteral("reportShow"));
  show->setAutoDefault(false);
  connect(show, &QPushButton::clicked, this, &ProblemReportWindow::showPayload);
  auto* cancel = new QPushButton(windowWords::cancel, this);
  cancel->setObjectName(QStringLiteral("reportCancel"));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
  // A plain QWidget doesn't close on Escape the way a QDialog does, so the key is bound here.
  new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::hide);
  sendButton_ = new QPushButton(windowWords::send, this);
  sendButton_->setObjectName(QStringLiteral("reportSend"));
  sendButton_->setDefault(true);
  connect(sendButton_, &QPushButton::clicked, this, &ProblemReportWindow::sendNow);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(18, 16, 18, 16);
  stack->setSpacing(10);
  stack->addWidget(new QLabel(windowWords::prompt, this));
  stack->addWidget(text_);
  stack->addWidget(email_);
  stack->addWidget(crash_);
  stack->addWidget(note);
  stack->addWidget(status_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(show);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(sendButton_);
  stack->addLayout(buttons);
  // Has to come after the layout is filled, because sizeHint() measures it. A hint of 300 gives
  // 340, a hint of 390 stays 390.
  setFixedHeight(std::max(340, sizeHint().height()));
}

// Asks for the facts again at each showing, as a crash may have become too old or a new one may
// have come. Without one the tick is removed as well as disabled, so payload() can't ask for a
// summary that doesn't exist. `crash` can only set the tick; false leaves the user's earlier
// choice, and text already typed stays.
void ProblemReportWindow::present(bool crash) {
  const auto facts = facts_();
  // The crash fact is itself a function and may be unset, so it is tested before it is called.
  const bool recent = facts.crash && facts.crash().has_value();
  if (!recent) {
    crash_->setChecked(false);
    crash_->setEnabled(false);
    crash_->setText(windowWords::noCrash);
  } else {
    crash_->setEnabled(true);
    crash_->setText(windowWords::crash);
    if (crash) crash_->setChecked(true);
  }
  status_->clear();
  sendButton_->setEnabled(true);
  show();
  raise();
  activateWindow();
  text_->setFocus();
}

// Reads the form as it is at this moment. Preview and sending both come through here, so a change
// to the contents reaches both.
nlohmann::json ProblemReportWindow::payload() const {
  return ProblemReport::payload(facts_(), text_->toPlainText().toStdString(), email_->text().toStdString(),
                                crash_->isChecked() ? ProblemReport::Crash::include : ProblemReport::Crash::leaveOut);
}

// open() returns at once, so the sheet deletes itself on closing. While it is up, window modality
// blocks the form below, and the text shown can't fall behind what the user types.
void ProblemReportWindow::showPayload() {
  auto* sheet = new QDialog(this);
  sheet->setObjectName(QStringLiteral("payloadSheet"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  auto* rows = new QVBoxLayout(sheet);
  rows->addWidget(new QLabel(windowWords::everything, sheet));
  auto* json = new QPlainTextEdit(QString::fromStdString(ProblemReport::pretty(payload())), sheet);
  json->setObjectName(QStringLiteral("payloadText"));
  json->setReadOnly(true);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(11);
  json->setFont(mono);
  json->setFixedSize(420, 240);
  rows->addWidget(json);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, sheet);
  connect(ok, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
  rows->addWidget(ok);
  sheet->open();
}

void ProblemReportWindow::sendNow() {
  // Spaces and line breaks alone don't count as text, but a ticked crash summary is enough without
  // any.
  if (text_->toPlainText().trimmed().isEmpty() && !crash_->isChecked()) {
    status_->setText(windowWords::empty);
    return;
  }
  // Set before the sender is called, because a sender may answer at once: finished(false) would
  // enable the button, and disabling it afterwards would leave it stuck.
  sendButton_->setEnabled(false);
  status_->setText(windowWords::sending);
  // The answer may come after the window is destroyed; the QPointer is then null and the answer is
  // dropped.
  sender_(payload(), [self = QPointer<ProblemReportWindow>(this)](bool sent) {
    if (self) self->finished(sent);
  });
}

// A failure keeps the form and enables Send for another try. After a success the text is cleared,
// while Send stays disabled until present() enables it again.
void ProblemReportWindow::finished(bool sent) {
  if (!sent) {
    status_->setText(windowWords::failed);
    sendButton_->setEnabled(true);
    return;
  }
  status_->setText(windowWords::sent);
  text_->clear();
  QTimer::singleShot(kHideAfterSentMs, this, &QWidget::hide);
}

ProblemReportWindow::Sender ProblemReportWindow::poolSender() {
  // Only Outcome::sent counts as success; every other outcome reaches the window as the same
  // false. `done` is queued to the application object's thread because it touches widgets, and
  // there the window can't be destroyed between the guard's test and the call.
  return [](nlohmann::json report, std::function<void(bool)> done) {
    QThreadPool::globalInstance()->start([report = std::move(report), done = std::move(done)] {
      const bool sent = ProblemReport::send(ProblemReport::Facts::thisCopy(), report) == ProblemReport::Outcome::sent;
      // The window's own guard (in `done`) drops the answer when the window is gone.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [done, sent] { done(sent); }, Qt::QueuedConnection);
    });
  };
}

}  // namespace vantrel
