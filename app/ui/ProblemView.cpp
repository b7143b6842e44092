/*
 * Builds the problem form and keeps three facts about it: whether its text was copied, how the
 * last send ended and whether one is running. Edits, clicks and the Checker's signals end in
 * refresh(), which rewrites the summary, the status line and the Send button. Copy and Send both
 * take text(), so the clipboard and the post carry the same words. send() hands them to the Sender
 * given at construction; reportSender() makes one that posts from a background job.
 */
#include "app/ui/ProblemView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/state/ProblemReport.h"
#include "app/ui/CopyTarget.h"
#include "app/ui/FamilyButton.h"
#include "app/ui/IconButton.h"
#include "app/ui/LabelText.h"
#include "app/ui/Look.h"
#include "app/ui/Palette.h"

namespace vantrel {
namespace {

namespace problemWords {
const QString head = QStringLiteral("Report a problem");
const QString close = QStringLiteral("Close");
const QString title = QStringLiteral("What went wrong?");
const QString prompt = QStringLiteral("What happened, and what was expected");
const QString sentWith = QStringLiteral("Sent with it");
const QString names = QStringLiteral("Include file and folder names");
const QString copy = QStringLiteral("Copy");
const QString send = QStringLiteral("Send");
const QString sending = QStringLiteral("Sending…");
}  // namespace problemWords

constexpr int kFormWidth = 380;

// The type serves as selector: a style sheet also reaches child widgets, and without a selector
// the border would be drawn round those too.
QString boxStyle(const QString& type) {
  return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: 3px; color: %4; }")
      .arg(type, Palette::panel.name(), Palette::edge.name(), Palette::text.name());
}

}  // namespace

ProblemView::ProblemView(Checker& app, Sender sender, DiagnosticFacts facts, QWidget* parent)
    : QWidget(parent), app_(app), sender_(std::move(sender)), facts_(std::move(facts)) {
  setObjectName(QStringLiteral("problemView"));
  setFixedWidth(kFormWidth);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Palette::ground);
  colours.setColor(QPalette::WindowText, Palette::text);
  setPalette(colours);
  setFont(systemFont(13));

  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(14, 14, 14, 14);
  rows->setSpacing(12);

  auto* head = new QHBoxLayout;
  head->addWidget(new LabelText(problemWords::head, Palette::muted, this));
  head->addStretch(1);
  auto* close = new IconButton(Symbol::xmark, problemWords::close, this);
  close->setObjectName(QStringLiteral("problemClose"));
  connect(close, &QAbstractButton::clicked, this, [this] { app_.setReporting(false); });
  head->addWidget(close);
  rows->addLayout(head);

  auto* title = new QLabel(problemWords::title, this);
  title->setFont(systemFont(15, Weight::medium));
  rows->addWidget(title);

  note_ = new QPlainTextEdit(this);
  note_->setObjectName(QStringLiteral("problemNote"));
  note_->setPlaceholderText(problemWords::prompt);
  note_->setStyleSheet(boxStyle(QStringLiteral("QPlainTextEdit")) + QStringLiteral(" QPlainTextEdit { padding: 4px; }"));
  const int line = QFontMetrics(note_->font()).lineSpacing();
  note_->setFixedHeight(3 * line + 22);
  // The handler ends in refresh(), which writes to widgets made further down, so nothing may
  // change the note's text before the constructor has built them. Dropping the old answer also
  // opens Send again after a successful send.
  connect(note_, &QPlainTextEdit::textChanged, this, [this] {
    sent_.reset();
    // A plain text document gives its height in lines, not pixels. Seven lines are held to 5,
    // which at a line spacing of 16 makes 5 * 16 + 22 = 102.
    const int lines = std::clamp(static_cast<int>(note_->document()->size().height()), 3, 5);
    note_->setFixedHeight(lines * QFontMetrics(note_->font()).lineSpacing() + 22);
    refresh();
  });
  rows->addWidget(note_);

  rows->addWidget(new LabelText(problemWords::sentWith, Palette::muted, this));
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("problemSummary"));
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary_->setWordWrap(true);  // long paths wrap inside the 380-point form
  summary_->setFont(monoAvailable() ? monoFont(11) : systemMonoFont(11));
  summary_->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 10px; background: %2; }")
                              .arg(Palette::text2.name(), Palette::panel.name()));
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(summary_);
  // The label follows the width of the scroll area, so its words wrap there; with the bar always
  // on, that width stays the same when the summary grows.
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(120);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setStyleSheet(boxStyle(QStringLiteral("QScrollArea")));
  rows->addWidget(scroll);

  names_ = new QCheckBox(problemWords::names, this);
  names_->setObjectName(QStringLiteral("problemNames"));
  names_->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(Palette::text2.name()));
  // The box changes the text itself, so neither the copy nor the answer of before applies to what
  // is shown now.
  connect(names_, &QCheckBox::toggled, this, [this] {
    copied_ = false;
    sent_.reset();
    refresh();
  });
  rows->addWidget(names_);

  auto* foot = new QHBoxLayout;
  status_ = new LabelText(QString(), Palette::muted, this);
  status_->setObjectName(QStringLiteral("problemStatus"));
  foot->addWidget(status_);
  foot->addStretch(1);
  auto* copyButton = new FamilyButton(problemWords::copy, FamilyButton::Kind::ghost, FamilyButton::Size::small, this);
  copyButton->setObjectName(QStringLiteral("problemCopy"));
  connect(copyButton, &QAbstractButton::clicked, this, &ProblemView::copy);
  foot->addWidget(copyButton);
  sendButton_ = new FamilyButton(problemWords::send, FamilyButton::Kind::gold, FamilyButton::Size::small, this);
  sendButton_->setObjectName(QStringLiteral("problemSend"));
  connect(sendButton_, &QAbstractButton::clicked, this, &ProblemView::send);
  foot->addWidget(sendButton_);
  rows->addLayout(foot);

  connect(&app_, &Checker::stateChanged, this, [this] { refresh(); });
  connect(&app_, &Checker::recentChanged, this, [this] { refresh(); });
  connect(&app_, &Checker::shownChanged, this, [this] { refresh(); });
  refresh();
}

