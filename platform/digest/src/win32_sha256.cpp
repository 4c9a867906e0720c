// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <vector>

#include "digest/sha256.h"

namespace tavrolin::digest {

// CNG works inside the object buffer for as long as the hash handle lives, so the buffer must
// neither move nor go first. The destructor's body destroys the handle before state_ releases the
// memory.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash object's memory, which CNG asks the caller for
};

namespace {
// NTSTATUS is signed: warnings and errors have the top bit set and are negative, so both count as
// failure.
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!Succeeded(
          BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    throw DigestError("SHA-256 is not available");
  }
  DWORD objectLength = 0;
  ULONG written = 0;
  if (!Succeeded(BCryptGetProperty(state_->algorithm, BCRYPT_OBJECT_LENGTH,
                                   reinterpret_cast<PUCHAR>(&objectLength), sizeof objectLength,
                                   &written, 0))) {
    // Closed by hand on each failure path from here on, since a throwing constructor skips the
    // destructor and State itself releases only memory.
    BCryptCloseAlgorithmProvider(state_->algorithm, 0);
    throw DigestError("SHA-256 is not available");
  }
  state_->object.resize(objectLength);
  if (!Succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, state_->object.data(),
                                  objectLength, nullptr, 0, 0))) {
    BCryptCloseAlgorithmProvider(state_->algorithm, 0);
    throw DigestError("SHA-256 is not available");
  }
}

Sha256::~Sha256() {
  // The hash goes before the provider it was created from.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes at most a ULONG of bytes per call.
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  // Pieces continue one hash, so the split does not change the digest: 2.5 GiB goes in as 1, 1 and
  // 0.5 GiB. Empty input makes no call.
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxPiece);
    if (!Succeeded(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()),
                                  static_cast<ULONG>(piece), 0))) {
      throw DigestError("SHA-256 failed");
    }
    bytes = bytes.subspan(piece);
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  // CNG wants the output size to equal the hash length, here 32 bytes.
  if (!Succeeded(BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0))) {
    throw DigestError("SHA-256 failed");
  }
  return digest;
}

}  // namespace tavrolin::digest
