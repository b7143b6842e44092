#pragma once

#include <vector>

#include "core/platform/Bytes.h"

// Small projects of every kind, made by the builders, with links in each place their
// format keeps them: the starting points of the relink property's mutations and the
// seed corpora of the fuzzers.
namespace vantrel::testing {

enum class ProjectKind { premiere, afterEffects, photoshop, cinema4d, illustrator };

inline constexpr ProjectKind kProjectKinds[] = {ProjectKind::premiere, ProjectKind::afterEffects,
                                                ProjectKind::photoshop, ProjectKind::cinema4d,
                                                ProjectKind::illustrator};

const char* name(ProjectKind kind);

// A few projects of `kind`, each readable by its reader and with at least one link.
std::vector<Bytes> projectSamples(ProjectKind kind);

}  // namespace vantrel::testing