QSize ProblemView::sizeHint() const { return {kFormWidth, QWidget::sizeHint().height()}; }

// A finished check's report comes first, then the shown one, then the first of the recent ones.
// The pointer is borrowed and may be null; callers pass it straight to diagnostic() and do not
// keep it.
const Report* ProblemView::chosen() const {
  if (const Report* done = app_.state().done()) return done;
  if (app_.shown()) return app_.shown().get();
  if (!app_.recent().empty()) return app_.recent().front().get();
  return nullptr;
}

// Builds the summary from the same arguments as refresh() rather than reading the label back.
QString ProblemView::text() const {
  const QString summary = QString::fromStdString(
      diagnostic(chosen(), names_->isChecked() ? Naming::withNames : Naming::countsOnly, facts_));
  const QString note = note_->toPlainText();
  if (note.trimmed().isEmpty()) return summary;
  return note + QStringLiteral("\n\n") + summary;
}

// An answer outranks a copy: statusText(false, true) gives the line for a failed send.
QString ProblemView::statusText(std::optional<bool> sent, bool copied) {
  if (sent) return *sent ? QStringLiteral("Sent. Thank you") : QStringLiteral("Not sent. Copy it instead");
  return copied ? QStringLiteral("Copied") : QStringLiteral("Nothing is sent until Send");
}

void ProblemView::refresh() {
  summary_->setText(QString::fromStdString(
      diagnostic(chosen(), names_->isChecked() ? Naming::withNames : Naming::countsOnly, facts_)));
  status_->setText(statusText(sent_, copied_));
  sendButton_->setText(sending_ ? problemWords::sending : problemWords::send);
  // An empty sent_ also differs from true, so Send is open before the first send and after a
  // failed one; after a success it stays shut until the note or the names box changes.
  sendButton_->setEnabled(!sending_ && sent_ != true);
}

void ProblemView::copy() {
  CopyTarget::put(text());
  copied_ = true;
  refresh();
}

void ProblemView::send() {
  if (sending_ || !sender_) return;
  // Set before the call, so that a Sender which answers at once still leaves it false.
  sending_ = true;
  refresh();
  // The form may be gone when the answer comes; the guarded pointer is then null and the answer is
  // dropped.
  sender_(text().toStdString(), [self = QPointer<ProblemView>(this)](bool sent) {
    if (!self) return;
    self->sending_ = false;
    self->sent_ = sent;
    self->refresh();
  });
}

// The returned function holds the Checker by reference and must not outlive it.
ProblemView::Sender ProblemView::reportSender(Checker& app) {
  return [&app](std::string message, std::function<void(bool)> done) {
    // Reading the settings and the crash reports and the post itself stay off the GUI thread.
    app.background().start(Priority::user, &app, [message = std::move(message), done](const Task& task) {
      const auto facts = ProblemReport::Facts::thisCopy();
      // The form has no address field, so the address goes out empty.
      const auto report = ProblemReport::payload(facts, message, "", ProblemReport::Crash::include);
      const bool sent = ProblemReport::send(facts, report) == ProblemReport::Outcome::sent;
      task.onMain([done, sent] { done(sent); });
    });
  };
}

}  // namespace vantrel
