#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/Cleaner.h"
#include "app/state/RelinkPage.h"
#include "core/cleanup/CleanUp.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The words, counts, enabled flags and list lines of the Clean Up page, as pure functions
// of what its controller publishes at one moment. No widgets: tested without a display.
namespace cleanPage {

// Everything the page draws from, taken from its controller at one moment (or made up for
// pictures).
struct Shown {
  Cleaner::State state = Cleaner::Looking{};
  std::shared_ptr<const CleanUp> plan{};
  CleanUp::Options options{};
  std::vector<CleanUp::Away> away{};  // newest first
  std::optional<Cleaner::Last> last{};
  std::optional<std::string> problem{};
  std::optional<std::string> note{};
  bool stale = false;
  std::string root{};
  std::int64_t unread = 0;
  Date read = kDistantPast;   // when the last read started
  Date now = vantrel::now();  // what "days ago" and the age of the read count to
};

// Takes what `c` publishes now.
Shown of(const Cleaner& c);

// Whether the page, coming on screen, reads the facts again: not while files move; when a
// refusal shows, or the last read started more than a minute ago.
bool readsAgain(const Shown& shown);

// The plan's items that are on, in order; none without a plan.
std::vector<CleanUp::Item> ready(const Shown& shown);

QString title(const Shown& shown);
QString detail(const Shown& shown);

// Where a put-away entry lies now, for its row: "Trash" for any trash, the folder relative
// to the checked folder `root` when inside it, else the folder's full path. Looks only at
// the paths: it runs while the page is drawn.
QString placeText(const CleanUp::Away& entry, const std::string& root);

// The choices block shows only with a plan that has items.
bool showsChoices(const Shown& shown);
// The title of the "Move them to" choice's second segment.
QString folderChoice(const CleanUp::Options& options);
// "Check the copies" shows "On": checks are forced with the Trash.
bool checksShown(const CleanUp::Options& options);

// Under the progress line: "0 of 1 project · Asking other folders once more".
QString progressText(const Cleaner::Moving& moving);
// done ÷ total, or done itself when total is below 2.
double progressFraction(const Cleaner::Moving& moving);

// The foot outside a run: the ready items' count and " · " with their size (both empty
// without ready items), and which buttons show.
struct Foot {
  QString count;
  QString size;
  bool putAllBack = false;         // two entries or more
  bool putAllBackEnabled = false;  // and ready
  bool otherFolders = false;       // a problem keeps the plan away
  std::optional<QString> main{};   // the main button's title, when it shows
  bool mainEnabled = false;
};
Foot foot(const Shown& shown);

// The list's groups: "Not moved", "Old projects", "Staying" and "Put away", each a head
// and its rows. Old projects' rows tick (`from`: the item); put-away rows have "Put back"
// (`from` and `to`: the entry).
std::vector<relinkPage::Line> lines(const Shown& shown);

}  // namespace cleanPage
}  // namespace vantrel
