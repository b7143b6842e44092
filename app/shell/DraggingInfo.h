#pragma once

#include <QMimeData>
#include <Qt>

namespace vantrel {

// One drag as its target sees it: the data it carries and what its source lets the target
// do with it. The application delegate answers drags through this, whoever makes them.
class DraggingInfo {
 public:
  virtual ~DraggingInfo() = default;
  virtual const QMimeData& draggingPasteboard() const = 0;
  virtual Qt::DropActions draggingSourceOperationMask() const = 0;
};

}  // namespace vantrel
