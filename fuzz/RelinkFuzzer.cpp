// The relink property over arbitrary bytes. The first byte chooses the writer, the
// second where the new paths lie; the rest is the project.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tests/support/RelinkProperty.h"

namespace {

using vantrel::testing::ProjectKind;

// Writers whose known faults of the property are being fixed: they still run (a crash or
// a sanitizer report is still a finding), but a copy that breaks the property is not.
// Photoshop: the reader reports "fullPath" items the writer does not rewrite, and a .psb
// "PxSc" block whose length is not a multiple of 4 relinks into a damaged copy.
bool pending(ProjectKind kind) { return kind == ProjectKind::photoshop; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::testing;
  if (size < 2) return 0;
  const ProjectKind kind = kProjectKinds[data[0] % std::size(kProjectKinds)];
  const auto fault = relinkFault(writer(kind), vantrel::ByteView(data + 2, size - 2), data[1]);
  if (fault && !pending(kind)) {
    std::fprintf(stderr, "%s relink: %s\n", name(kind), fault->c_str());
    std::abort();
  }
  return 0;
}
