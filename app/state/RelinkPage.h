#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/relink/Relink.h"

namespace vantrel {

// The words, counts, enabled flags and list lines of the Relink page, as pure functions of
// what the page shows at one moment. No widgets: tested without a display.
namespace relinkPage {

// The controller's state as the page reads it.
struct Looking {
  std::int64_t seen = 0;  // entries looked at so far
};
struct Writing {
  int done = 0;
  int total = 0;
  std::string name;  // file name of the project being written
};
struct Ready {};
using Phase = std::variant<Looking, Writing, Relink::Done, Ready>;

// Everything the page draws from, taken from its controller at one moment (or made up for
// pictures). The plan is shared, never copied: a large folder's plan is big.
struct Shown {
  Phase state = Looking{};
  std::shared_ptr<const Relink> plan{};
  Relink::Output output = Relink::Output::beside();
  std::map<std::string, bool> ticks{};
  std::optional<Relink::Suggestion> more{};
  std::optional<std::string> note{};
  bool stale = false;
  std::string name{};
  std::optional<QString> estimate{};
};

// Whether the plan writes the project: switched on, and with a fix or following a project
// that gets a copy (the plan's writes(), asked without copying its projects).
bool writes(const Relink::Project& project);
std::int64_t writeCount(const Relink* plan);

// Files of switched-off groups; with the lost ones, what is still to find.
std::int64_t offFiles(const Relink* plan);
std::int64_t unfound(const Relink* plan);

QString title(const Shown& shown);
QString subtitle(const Shown& shown);

// Under the progress line: "3 of 12 projects · Edit.prproj".
QString progressText(const Writing& writing);
// done ÷ total, or done itself when total is below 2.
double progressFraction(const Writing& writing);
// The foot's count: "12 projects" and, beside it, " · " and the estimate (empty without one).
// Both empty when there is nothing to write.
struct CountText {
  QString count;
  QString estimate;
};
CountText countText(const Shown& shown);
// Whether "Relink" may be pressed.
bool canRelink(const Shown& shown);
// Whether the result has a copy that was not made over its original ("Clean Up…").
bool offersCleanUp(const Relink::Done& done);

// The segments of a path at every "/" and every "\", empty ones dropped.
std::vector<std::string> splitPath(const std::string& path);
// "Old › Shots  →  me › Shots": both paths without the leading folders they share, but
// with at least the last segment of each side. The old side may be a PC path.
std::string moveText(const std::string& from, const std::string& to);

// The files not found, grouped under the shallowest folder of lost files that holds them;
// the folders with more files first, then by path (NFC scalar order).
struct LostFolder {
  std::string key;
  std::vector<const Relink::Fix*> fixes;  // into `lost`, in its order
};
std::vector<LostFolder> lostFolders(const std::vector<Relink::Fix>& lost);

// One line of the page's list: a section head, a row (name, detail, mark and a trailing
// part) or a file line under an expanded row.
struct Line {
  enum class Kind { head, row, file };
  // What a control of the line does; the page calls the controller accordingly.
  // (putBack: the Clean Up page's lines, drawn by the same delegate.)
  enum class Act { none, useIt, tick, forget, toggle, choose, chooseFolder, open, putBack };
  struct Control {
    Act act = Act::none;
    QString text{};        // a small ghost button's label; empty for a symbol button
    std::string symbol{};  // "xmark", "chevron.down", "chevron.right"
    QString help{};
  };

  Kind kind = Kind::row;
  QString objectName{};  // how tests and the page's look name it: "sectionHead", "groupRow", ...
  std::string id{};      // unique within the list: the head's title, a group's id, ...
  QString name{};
  QString detail{};
  QString help{};                   // the tooltip
  std::optional<bool> on{};         // a tick
  std::string icon{};               // a symbol in the lead, when there is no tick
  Act tap = Act::none;              // what a click on the main part does
  QString count{};                  // trailing count (a head's too); empty: none
  int countPad = 0;                 // points after the count
  QString endText{};                // a trailing text of a file line ("not there")
  std::vector<Control> controls{};  // trailing controls, left to right
  bool enabled = true;

  // What the acts take: a group's or project's id with its tick, a rule, a folder key,
  // a fix, a copy's path.
  std::string from{};
  std::string to{};
  std::optional<Relink::Fix> fix{};
};

// The sections of a plan (while the state is not `done`) or the result pane (in `done`),
// with the rows whose ids are in `open` expanded.
std::vector<Line> lines(const Shown& shown, const std::set<std::string>& open);

}  // namespace relinkPage
}  // namespace vantrel
