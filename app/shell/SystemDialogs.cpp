#include "app/shell/SystemDialogs.h"

#include <QFileDialog>

namespace vantrel {

std::optional<std::string> SystemDialogs::chooseFolder(const std::string& prompt, const std::string& message) {
  QFileDialog dialog(nullptr, QString::fromStdString(message.empty() ? prompt : message));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace vantrel
