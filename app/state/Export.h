#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <string>

#include "app/state/Dialogs.h"
#include "core/check/Report.h"

namespace vantrel {

// The three forms a report is saved in: a page to share with people, a spreadsheet with
// one row per linked file and project, and data for other tools. Every text in them comes
// from the report and its wording, so a file says word for word what the window shows.
enum class Export { html, csv, json };

namespace exports {

inline constexpr std::array<Export, 3> all = {Export::html, Export::csv, Export::json};

// The file extension: "html", "csv", "json".
QString extension(Export format);
// "A page to share…", "A spreadsheet…", "Data for other tools…".
QString menuItem(Export format);

// The bytes of the file. Pure; any thread. Throws the JSON encoder's error for texts that
// are not UTF-8 (the only thing that can fail).
QByteArray data(Export format, const Report& report);
// The HTML page as text.
QString html(const Report& report);

// "Vantrel, <name with / as ->, <UTC date>.<extension>".
QString proposedName(Export format, const Report& report);

// Asks where to save (nothing happens when the user cancels), writes the file atomically,
// shows an alert when that fails and otherwise reveals the new file. Main thread only.
void save(Export format, const Report& report, Dialogs& dialogs);

}  // namespace exports
}  // namespace vantrel
