#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "core/files/Sameness.h"
#include "core/platform/Bytes.h"

namespace vantrel {

// Dropbox's content hash, fed in pieces: the SHA-256 of the SHA-256 digests of the
// 4 MiB blocks, as 64 lowercase hexadecimal digits. An empty input gives the SHA-256
// of no bytes. Full blocks are hashed on worker threads while more bytes arrive, a few
// at a time, so a download is proved as it streams and in bounded memory (at most
// kInFlight + 1 blocks). One thread at a time.
class ContentHasher {
 public:
  static constexpr std::size_t kBlock = 4'194'304;
  static constexpr std::size_t kInFlight = 4;

  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void add(ByteView bytes);
  // The hash of everything added since the start (or the last restart).
  std::string finish();
  // Forgets everything added so far.
  void restart();

 private:
  using Done = std::pair<Digest, Bytes>;  // a block's digest, and its buffer for reuse

  void hashBlock();
  void collectUntil(std::size_t left);

  Bytes block_;
  std::vector<Bytes> spare_;
  std::deque<std::future<Done>> pending_;
  Sha256 total_;
};

}  // namespace vantrel
