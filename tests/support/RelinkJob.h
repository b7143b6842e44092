#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/Env.h"
#include "core/relink/Relink.h"
#include "tests/support/FolderBuilder.h"

namespace vantrel::testing {

// A checked folder "Job" for relink runs, with the home folder and the mount table of the
// machine pinned so that a check of it gives the same standings everywhere. Puts every
// seam the relink write uses back when a test ends.
class RelinkJob : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Checks Job and plans its relink with the rule "/Old" → Job/Media (unless given
  // others) and the output.
  Relink plan(Relink::Output output = Relink::Output::beside()) const;
  Relink plan(Relink::Output output, const std::vector<Relink::Rule>& rules) const;

  // "Job/" + relative
  std::string job(std::string_view relative) const { return disk / ("Job/" + std::string(relative)); }

  FolderBuilder disk;
  std::string root;
  Env env;  // the plans' environment, changed between runs
};

// The stored paths of the project's links, in its order.
std::vector<std::string> linkPaths(const std::string& project);

}  // namespace vantrel::testing
