#pragma once

#include <QFont>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "app/state/Wording.h"

class QPainter;

// The type, the count phrase, the folder chooser and the menu-bar icon that every page
// shares. Sizes are in points, which are Qt's logical pixels here; fractional sizes stay
// fractional. GUI thread only.
namespace vantrel {

enum class Weight { regular, medium, semibold, bold };

// The system's proportional font at a size in points.
QFont systemFont(double points, Weight weight = Weight::regular);
// The system's monospaced font at a size in points.
QFont systemMonoFont(double points, Weight weight = Weight::regular);

// Registers every file of `folder` as an application font (errors ignored; a folder that
// cannot be listed registers nothing). The number of fonts that took.
int registerFonts(const QString& folder);
// Whether IBM Plex Mono can be made; decided once, on first use.
bool monoAvailable();
// IBM Plex Mono at a fixed size, regular or medium; else the system's monospaced font at
// the same size and weight.
QFont monoFont(double points, Weight weight = Weight::regular);

// Whether changes animate; the screenshot mode turns motion off so a render shows the
// final values.
enum class Motion { on, off };
void setMotion(Motion motion);
Motion motion();

// countPhrase lives with the report wording (app/state/Wording.h), which the export shares.

// The style sheet of the application's menus (the gear's, Export's): the panel's dark
// colours instead of the platform's light ones.
QString menuStyle();

// Asks for one folder in a modal dialog that cannot choose files, with `prompt` on its
// default button, opening in `start`; nothing when the user cancels.
std::optional<std::string> chooseFolder(const QString& prompt, const QString& message, const QString& start);

// Draws the 18 × 18-point menu-bar icon in black into `painter` (whose origin is the
// icon's top left): two chain links over a line, the line showing `progress` (0 to 1)
// over a faint track while a check runs. Callers colour it by compositing.
bool drawStatusIcon(QPainter& painter, std::optional<double> progress = std::nullopt);

}  // namespace vantrel
