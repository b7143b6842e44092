/*
 * Puts questions to the user in Qt dialogs and sends paths to the desktop's file manager over the
 * session bus. Each file or folder dialog asks checked_ again for its starting folder, and a
 * cancelled file dialog comes back as nullopt. chooseItem for a file, saveFile and alert block in
 * exec() until the user answers, while reveal and revealAll do not wait.
 */
#include "app/shell/SystemDialogs.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/ui/Look.h"

namespace vantrel {
namespace {

// Brings the active window forward before a file dialog, which has no parent of its own; without
// an active window nothing happens.
void toFront() {
  if (QWidget* window = QApplication::activeWindow()) {
    window->raise();
    window->activateWindow();
  }
}

}  // namespace

QString dialogStart(const std::optional<std::string>& checked) {
  if (checked) {
    const QString folder = QString::fromStdString(*checked);
    // The checked path can be a file or be gone by now; both lead to the home folder.
    if (QFileInfo(folder).isDir()) return folder;
  }
  return QDir::homePath();
}

std::optional<std::string> SystemDialogs::chooseFolder(const std::string& prompt, const std::string& message) {
  // The namespace is spelled out because the member of the same name hides the free function.
  return vantrel::chooseFolder(QString::fromStdString(prompt), QString::fromStdString(message),
                               dialogStart(checked_()));
}

std::optional<std::string> SystemDialogs::chooseItem(const std::string& prompt, const std::string& message,
                                                     bool folder) {
  if (folder) return chooseFolder(prompt, message);
  toFront();
  QFileDialog dialog(nullptr, QString(), dialogStart(checked_()));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
  dialog.setWindowTitle(QString::fromStdString(message));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> SystemDialogs::saveFile(const std::string& name, const std::string& extension) {
  toFront();
  QFileDialog dialog(nullptr, QString(), dialogStart(checked_()));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString suffix = QString::fromStdString(extension);
  // For "csv" the filter reads CSV (*.csv), and the default suffix turns a typed "list" into
  // list.csv.
  dialog.setNameFilter(suffix.toUpper() + QStringLiteral(" (*.") + suffix + QLatin1Char(')'));
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile(QString::fromStdString(name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void SystemDialogs::alert(const std::string& message) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Vantrel"), QString::fromStdString(message));
  box.exec();
}

void SystemDialogs::reveal(const std::string& path) { revealAll({path}); }

void SystemDialogs::revealAll(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  QStringList urls;
  for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path)).toString();
  // Both arguments are needed to match the signature of ShowItems: the URLs and a startup id.
  call << urls << QString();
  // No answer is awaited: a missing file manager only means nothing is shown.
  bus.call(call, QDBus::NoBlock);
}

}  // namespace vantrel
