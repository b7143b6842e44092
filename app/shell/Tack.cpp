#include "app/shell/Tack.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <QCoreApplication>

#include "app/ui/ProblemReportWindow.h"
#include "app/state/ProblemReport.h"

namespace vantrel {

Tack& Tack::shared() {
  static Tack tack;
  return tack;
}

void Tack::reportFromCommandLine(const QStringList& arguments) {
  const auto at = arguments.indexOf("--tack-report");
  if (at < 0) return;
  const std::string message = at + 1 < arguments.size() ? arguments[at + 1].toStdString() : std::string();
  const auto facts = ProblemReport::Facts::thisCopy();
  const auto report = ProblemReport::payload(facts, message, "", ProblemReport::Crash::include);
  std::cout << ProblemReport::pretty(report) << '\n' << std::flush;
  if (!arguments.contains("--send")) std::exit(0);
  const auto outcome = ProblemReport::send(facts, report);
  if (outcome == ProblemReport::Outcome::sent) {
    std::cout << "sent\n" << std::flush;
    std::exit(0);
  }
  std::cout << "not sent\n" << std::flush;
  std::cerr << ProblemReport::sentence(outcome) << '\n';
  std::exit(1);
}

ProblemReportWindow* Tack::reportWindow() const { return reportWindow_.data(); }

void Tack::openReportWindow(bool crash) {
  if (!reportWindow_) {
    reportWindow_ = new ProblemReportWindow(ProblemReport::Facts::thisCopy, ProblemReportWindow::poolSender());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     [] { delete Tack::shared().reportWindow_.data(); });
  }
  reportWindow_->present(crash);
}

}  // namespace vantrel
