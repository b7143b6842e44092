/*
 * Checks the digests that help decide whether two files look the same, the memo that keeps them,
 * and looksSame itself. Expected values come from reference and sampled, which work on bytes in
 * memory, while the tested calls read the same bytes from a temporary file. A full digest covers
 * the whole file, a sampled one 32 pieces of it. What the memo already holds can change the answer
 * looksSame gives for large files, so the order of calls matters there.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <random>
#include <stop_token>

#include "core/files/FileMemo.h"
#include "core/files/Sameness.h"
#include "core/platform/Dataless.h"
#include "core/platform/FileError.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// The reference: OpenSSL's one-shot SHA-256, written out as hexadecimal text.
std::string reference(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  Digest out{};
  std::copy(std::begin(digest), std::end(digest), out.begin());
  return sha256Hex(out);
}

// The samples written out one after the other, as the definition puts them.
std::string sampled(const std::string& bytes) {
  const std::size_t n = bytes.size();
  // Up to 16,384 bytes a sample is the whole file, n - s is 0 and all 32 samples are equal.
  const std::size_t s = std::min<std::size_t>(n, 16'384);
  std::string all;
  // The starts are spread evenly from 0 to n - s, so the last sample ends with the file.
  // Multiplying before dividing keeps that last start exact: 31 * (n - s) / 31.
  for (std::size_t i = 0; i < 32; ++i) all += bytes.substr(i * (n - s) / 31, s);
  return all;
}

std::string noise(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

TEST(Sameness, Sha256Hex) {
  Digest digest{};
  // 0x0A needs its leading zero, and the 30 bytes left at 0 give the 60 zeros.
  digest[0] = 0x0A;
  digest[1] = 0xFF;
  EXPECT_EQ(sha256Hex(digest), "0aff" + std::string(60, '0'));
  EXPECT_EQ(sha256Hex(sha256(view(std::string("abc")))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sameness, FullAndSampledDigestsMatchAReference) {
  TempDir dir;
  // Among the sizes are the edges: empty, exactly one sample, 4 MiB and one byte past it.
  for (const std::size_t size : {0u, 1u, 100u, 16'384u, 4'194'304u, 4'194'305u}) {
    SCOPED_TRACE(size);
    const std::string bytes = noise(size, static_cast<unsigned>(size));
    const auto file = dir.write("f" + std::to_string(size), bytes);
    EXPECT_EQ(sha256Hex(fileSHA256(file)), reference(bytes));
    EXPECT_EQ(sha256Hex(*fileDigest(file, DigestKind::full, Compute::ifMissing)), reference(bytes));
    EXPECT_EQ(sha256Hex(sampledDigest(file, static_cast<std::int64_t>(size))), reference(sampled(bytes)));
    EXPECT_EQ(sha256Hex(*fileDigest(file, DigestKind::sampled, Compute::ifMissing)), reference(sampled(bytes)));
  }
  // A small file is hashed 32 times whole.
  const auto small = dir.write("small", std::string(100, 'q'));
  std::string thirtyTwo;
  for (int i = 0; i < 32; ++i) thirtyTwo += std::string(100, 'q');
  EXPECT_EQ(sha256Hex(sampledDigest(small, 100)), reference(thirtyTwo));
}

TEST(Sameness, OnlyRegularFilesHaveDigests) {
  TempDir dir;
  // Opening a pipe without a writer can block, and /dev/zero never ends, so reading either could
  // hang the test.
  const auto fifo = testing::makeFifo(dir / "pipe.mov");
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path(), dir / "missing"}) {
    EXPECT_FALSE(fileDigest(path, DigestKind::full, Compute::ifMissing)) << path;
    EXPECT_FALSE(fileDigest(path, DigestKind::sampled, Compute::ifMissing)) << path;
    // The direct calls throw where fileDigest returns nothing.
    EXPECT_THROW(fileSHA256(path), FileError) << path;
    EXPECT_THROW(sampledDigest(path, 10), FileError) << path;
  }
}

TEST(Sameness, CancellationStopsTheFullDigest) {
  TempDir dir;
  const auto file = dir.write("a.mov", "bytes");
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(fileSHA256(file, source.get_token()), Cancelled);
  // fileDigest turns the same cancellation into an empty result.
  EXPECT_FALSE(fileDigest(file, DigestKind::full, Compute::ifMissing, source.get_token()));
  // Nothing was memoised by the cancelled call.
  EXPECT_FALSE(fileDigest(file, DigestKind::full, Compute::memoOnly));
  EXPECT_TRUE(fileDigest(file, DigestKind::full, Compute::ifMissing));
}

TEST(Sameness, TheMemoMissesOnceTheFileChanges) {
  TempDir dir;
  const auto file = dir.write("a.mov", "first");
  testing::setModified(file, 1'700'000'000);
  // memoOnly looks up and does not compute, so it misses until ifMissing has run.
  EXPECT_FALSE(fileDigest(file, DigestKind::full, Compute::memoOnly));
  const auto digest = fileDigest(file, DigestKind::full, Compute::ifMissing);
  EXPECT_EQ(fileDigest(file, DigestKind::full, Compute::memoOnly), digest);
  EXPECT_FALSE(fileDigest(file, DigestKind::sampled, Compute::memoOnly));  // another kind, another key

  dir.write("a.mov", "other");  // same size
  // Size and seconds stay the same; one nanosecond must be enough for a miss.
  testing::setModified(file, 1'700'000'000, 1);
  EXPECT_FALSE(fileDigest(file, DigestKind::full, Compute::memoOnly));
  EXPECT_EQ(sha256Hex(*fileDigest(file, DigestKind::full, Compute::ifMissing)), reference("other"));
}

TEST(FileMemo, KeepsOtherFactsBesideDigests) {
  FileMemo::store("uses 12 34 /a.psd", Bytes{1});
  EXPECT_EQ(FileMemo::find("uses 12 34 /a.psd"), Bytes{1});
  EXPECT_FALSE(FileMemo::find("uses 12 35 /a.psd"));
  FileMemo::clear();
  EXPECT_FALSE(FileMemo::find("uses 12 34 /a.psd"));
}

// Past its cap the memo forgets the entries stored first; storing a key again keeps its
// place in that order.
TEST(FileMemo, ForgetsTheOldestPastItsCap) {
  // Entries left by earlier tests would count towards the cap.
  FileMemo::clear();
  const auto key = [](std::size_t i) { return "uses " + std::to_string(i); };
  for (std::size_t i = 0; i < FileMemo::kLimit; ++i) FileMemo::store(key(i), Bytes{1});
  EXPECT_EQ(FileMemo::find(key(0)), Bytes{1});
  FileMemo::store(key(0), Bytes{2});  // again: no new entry, nothing forgotten
  EXPECT_EQ(FileMemo::find(key(0)), Bytes{2});
  EXPECT_EQ(FileMemo::find(key(FileMemo::kLimit - 1)), Bytes{1});

  // One entry past the cap pushes out key 0, although it was stored again just before.
  FileMemo::store(key(FileMemo::kLimit), Bytes{3});
  EXPECT_FALSE(FileMemo::find(key(0)));
  EXPECT_EQ(FileMemo::find(key(1)), Bytes{1});
  EXPECT_EQ(FileMemo::find(key(FileMemo::kLimit)), Bytes{3});
  // Key 1 goes next even though it was just looked up: finding an entry does not renew its place.
  FileMemo::store(key(FileMemo::kLimit + 1), Bytes{4});
  EXPECT_FALSE(FileMemo::find(key(1)));
  EXPECT_EQ(FileMemo::find(key(2)), Bytes{1});
  FileMemo::clear();
}

TEST(LooksSame, SmallFiles) {
  TempDir dir;
  const auto emptyA = dir.write("a", "");
  const auto emptyB = dir.write("b", "");
  const auto one = dir.write("one", "same bytes");
  const auto two = dir.write("two", "same bytes");
  const auto other = dir.write("other", "sane bytes");
  const auto longer = dir.write("longer", "same bytes!");
  const auto folder = dir.folder("folder");
  // Its bytes equal those of one, so only the mark can make the answer false.
  const auto evicted = dir.write("evicted", "same bytes");
  ASSERT_TRUE(Dataless::mark(evicted));

  struct Case {
    std::string a, b;
    bool same;
  };
  // A folder or an online-only file is not even the same as itself, and other differs from one in
  // a single letter at equal length.
  const Case cases[] = {
      {emptyA, emptyB, true}, {one, two, true},          {one, one, true},        {one, other, false},
      {one, longer, false},   {one, folder, false},      {folder, folder, false}, {one, dir / "missing", false},
      {one, evicted, false},  {evicted, evicted, false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksSame(c.a, c.b), c.same) << c.a << " / " << c.b;
  Dataless::clearMarks();
}

TEST(LooksSame, LargeFilesBySamplesUnlessFullDigestsAreKnown) {
  TempDir dir;
  // One byte over 4 MiB, so samples are compared at first.
  std::string bytes = noise(4'194'305, 7);
  const auto a = dir.write("a", bytes);
  // Byte 20,000 lies outside every sample: sample 1 starts at 134,771.
  bytes[20'000] = static_cast<char>(bytes[20'000] ^ 1);
  const auto b = dir.write("b", bytes);
  EXPECT_TRUE(looksSame(a, b));
  // The call is made for the memo: at this size looksSame goes by full digests only once both are
  // there.
  ASSERT_TRUE(fileDigest(a, DigestKind::full, Compute::ifMissing));
  EXPECT_TRUE(looksSame(a, b));  // only one full digest known
  ASSERT_TRUE(fileDigest(b, DigestKind::full, Compute::ifMissing));
  EXPECT_FALSE(looksSame(a, b));

  // At exactly 4 MiB the full digests decide.
  std::string exact = noise(4'194'304, 8);
  const auto c = dir.write("c", exact);
  exact[20'000] = static_cast<char>(exact[20'000] ^ 1);
  const auto d = dir.write("d", exact);
  // No full digest was asked for beforehand, and the changed byte again lies between samples, so
  // looksSame has to compute the full digests itself.
  EXPECT_FALSE(looksSame(c, d));
}

}  // namespace
}  // namespace vantrel
