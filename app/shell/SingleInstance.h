#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vantrel {

// One running Vantrel per user: a later launch hands its folders to the running one over
// a local socket and ends. Main thread only.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QObject* parent = nullptr);

  // The socket for an instance name: inside XDG_RUNTIME_DIR (private to the user) when
  // there is one, else Qt's own place for the bare name.
  static QString socketFor(const QString& name);

  // Hands `paths` (made absolute against this process's working folder) to the Vantrel
  // listening on `socket`: true once it has taken them, false when none answers.
  static bool forward(const QString& socket, const QStringList& paths);

  // Starts answering on `socket`, replacing a socket left behind by a Vantrel that ended
  // without removing it. False when it cannot listen.
  bool listen(const QString& socket);

 signals:
  // A later launch handed over these absolute paths (possibly none).
  void opened(const QStringList& paths);

 private:
  void take();

  QLocalServer server_;
};

}  // namespace vantrel
