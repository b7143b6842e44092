/*
 * Sends copied text to the system clipboard or, once holdInProcess() was called, to one holder for
 * the whole process; nothing here switches back.
 */
#include "app/ui/CopyTarget.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vantrel::CopyTarget {
namespace {

struct Holder {
  bool inProcess = false;
  std::optional<QString> text;
};
Holder& holder() {
  static Holder value;
  return value;
}

}  // namespace

void holdInProcess() { holder().inProcess = true; }

void put(const QString& text) {
  if (holder().inProcess) {
    holder().text = text;
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

// Empty until the first put() after the switch.
std::optional<QString> held() { return holder().inProcess ? holder().text : std::nullopt; }

}  // namespace vantrel::CopyTarget
