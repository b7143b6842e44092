#pragma once

#include <functional>

#include "app/ui/FamilyButton.h"

class QBoxLayout;
class QLabel;
class QLayout;
class QString;
class QVBoxLayout;
class QWidget;

namespace vantrel {

class OneLine;
class ProgressLine;

}  // namespace vantrel

namespace vantrel::pageParts {

// What the operation pages share when they build their parts anew at every change of
// their controller. GUI thread only.

// Takes every item out of `layout` (nested layouts too); the widgets are hidden and
// deleted once the event loop is back, since a button may be in the middle of its own
// click.
void emptyOut(QLayout* layout);
// Draws a disabled part faded, as disabled controls are.
void fadeOut(QWidget* widget);
// Gives `page` the window's look (ground, font, text colour), which it keeps also when it
// is drawn alone, as for pictures.
void lookLikeAPage(QWidget* page);
// A column's text at the end of a row or a heading: `width` wide, aligned right.
QLabel* endText(const QString& text, int width, const QString& name);
// A button of a page's foot, added to `line`; a click runs `action` when there is one.
FamilyButton* footButton(QBoxLayout* line, const QString& text, FamilyButton::Kind kind, const QString& name,
                         std::function<void()> action);
// While work runs, the foot's progress line named `name` with `text` under it, added to
// `line` taking the room the buttons leave.
struct Progress {
  ProgressLine* line;
  OneLine* words;
};
Progress addProgress(QBoxLayout* line, double fraction, const QString& text, const QString& name);
// A vertical stack without margins or spacing, for the caller to place.
QVBoxLayout* stack();
// Such a stack as the layout of `on`.
QVBoxLayout* stackIn(QWidget* on);

}  // namespace vantrel::pageParts
