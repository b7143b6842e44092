#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

class QAbstractButton;

namespace vantrel {

// The question asked at launch after `application` quit unexpectedly: "Report…" (the
// default) or "Not now". The caller shows it; `report` is the button that opens the
// problem-report window. GUI thread.
struct CrashPrompt {
  std::unique_ptr<QMessageBox> box;
  QAbstractButton* report = nullptr;
};
CrashPrompt crashPrompt(const QString& application);

}  // namespace vantrel
