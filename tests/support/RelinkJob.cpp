#include "tests/support/RelinkJob.h"

#include "core/check/Result.h"
#include "core/files/VerifiedCopy.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Dataless.h"
#include "core/platform/FileCopy.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Xattr.h"

namespace vantrel::testing {

void RelinkJob::SetUp() {
  root = disk.folder("Job");
  Folders::setHome(disk.folder("home/ann"));
  Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
}

void RelinkJob::TearDown() {
  Relink::setWriteHookForTesting({});
  setCopyHookForTesting({});
  FileCopy::replaceCloneForTesting({});
  ProjectFile::watchTemporariesForTesting({});
  SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::best);
  Xattr::setNoneBelowForTesting(std::nullopt);
  Dataless::clearMarks();
  Mounts::setTable(std::nullopt);
  Folders::setHome(std::nullopt);
}

Relink RelinkJob::plan(Relink::Output output) const { return plan(std::move(output), {{"/Old", root + "/Media"}}); }

Relink RelinkJob::plan(Relink::Output output, const std::vector<Relink::Rule>& rules) const {
  Relink::Options options;
  options.rules = rules;
  options.output = std::move(output);
  return Relink(Scan(root).run(), options);
}

std::vector<std::string> linkPaths(const std::string& project) {
  std::vector<std::string> out;
  for (const auto& link : ProjectFile::links(project)) out.push_back(link.path);
  return out;
}

}  // namespace vantrel::testing
