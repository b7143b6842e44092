#pragma once

// The screenshot mode: `argv` holds "--shots" followed by an output folder, a fonts
// folder and a scan file (the JSON of one check's result). Renders the panel in its three
// states, the report window, the Collect, Relink, Clean Up, Check a move, History, Settings
// and Other folders pages and the menu-bar glyph into PNG files there and returns the
// exit status: 2 with
// a line on standard output for missing arguments or an unusable scan, else 0, also when
// a file could not be written. Makes the application object itself, so it runs before
// any other exists, and draws offscreen whatever display there is.
namespace vantrel {

int runShots(int argc, char** argv);

}  // namespace vantrel
