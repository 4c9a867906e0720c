/*
 * Computes SHA-256 through libcrypto's EVP functions, found by name at run time. The first Sha256
 * constructed loads the library, and the table of functions, or the reason there is none, then
 * serves every later object. Each object owns one EVP context, which the constructor starts,
 * Update feeds, Finish completes and the destructor frees.
 */
#include <dlfcn.h>
#include <openssl/evp.h>

#include <string>

#include "digest/sha256.h"

namespace tavrolin::digest {
namespace {

// libcrypto is loaded the first time a digest is asked for: linked in, its
// start-up work would cost every run, most of which hash nothing.
struct Crypto {
  // decltype takes only the types from OpenSSL's header, so these members create no link-time need
  // for libcrypto.
  decltype(&EVP_MD_CTX_new) contextNew = nullptr;
  decltype(&EVP_MD_CTX_free) contextFree = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  std::string failure;  // why it could not be loaded; empty when it was
};

template <class Function>
void Find(void* library, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  // Keeps the first missing name only; the later lookups still run but leave the message alone.
  if (function == nullptr && failure.empty()) failure = std::string(name) + " missing";
}

Crypto Load() {
  Crypto crypto;
  void* library = ::dlopen(TAVROLIN_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror may return null, from which a std::string must not be built.
    const char* error = ::dlerror();
    crypto.failure = error != nullptr ? error : TAVROLIN_LIBCRYPTO_SONAME;
    return crypto;
  }
  // Stays loaded for the rest of the process.
  Find(library, "EVP_MD_CTX_new", crypto.contextNew, crypto.failure);
  Find(library, "EVP_MD_CTX_free", crypto.contextFree, crypto.failure);
  Find(library, "EVP_sha256", crypto.sha256, crypto.failure);
  Find(library, "EVP_DigestInit_ex", crypto.init, crypto.failure);
  Find(library, "EVP_DigestUpdate", crypto.update, crypto.failure);
  Find(library, "EVP_DigestFinal_ex", crypto.final, crypto.failure);
  return crypto;
}

// The local static makes Load run once, even when several threads ask at the same time. A failed
// load is remembered, not retried.
const Crypto& Library() {
  static const Crypto crypto = Load();
  return crypto;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const Crypto& crypto = Library();
  // Must come before any call through the table: after a failed load its pointers may be null.
  if (!crypto.failure.empty()) throw DigestError("SHA-256 is not available: " + crypto.failure);
  state_->context = crypto.contextNew();
  if (state_->context == nullptr || crypto.init(state_->context, crypto.sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here.
    // EVP_MD_CTX_free accepts the null left by a failed contextNew.
    crypto.contextFree(state_->context);
    throw DigestError("SHA-256 is not available");
  }
}

Sha256::~Sha256() {
  if (state_->context != nullptr) Library().contextFree(state_->context);
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (Library().update(state_->context, bytes.data(), bytes.size()) != 1) {
    throw DigestError("SHA-256 failed");
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (Library().final(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    throw DigestError("SHA-256 failed");
  }
  return digest;
}

}  // namespace tavrolin::digest
