/*
 * Fills a temporary folder with small clip files and gzipped Premiere projects that link them, as
 * many as the shape asks for. The clips come first; then each project draws its links and filler
 * from one generator shared by all projects, so the order of the draws decides what the folder
 * holds.
 */
#include "tests/support/CheckFolder.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/PremiereBuilder.h"

namespace vantrel::testing {

// With 20 clips per reel, clip 45 gives "Footage/Reel 02/clip 0045.mov".
std::string CheckFolder::clipPath(int clip, const Shape& shape, bool gone) {
  char text[64];
  std::snprintf(text, sizeof text, "Footage/Reel %02d/%s %04d.mov", clip / shape.clipsPerReel, gone ? "gone" : "clip",
                clip);
  return text;
}

std::unique_ptr<CheckFolder> CheckFolder::make(const Shape& shape) {
  auto out = std::make_unique<CheckFolder>();
  out->root = out->disk.folder("Job");
  // Must be above 0 if the projects have links, because each link takes a remainder by it.
  const int clips = shape.reels * shape.clipsPerReel;
  for (int clip = 0; clip < clips; ++clip) {
    out->media.push_back(out->disk.file("Job/" + clipPath(clip, shape), "sixteen bytes..."));
  }
  // Must not be 0, since xorshift would then return 0 forever.
  std::uint64_t seed = 88172645463325252u;
  const auto next = [&seed] {  // xorshift: the same folder on every run
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int project = 0; project < shape.projects; ++project) {
    PremiereBuilder premiere;
    for (int i = 0; i < shape.links; ++i) {
      const int clip = static_cast<int>(next() % static_cast<std::uint64_t>(clips));
      // Drawn even for a link that turns out missing; skipping it there would shift each later
      // number.
      const bool moved = next() % 2 == 0;
      // Drawn only when asked for, so that a folder without missing files stays the same.
      if (shape.missingPercent > 0 && static_cast<int>(next() % 100) < shape.missingPercent) {
        // No file is made under a "gone" name, so neither the absolute nor the relative path leads
        // to one.
        premiere.clip("/Volumes/Old Drive/" + clipPath(clip, shape, true), "../" + clipPath(clip, shape, true));
        continue;
      }
      // A moved link has an outdated absolute path, but its relative path still reaches the clip.
      const std::string path = (moved ? "/Users/editor/Old Job/" : out->root + "/") + clipPath(clip, shape);
      premiere.clip(path, "../" + clipPath(clip, shape));  // up 2, tail 3 from Projects/
    }
    std::string filler;
    // Adds whole entries, so the filler may end somewhat above the size asked for; 0 adds none.
    while (filler.size() < static_cast<std::size_t>(shape.fillerKiB) * 1024) {
      filler += "\t<VideoComponentParam ObjectID=\"" + std::to_string(next() % 1'000'000) +
                "\" Version=\"10\">\n\t\t<Keyframes>" + std::to_string(next() % 914'457'600'000'000) + "," +
                std::to_string(next() % 100'000) + ";" + std::to_string(next() % 914'457'600'000'000) + "," +
                std::to_string(next() % 100'000) + "</Keyframes>\n\t</VideoComponentParam>\n";
    }
    if (!filler.empty()) premiere.raw(std::move(filler));
    char name[64];
    std::snprintf(name, sizeof name, "Job/Projects/cut %04d.prproj", project);
    const Bytes bytes = premiere.gzip();
    out->projects.push_back(out->disk.file(name, std::string(bytes.begin(), bytes.end())));
  }
  return out;
}

}  // namespace vantrel::testing
