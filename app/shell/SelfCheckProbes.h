#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/Collector.h"
#include "app/state/MoveCheck.h"
#include "app/state/OtherFolders.h"
#include "app/state/PanelState.h"
#include "app/state/Relinker.h"
#include "core/check/Others.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/cleanup/CleanUp.h"
#include "core/collect/Collect.h"
#include "core/online/Online.h"
#include "core/platform/Dates.h"

namespace vantrel {
class AppDelegate;
}

namespace vantrel::selfcheck {

// The self-check's small reads of the application's published state and of the disk.
// Each returns at once and changes nothing; the steps call them inside their checks and
// waits. GUI thread only, except collectStopping and the plain list helpers.

// ---- The panel and the Checker -----------------------------------------------------------

bool checkStarted(AppDelegate& app);
bool panelEmpty(AppDelegate& app);
// The report the panel shows when its check is done, else null.
SharedReport panelReport(AppDelegate& app);
// Whether the Checker counts exactly `count` old projects for `folder`; false without a count.
bool oldCountIs(AppDelegate& app, const std::string& folder, std::int64_t count);
bool oldCountGone(AppDelegate& app, const std::string& folder);

// ---- The controllers ---------------------------------------------------------------------

// The answer of a finished move check, else none.
std::optional<std::pair<Others::Lost, std::optional<Others::Known>>> moveDone(const MoveCheck& move);
// What a finished move check loses, when it also knew other folders; else none.
std::optional<Others::Lost> moveLost(const MoveCheck& move);
// No search runs and one has ended at some time.
bool othersSearched(const OtherFolders& folders);
// As othersSearched, and the index holds projects.
bool othersFound(const OtherFolders& folders);
// The notes of a finished collect, else none.
std::optional<std::vector<std::string>> collectDone(const Collector& collector);
bool relinkReady(const Relinker& relinker);
std::optional<Relink::Done> relinkDone(const Relinker& relinker);
// A renewal callback for relinkers the self-check makes itself: their relinks leave the
// application's recent reports alone.
void ignoreRenewal(Scan::Result result, Date date);

// ---- Plans -------------------------------------------------------------------------------

// Runs the plan's copy and cancels it as soon as a progress report names `file` (its file
// name or its whole path); true when the run then ended as cancelled, false when it
// finished or failed otherwise. Blocks for the length of the copy: call it off the GUI
// thread. The cancellation is the run's own, so it reaches nothing else.
bool collectStopping(const Collect& plan, const std::string& file);
// False for a plan without copies; otherwise whether every planned copy and project copy
// is there.
bool targetsExist(const Collect& plan);
std::vector<std::string> copyTargets(const std::vector<Collect::Copy>& copies);
std::vector<std::string> projectTargets(const std::vector<Collect::Project>& projects);
std::vector<std::string> awaySources(const std::vector<CleanUp::Item>& items);
std::vector<std::string> itemPaths(const std::vector<Online::Item>& items);
bool hasFillTest(const std::vector<Collect::Copy>& copies);

// ---- Reports and scans -------------------------------------------------------------------

// Each link's name followed by its project's file name, in order.
std::vector<std::string> linkNames(const std::vector<Scan::Found>& links);
// Every link belongs to a project named "Other.aep" (true for none).
bool allInOther(const std::vector<Scan::Found>& links);
// Every warned place (missing to locked) names as many files as it counts.
bool placeNamesComplete(const std::vector<Report::Place>& places);

// ---- The disk ----------------------------------------------------------------------------

// "Exists": something is there, a symbolic link at the end followed.
bool anyExists(const std::vector<std::string>& paths);
bool allExist(const std::vector<std::string>& paths);
bool allOnlineOnly(const std::vector<std::string>& paths);
// The names the folder lists, those beginning with "." left out; empty when it cannot be listed.
std::vector<std::string> visibleEntries(const std::string& folder);

// ---- Texts -------------------------------------------------------------------------------

// Plain, case-sensitive containment of at least one member; false for an empty set.
bool mentionsAny(const QSet<QString>& names, const QString& text);
// More than 3 characters: shorter names are too common to tell anything.
bool longEnough(const QString& name);
QStringList asStrings(const std::vector<std::string>& pieces);

// ---- Running programs --------------------------------------------------------------------

// The identifiers of the running programs, one entry per process: the program as its
// command line names it (under Wine, the Windows path of the .exe), or none for a process
// without one (kernel threads, processes of other users).
std::vector<std::optional<QString>> runningApps();
// Their identifiers, in order; programs without one are left out.
QStringList bundleIDs(const std::vector<std::optional<QString>>& apps);
// The running programs made by the design applications' makers: "adobe" in any case,
// "maxon" as written.
QSet<QString> designApps();
QSet<QString> designAppsAmong(const QStringList& ids);

}  // namespace vantrel::selfcheck
