#define ZLIB_CONST
#include "core/formats/common/ZlibFlow.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"

namespace vantrel {

namespace {
constexpr int kLevel = 6;
constexpr int kWindowBits = 15;
constexpr int kGzipBits = 16;    // added to the window bits: a gzip member
constexpr int kDetectBits = 32;  // added to the window bits: a gzip or a zlib header
constexpr int kMemoryLevel = 8;
}  // namespace

Flow::Flow(Mode mode, const char* damaged, Wrapper wrapper, const char* cannotStart)
    : mode_(mode), damaged_(damaged), z_(std::make_unique<z_stream_s>()) {
  const bool gzip = wrapper == Wrapper::gzip;
  const int result = packing() ? deflateInit2(z_.get(), kLevel, Z_DEFLATED, kWindowBits + (gzip ? kGzipBits : 0),
                                              kMemoryLevel, Z_DEFAULT_STRATEGY)
                               : inflateInit2(z_.get(), kWindowBits + (gzip ? kDetectBits : 0));
  if (result != Z_OK) throw ReadError::because(ReadError::Code::damaged, cannotStart ? cannotStart : damaged_);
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
  if (bytes.size() > UINT_MAX) fail();
  z_->next_in = bytes.data();
  z_->avail_in = static_cast<uInt>(bytes.size());
}

std::size_t Flow::unread() const { return z_->avail_in; }

Flow::Run Flow::run(std::span<std::uint8_t> out, Flush flush) {
  const auto room = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
  z_->next_out = out.data();
  z_->avail_out = room;
  const int mode = flush == Flush::finish ? Z_FINISH : Z_NO_FLUSH;
  const int result = packing() ? deflate(z_.get(), mode) : inflate(z_.get(), mode);
  const std::size_t produced = room - z_->avail_out;
  switch (result) {
    case Z_OK:
      return {produced, Outcome::progressed};
    case Z_BUF_ERROR:
      return {produced, Outcome::stuck};
    case Z_STREAM_END:
      return {produced, Outcome::ended};
    default:
      return {produced, Outcome::broken};
  }
}

Flow::Step Flow::step(Flush flush) {
  if (!room_) room_ = std::make_unique_for_overwrite<std::uint8_t[]>(kRoom);
  const Run result = run({room_.get(), kRoom}, flush);
  produced_ = result.produced;
  if (result.outcome == Outcome::ended) return Step::ended;
  if (result.outcome == Outcome::broken) fail();
  return Step::more;
}

Flow::Step Flow::feed(ByteView bytes, Flush flush, const std::function<void(ByteView)>& take) {
  do {
    const ByteView piece = bytes.subspan(0, std::min(bytes.size(), kMostInput));
    bytes = bytes.subspan(piece.size());
    const Flush last = flush == Flush::finish && bytes.empty() ? Flush::finish : Flush::none;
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

void Flow::write(ByteView bytes, Flush flush, Bytes& out) {
  feed(bytes, flush, [&](ByteView piece) { bytes::append(out, piece); });
}

}  // namespace vantrel
