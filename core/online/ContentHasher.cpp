/*
 * Cuts a stream into kBlock pieces, hashes each on its own std::async task and feeds the digests
 * to total_ in stream order. A buffer moves from block_ into its task and comes back through the
 * future to spare_ for reuse.
 */
#include "core/online/ContentHasher.h"

#include <algorithm>

namespace vantrel {

ContentHasher::ContentHasher() { block_.reserve(kBlock); }

ContentHasher::~ContentHasher() {
  // The workers own their blocks; wait for them so none outlives this object.
  for (auto& work : pending_) {
    if (work.valid()) work.wait();
  }
}

void ContentHasher::add(ByteView bytes) {
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kBlock - block_.size());
    block_.insert(block_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (block_.size() == kBlock) hashBlock();
  }
}

void ContentHasher::hashBlock() {
  // Leaving at most 3 tasks pending keeps the one started below within kInFlight, 4; a fast
  // producer waits here for the oldest.
  collectUntil(kInFlight - 1);
  Bytes next;
  if (!spare_.empty()) {
    next = std::move(spare_.back());
    spare_.pop_back();
  }
  next.clear();
  next.reserve(kBlock);
  pending_.push_back(std::async(std::launch::async, [block = std::move(block_)]() mutable {
    const Digest digest = sha256(block);
    return Done(digest, std::move(block));
  }));
  block_ = std::move(next);
}

// Feeds finished block digests, in block order, until at most `left` are still running.
void ContentHasher::collectUntil(std::size_t left) {
  while (pending_.size() > left) {
    Done done = pending_.front().get();
    pending_.pop_front();
    total_.add(done.first);
    spare_.push_back(std::move(done.second));
  }
}

// A short last block is hashed like a full one, while an empty block_ adds no digest. The object
// then starts afresh.
std::string ContentHasher::finish() {
  if (!block_.empty()) hashBlock();
  collectUntil(0);
  const std::string hex = sha256Hex(total_.finish());
  restart();
  return hex;
}

void ContentHasher::restart() {
  for (auto& work : pending_) work.wait();
  pending_.clear();
  block_.clear();
  total_ = Sha256();
}

}  // namespace vantrel
