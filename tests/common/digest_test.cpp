/*
 * Checks the one-shot SHA-256 and MD5 helpers against known digests, then the incremental Digest
 * against the one-shot helper.
 */
#include "common/digest.h"
#include "test_support/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace vedided {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(test_support::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(test_support::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("a/b.mp3"), md5_hex(std::string("a/b.mp3")));
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digest, IncrementalEqualsOneShot) {
  std::string data(100000, 'x');
  // Varied bytes matter here: a plain run of 'x' would hide pieces hashed in the wrong order. The
  // pieces are 7, 65536 and 34457 bytes, so the later two start off SHA-256's 64-byte block
  // boundary.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  Digest d(Digest::Kind::kSha256);
  d.update(data.substr(0, 7));
  d.update(data.substr(7, 65536));
  d.update(data.substr(7 + 65536));
  EXPECT_EQ(d.hex_digest(), test_support::sha256_hex(data));
}

}  // namespace
}  // namespace vedided
