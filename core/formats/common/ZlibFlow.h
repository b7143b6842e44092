#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/platform/Bytes.h"

struct z_stream_s;

namespace vantrel {

// One zlib inflate or deflate run (deflate at level 6). Every format that reads or
// writes zlib or gzip data goes through it. The steps into the flow's own 256 KiB room
// throw every zlib failure, set-up included, as a damaged ReadError with the sentence the
// flow was made with; `run` writes where the caller says and leaves the judgement of each
// outcome to the caller. One owner; the zlib state is ended when the flow goes away.
class Flow {
 public:
  enum class Mode { inflating, deflating };
  // zlib: a zlib header. gzip: deflating writes one gzip member; inflating takes a gzip
  // or a zlib header.
  enum class Wrapper { zlib, gzip };
  // finish: the input given is the last; the stream is ended once it is all taken.
  enum class Flush { none, finish };
  enum class Step { more, ended };  // ended: zlib reported the end of the stream
  // What one call to zlib came to: progressed (Z_OK), stuck (Z_BUF_ERROR: no input or
  // no room to go on with), ended (Z_STREAM_END), broken (any failure).
  enum class Outcome { progressed, stuck, ended, broken };
  struct Run {
    std::size_t produced;
    Outcome outcome;
  };

  static constexpr std::size_t kRoom = 262'144;
  // zlib counts its input in 32 bits; longer inputs are given in pieces of this size.
  static constexpr std::size_t kMostInput = std::size_t{1} << 30;

  // `cannotStart` is the sentence when zlib cannot be set up (nothing: `damaged`).
  Flow(Mode mode, const char* damaged, Wrapper wrapper = Wrapper::zlib, const char* cannotStart = nullptr);
  ~Flow();
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

  bool packing() const { return mode_ == Mode::deflating; }

  // The next input; it must stay alive until the steps have used it. At most what zlib
  // counts in 32 bits.
  void input(ByteView bytes);
  // How much of the last input zlib has not taken yet.
  std::size_t unread() const;

  // One call to zlib, writing into `out`. Throws
  // nothing: what a failure means is the caller's to say.
  Run run(std::span<std::uint8_t> out, Flush flush);

  // Inflates or deflates into the whole room.
  Step step(Flush flush);
  // What the last step wrote into the room.
  ByteView produced() const { return {room_.get(), produced_}; }
  // True when the last step filled the room, so more output may be waiting.
  bool filled() const { return produced_ == kRoom; }

  // Runs all of `bytes` through zlib, in pieces of at most kMostInput, finishing the
  // stream after the last piece with Flush::finish; each room's output goes to `take`. Stops
  // and says `ended` as soon as zlib reports the end of the stream.
  Step feed(ByteView bytes, Flush flush, const std::function<void(ByteView)>& take);
  // Deflates `bytes` into `out`; with Flush::finish, also ends the zlib stream.
  void write(ByteView bytes, Flush flush, Bytes& out);

 private:
  [[noreturn]] void fail() const;

  Mode mode_;
  const char* damaged_;
  std::unique_ptr<z_stream_s> z_;
  std::unique_ptr<std::uint8_t[]> room_;  // made at the first step
  std::size_t produced_ = 0;
};

}  // namespace vantrel
