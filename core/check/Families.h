#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/Scan.h"

namespace vantrel {

// Files that travel together: the frames of an image sequence, the spanned files of one
// camera clip, the tiles of a UDIM texture set; and the folders a collect sorts media
// into by kind. Pure apart from the folder listing of sequenceMembers. Thread-safe.

// "Video", "Audio", "Projects and artwork" or "Images" (anything else, also no extension)
// for an extension, compared in lower case.
std::string typeFolder(std::string_view extension);

// The family key of a numbered file name: the base without its trailing number
// characters, "#." and the extension in lower case (shot_0042.exr and shot_7.EXR give
// shot_#.exr). Nothing for a base that does not end with a number character, for video
// and audio other than R3D (numbered clips are separate takes), and for After Effects,
// Premiere, Cinema 4D and Illustrator projects.
std::optional<std::string> sequenceKey(const std::string& name);

// The names of the entries of `file`'s folder that travel with it, in plain string
// order (the file itself among them when it is there); empty when it travels alone.
// A link name with a "<UDIM>" token (any case) takes the tiles: visible entries with the
// link name's texts before and after the token (case-sensitive) and exactly four number
// characters between. Otherwise, unless the link is a single still, the visible entries
// of the file's sequence key: for R3D clips always, for other files only when Premiere
// or Cinema 4D links them (other applications read just the linked frame). A folder that
// cannot be listed gives nothing.
std::vector<std::string> sequenceMembers(const std::string& file, const Scan::Found& found);

}  // namespace vantrel
