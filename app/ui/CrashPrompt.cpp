/*
 * Builds the question with its two buttons and hands it to the caller unshown, together with its
 * ownership.
 */
#include "app/ui/CrashPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace vantrel {

CrashPrompt crashPrompt(const QString& application) {
  CrashPrompt made{.box = std::make_unique<QMessageBox>()};
  QMessageBox& box = *made.box;
  box.setIcon(QMessageBox::Warning);
  box.setText(application + QStringLiteral(" quit unexpectedly last time."));
  box.setInformativeText(QStringLiteral("A short report helps fix it. Nothing is sent until Send is pressed."));
  QPushButton* report = box.addButton(QStringLiteral("Report…"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
  box.setDefaultButton(report);
  // The box owns the button, so this pointer is valid only while `box` lives.
  made.report = report;
  return made;
}

}  // namespace vantrel
