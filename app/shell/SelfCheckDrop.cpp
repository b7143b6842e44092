#include "app/shell/SelfCheckDrop.h"

#include <QUrl>

namespace vantrel::selfcheck {

QMimeData& Drop::named() {
  // Made on first use, kept to the end of the process like a system pasteboard.
  static auto* holder = new QMimeData;
  return *holder;
}

Drop::Drop(const QString& path) : pasteboard_(named()) {
  pasteboard_.clear();
  pasteboard_.setUrls({QUrl::fromLocalFile(path)});
}

}  // namespace vantrel::selfcheck
