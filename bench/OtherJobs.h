#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/CheckFolder.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel::bench {

// The other folders of the move and other-folders benchmarks, beside the checked folder
// "Job" of a CheckFolder: "Other/Job 0" … "Other/Job 39", 100 Premiere projects with 100
// links each (4,000 projects); the projects of the first 4 folders use Job's footage with
// 10 of their links, the rest only media of their own in "Other/Media". Always the same
// projects (a fixed seed).
struct OtherJobs {
  static constexpr int kFolders = 40;
  static constexpr int kPerFolder = 100;
  static constexpr int kLinks = 100;
  static constexpr int kUsingJob = 4;  // folders whose projects use Job's footage...
  static constexpr int kIntoJob = 10;  // ...with this many of their links
  static constexpr int kOwnMedia = 500;
  static constexpr int kProjects = kFolders * kPerFolder;

  // Writes them into `job`'s disk; returns the folder that holds them ("Other").
  static std::string make(testing::CheckFolder& job) {
    auto& disk = job.disk;
    std::vector<std::string> own;
    for (int m = 0; m < kOwnMedia; ++m) own.push_back(disk.file("Other/Media/take " + std::to_string(m) + ".mov"));
    const auto& media = job.media;
    std::uint64_t seed = 7;
    const auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL, seed >> 33; };
    for (int f = 0; f < kFolders; ++f) {
      for (int p = 0; p < kPerFolder; ++p) {
        testing::PremiereBuilder project;
        for (int l = 0; l < kLinks; ++l) {
          project.clip(f < kUsingJob && l < kIntoJob ? media[next() % media.size()] : own[next() % own.size()]);
        }
        const Bytes bytes = project.gzip();
        disk.file("Other/Job " + std::to_string(f) + "/Edit " + std::to_string(p) + ".prproj",
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      }
    }
    return disk / "Other";
  }
};

}  // namespace vantrel::bench
