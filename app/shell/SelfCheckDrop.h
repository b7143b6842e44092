#pragma once

#include <QMimeData>
#include <QString>

#include "app/shell/DraggingInfo.h"

namespace vantrel::selfcheck {

// A fake drag of one file or folder, which the self-check hands to the application
// delegate as a drag from the file manager would arrive. Its data lies on the in-process
// holder named "vantrel.test", which each new Drop empties and fills with its own path;
// GUI thread only.
class Drop : public DraggingInfo {
 public:
  explicit Drop(const QString& path);

  const QMimeData& draggingPasteboard() const override { return pasteboard_; }
  // Only copying: the application reads what is dropped and moves nothing.
  Qt::DropActions draggingSourceOperationMask() const override { return Qt::CopyAction; }

  // The holder "vantrel.test" of the process.
  static QMimeData& named();

 private:
  QMimeData& pasteboard_;
};

}  // namespace vantrel::selfcheck
