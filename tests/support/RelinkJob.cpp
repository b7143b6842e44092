/*
 * Gives relink tests a fixed machine and a short way to a plan. SetUp replaces global settings for
 * the home folder and mounts, so TearDown has to undo them, along with hooks a test may have set,
 * or they would leak into the next test. plan turns the job folder into a Relink.
 */
#include "tests/support/RelinkJob.h"

#include "core/check/Result.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Dataless.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel::testing {

void RelinkJob::SetUp() {
  root = disk.folder("Job");
  Folders::setHome(disk.folder("home/ann"));
  Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
}

void RelinkJob::TearDown() {
  Relink::setWriteHookForTesting({});
  ProjectFile::watchTemporariesForTesting({});
  SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::best);
  Dataless::clearMarks();
  Mounts::setTable(std::nullopt);
  Folders::setHome(std::nullopt);
}

Relink RelinkJob::plan(Relink::Output output) const { return plan(std::move(output), {{"/Old", root + "/Media"}}); }

Relink RelinkJob::plan(Relink::Output output, const std::vector<Relink::Rule>& rules) const {
  Relink::Options options;
  options.rules = rules;
  options.output = std::move(output);
  options.env = &env;
  // Scans the folder afresh on each call, so a plan reflects what the test has changed on disk
  // since the last one.
  return Relink(Scan(root).run(), options);
}

std::vector<std::string> linkPaths(const std::string& project) {
  std::vector<std::string> out;
  for (const auto& link : ProjectFile::links(project)) out.push_back(link.path);
  return out;
}

}  // namespace vantrel::testing
