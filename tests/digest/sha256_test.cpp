// The platform's SHA-256 behind our interface, on published test vectors, fed
// whole and in uneven pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/sha256.h"

namespace tavrolin::digest {
namespace {

// Splits the text into Update calls of piece bytes, the last one shorter if need be. piece must be
// above zero, or the loop never ends. Empty text makes no Update call at all, so Finish alone must
// give the digest of the empty message.
std::string HashOf(const std::string& text, std::size_t piece) {
  Sha256 hash;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size(); at += piece) {
    hash.Update({bytes + at, std::min(piece, text.size() - at)});
  }
  return ToHex(hash.Finish());
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Row {
    std::string text;
    const char* digest;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    // The first size exceeds every text, so each goes in whole. 7 does not divide SHA-256's
    // 64-byte block, so pieces straddle blocks; 64 matches it exactly.
    for (const std::size_t piece : {std::size_t{1} << 30, std::size_t{7}, std::size_t{64}}) {
      EXPECT_EQ(HashOf(row.text, piece), row.digest) << row.text.substr(0, 20) << " / " << piece;
    }
  }
}

}  // namespace
}  // namespace tavrolin::digest
