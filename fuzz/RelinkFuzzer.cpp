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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::testing;
  if (size < 2) return 0;
  const ProjectKind kind = kProjectKinds[data[0] % std::size(kProjectKinds)];
  const auto fault = relinkFault(writer(kind), vantrel::ByteView(data + 2, size - 2), data[1]);
  if (fault) {
    std::fprintf(stderr, "%s relink: %s\n", name(kind), fault->c_str());
    std::abort();
  }
  return 0;
}
