// A format reader over arbitrary bytes: it returns links or refuses with its message;
// anything else (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>

#include "core/files/ReadError.h"
#include "tests/support/RelinkProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  try {
    testing::writer(testing::ProjectKind::VANTREL_FUZZ_KIND).links(ByteView(data, size));
  } catch (const ReadError&) {
  }
  return 0;
}
