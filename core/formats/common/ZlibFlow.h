#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/platform/Bytes.h"

struct z_stream_s;

namespace vantrel {

// One zlib inflate or deflate run (zlib header; deflate at level 6) with its 256 KiB
// output room, reused for every step. Every zlib failure, set-up included, is thrown as
// a damaged ReadError with the sentence the flow was made with. One owner; the zlib
// state is ended when the flow goes away.
class Flow {
 public:
  enum class Mode { inflating, deflating };
  enum class Step { more, ended };  // ended: zlib reported the end of the stream

  static constexpr std::size_t kRoom = 262'144;
  // zlib counts its input in 32 bits; longer inputs are given in pieces of this size.
  static constexpr std::size_t kMostInput = std::size_t{1} << 30;

  Flow(Mode mode, const char* damaged);
  ~Flow();
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

  bool packing() const { return mode_ == Mode::deflating; }

  // The next input; it must stay alive until the steps have used it. At most 1 GiB.
  void input(ByteView bytes);
  // Inflates or deflates (finishing the stream when `finish`) into the whole room.
  Step step(bool finish);
  // What the last step wrote into the room.
  ByteView produced() const;
  // True when the last step filled the room, so more output may be waiting.
  bool filled() const { return produced().size() == kRoom; }

  // Runs all of `bytes` through zlib, in pieces of at most kMostInput, finishing the
  // stream after the last piece when `finish`; each room's output goes to `take`. Stops
  // and says `ended` as soon as zlib reports the end of the stream.
  Step feed(ByteView bytes, bool finish, const std::function<void(ByteView)>& take);
  // Deflates `bytes` into `out`; with `finish`, also ends the zlib stream.
  void write(ByteView bytes, bool finish, Bytes& out);

 private:
  [[noreturn]] void fail() const;

  Mode mode_;
  const char* damaged_;
  std::unique_ptr<z_stream_s> z_;
  std::unique_ptr<std::uint8_t[]> room_;
};

}  // namespace vantrel
