/*
 * Builds the helper's message boxes and carries the user's choice back to the layer. Each show
 * method fills a box from makeBox and hands it to present, which removes the box still open.
 * Nothing blocks while the user decides: the answer comes through the box's signals. A closed box
 * deletes itself, and shown_, a QPointer, then becomes null.
 */
#include "updater/Windows.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace vantrel::updater {
namespace {

QMessageBox* makeBox(const QString& name, QMessageBox::Icon icon, const QString& text, const QString& detail) {
  auto* box = new QMessageBox;
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(QStringLiteral("Software Update"));
  box->setIcon(icon);
  box->setText(text);
  box->setInformativeText(detail);
  // The notes and sentences come from the feed and the network: plain text, never markup
  // that would be drawn or followed.
  for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

Windows::Windows(QString application, QString installed)
    : application_(std::move(application)), installed_(std::move(installed)) {}

Windows::~Windows() {
  // The layer that waits for an answer may be gone already: a window closed now answers
  // nobody.
  if (shown_) {
    // Cuts the finished and destroyed handlers before the delete, which would otherwise answer
    // "later" through the destroyed signal.
    shown_->disconnect();
    delete shown_.data();
  }
}

void Windows::present(QMessageBox* box) {
  // Unlike the destructor, this leaves the signals connected, so replacing an unanswered update
  // window answers its caller with "later". Deleting null does nothing.
  delete shown_.data();
  shown_ = box;
  box->show();
  box->raise();
  box->activateWindow();
}

void Windows::showUpdateFound(const update::Item& item, std::function<void(Choice)> answer) {
  QString detail = application_ + QStringLiteral(" ") + QString::fromStdString(item.version) +
                   QStringLiteral(" is available. You have ") + installed_ + QStringLiteral(".");
  if (!item.notes.empty()) detail += QStringLiteral("\n\n") + QString::fromStdString(item.notes);
  QMessageBox* box = makeBox(QStringLiteral("updateFound"), QMessageBox::Information,
                             QStringLiteral("A new version is available"), detail);
  QPushButton* install = box->addButton(QStringLiteral("Install and Relaunch"), QMessageBox::AcceptRole);
  install->setObjectName(QStringLiteral("installAndRelaunch"));
  QPushButton* later = box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
  later->setObjectName(QStringLiteral("later"));
  box->setDefaultButton(install);
  // Escape and the window's close button count as "Later", so leaving the window cannot start an
  // install.
  box->setEscapeButton(later);
  // Answered once, however the window goes: a window closed without a choice is "Later".
  auto once = std::make_shared<std::function<void(Choice)>>(std::move(answer));
  QObject::connect(box, &QMessageBox::finished, box, [box, install, once] {
    if (!*once) return;
    // Emptied before the call, so the destroyed handler that shares this function finds nothing
    // left to call when the box is deleted.
    const auto give = std::exchange(*once, nullptr);
    give(box->clickedButton() == install ? Choice::installAndRelaunch : Choice::later);
  });
  // Covers a box deleted without finishing, as present does with an open one.
  QObject::connect(box, &QObject::destroyed, box, [once] {
    if (const auto give = std::exchange(*once, nullptr)) give(Choice::later);
  });
  present(box);
}

void Windows::showUpToDate(const std::string& version) {
  const QString detail =
      application_ + QStringLiteral(" ") + QString::fromStdString(version) + QStringLiteral(" is the newest version.");
  QMessageBox* box =
      makeBox(QStringLiteral("upToDate"), QMessageBox::Information, QStringLiteral("You're up to date."), detail);
  box->addButton(QMessageBox::Ok);
  present(box);
}

// No answer is connected here: closing the box only deletes it.
void Windows::showError(const std::string& sentence) {
  QMessageBox* box = makeBox(QStringLiteral("updateError"), QMessageBox::Warning,
                             QStringLiteral("The update did not work."), QString::fromStdString(sentence));
  box->addButton(QMessageBox::Ok);
  present(box);
}

}  // namespace vantrel::updater
