#define ZLIB_CONST
#include "core/formats/common/ZlibFlow.h"

#include <zlib.h>

#include <algorithm>

#include "core/formats/common/ByteFind.h"
#include "core/files/ReadError.h"

namespace vantrel {

namespace {
constexpr int kLevel = 6;
}  // namespace

Flow::Flow(Mode mode, const char* damaged)
    : mode_(mode), damaged_(damaged), z_(std::make_unique<z_stream_s>()), room_(new std::uint8_t[kRoom]) {
  const int result = packing() ? deflateInit(z_.get(), kLevel) : inflateInit(z_.get());
  if (result != Z_OK) fail();
  z_->next_out = room_.get();
  z_->avail_out = static_cast<uInt>(kRoom);
}

void Flow::fail() const { throw ReadError::because(ReadError::Code::damaged, damaged_); }

Flow::~Flow() {
  if (packing()) {
    deflateEnd(z_.get());
  } else {
    inflateEnd(z_.get());
  }
}

void Flow::input(ByteView bytes) {
  if (bytes.size() > kMostInput) fail();
  z_->next_in = bytes.data();
  z_->avail_in = static_cast<uInt>(bytes.size());
}

Flow::Step Flow::step(bool finish) {
  z_->next_out = room_.get();
  z_->avail_out = static_cast<uInt>(kRoom);
  const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
  const int result = packing() ? deflate(z_.get(), flush) : inflate(z_.get(), flush);
  if (result == Z_STREAM_END) return Step::ended;
  if (result != Z_OK && result != Z_BUF_ERROR) fail();
  return Step::more;
}

ByteView Flow::produced() const { return {room_.get(), kRoom - z_->avail_out}; }

Flow::Step Flow::feed(ByteView bytes, bool finish, const std::function<void(ByteView)>& take) {
  do {
    const ByteView piece = bytes.subspan(0, std::min(bytes.size(), kMostInput));
    bytes = bytes.subspan(piece.size());
    const bool last = finish && bytes.empty();
    input(piece);
    for (;;) {
      const Step result = step(last);
      take(produced());
      if (result == Step::ended) return result;
      if (!filled()) break;
    }
  } while (!bytes.empty());
  return Step::more;
}

void Flow::write(ByteView bytes, bool finish, Bytes& out) {
  feed(bytes, finish, [&](ByteView piece) { bytes::append(out, piece); });
}

}  // namespace vantrel
