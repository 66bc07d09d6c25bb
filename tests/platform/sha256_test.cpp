/*
 * Checks the SHA-256 code against fixed inputs with known digests, against itself when the input
 * arrives in two pieces, and against the system's sha256sum for a file. The one-shot sha256_hex is
 * held to the known digests first, so the split test can use it as its reference. A finished
 * digest must refuse further use.
 */
#include "platform/sha256.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::platform {
namespace {

struct Vector {
  std::string input;
  std::string hex;
};

TEST(Sha256, KnownVectors) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Only the first 20 characters go into a failure message, which keeps the million-letter input
  // out of it.
  for (const Vector& v : vectors) EXPECT_EQ(sha256_hex(v.input), v.hex) << v.input.substr(0, 20);
}

TEST(Sha256, IncrementalEqualsOneShotAcrossSplits) {
  const std::string text = "The quick brown fox jumps over the lazy dog, then again and again.";
  // The text has 66 bytes, so cuts run 0, 7, ... 63: the first piece is empty once, and the whole
  // passes one 64-byte block.
  for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
    Sha256 digest;
    digest.update(std::string_view(text).substr(0, cut)).update(std::string_view(text).substr(cut));
    EXPECT_EQ(to_hex(digest.finish()), sha256_hex(text)) << cut;
  }
}

TEST(Sha256, FinishedDigestRefusesMore) {
  Sha256 digest;
  (void)digest.finish();
  EXPECT_THROW(digest.update("x"), Error);
  EXPECT_THROW((void)digest.finish(), Error);
}

TEST(Sha256, FileDigestMatchesSha256sum) {
  test_support::TempDir dir;
  std::string body;
  for (int i = 0; i < 20000; ++i) body += std::to_string(i) + "\n";  // spans several read buffers
  const auto file = dir.path() / "data.txt";
  test_support::write_file(file, body);
  const auto ours = sha256_file_hex(file);
  ASSERT_TRUE(ours.has_value());
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  ::pclose(pipe);
  // The digest is the first 64 characters of the output; the path after it may be cut off by the
  // buffer without harm.
  EXPECT_EQ(*ours, std::string(line, 64));
  EXPECT_FALSE(sha256_file_hex(dir.path() / "missing").has_value());
}

}  // namespace
}  // namespace tolvar::platform
