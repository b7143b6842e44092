#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "core/files/Digest.h"
#include "core/platform/Bytes.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileHandle.h"

namespace vantrel::bench {

// The floor of a proved copy, as plainly as it can be done: 4 MiB chunks hashed on the
// way out, fsync, one uncached read-back hashed again and compared.
inline void plainProvedCopy(const std::string& from, const std::string& to) {
  FileHandle in = FileHandle::openRegular(from);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot write " + to);
  Sha256 written;
  Bytes chunk(4'194'304);
  for (std::size_t got = 0; (got = in.read(chunk)) > 0;) {
    written.add(ByteView(chunk).first(got));
    FileCopy::writeAll(out, ByteView(chunk).first(got), to);
  }
  ::fsync(out);
  ::close(out);
  FileHandle back = FileHandle::openRegular(to);
  FileCopy::dropCached(back.fd(), to);
  Sha256 read;
  for (std::size_t got = 0; (got = back.read(chunk)) > 0;) read.add(ByteView(chunk).first(got));
  if (written.finish() != read.finish()) throw std::runtime_error("the plain copy differs");
}

}  // namespace vantrel::bench
