#include "app/shell/SystemDialogs.h"

#include "app/ui/Look.h"

namespace vantrel {

std::optional<std::string> SystemDialogs::chooseFolder(const std::string& prompt, const std::string& message) {
  return vantrel::chooseFolder(QString::fromStdString(prompt), QString::fromStdString(message));
}

}  // namespace vantrel
