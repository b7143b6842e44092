#pragma once

#include <QColor>

// The application's one dark palette: opaque sRGB colours whose components are whole
// numbers out of 255. Every page draws with these and no others.
namespace vantrel::Palette {

inline const QColor ground{25, 24, 22};    // the panel's background; the label of an enabled gold button
inline const QColor panel{33, 31, 28};     // the page foot; the panel's drop target
inline const QColor panel2{41, 38, 34};    // the folder tile of a recent row
inline const QColor line{46, 43, 39};      // rules between lines; the border of a disabled button
inline const QColor edge{63, 59, 53};      // the border of a ghost button; the progress track
inline const QColor faint{119, 113, 106};  // symbols; the outline of a tick box
inline const QColor text{236, 232, 224};   // ordinary text; the progress fill; the check mark
inline const QColor text2{172, 166, 156};  // secondary text
inline const QColor muted{149, 143, 133};  // quiet text; the label of a disabled button
inline const QColor gold{176, 141, 87};    // the fill and border of an enabled gold button
inline const QColor brown{138, 106, 82};

}  // namespace vantrel::Palette
