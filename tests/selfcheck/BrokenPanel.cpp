// The application with one page broken on purpose, for the test that the self-check
// notices: the panel's cross (the "stop" button of a running check and the "clear" button
// of an answer) takes no clicks. Built for the tests only, never shipped.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "app/shell/Launch.h"

namespace {

class DeadCross : public QObject {
 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    const auto type = event->type();
    const bool click =
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if (click && (target->objectName() == QLatin1String("stop") || target->objectName() == QLatin1String("clear")))
      return true;
    return QObject::eventFilter(target, event);
  }
};

// Runs as each application object is made, before the program's event loop starts.
void breakTheCross() { QCoreApplication::instance()->installEventFilter(new DeadCross); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(breakTheCross)

int main(int argc, char** argv) { return vantrel::launch(argc, argv); }
