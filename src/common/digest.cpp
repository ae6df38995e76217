/*
 * Runs one OpenSSL context per object: the constructor sets it up for the chosen algorithm,
 * updates feed it in order, and hex_digest() closes it and spells out the result. A refused
 * OpenSSL call aborts, so callers have no error to check. A moved-from object has no context and
 * may only be destroyed or assigned to.
 */
#include "common/digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace vedided {

struct Digest::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

namespace {

// Fetched once: an init with the EVP_sha256() / EVP_md5() handles looks the algorithm up anew on
// every call, which costs more than hashing a short text.
const EVP_MD* fetched(Digest::Kind kind) {
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  const EVP_MD* md = kind == Digest::Kind::kSha256 ? sha256 : md5;
  // A failed fetch leaves null here for good, and the built-in handle serves instead.
  if (md != nullptr) return md;
  return kind == Digest::Kind::kSha256 ? EVP_sha256() : EVP_md5();
}

}  // namespace

Digest::Digest(Kind kind) : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  const EVP_MD* md = fetched(kind);
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, md, nullptr) != 1) std::abort();
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t size) {
  // An empty view may carry a null pointer, so nothing is passed on for it.
  if (size != 0 && EVP_DigestUpdate(impl_->ctx, data, size) != 1) std::abort();
}

std::string Digest::hex_digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out, &len) != 1) std::abort();
  static const char* hex = "0123456789abcdef";
  std::string text(len * 2, '0');
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0xAF gives 'a', then 'f'.
    text[2 * i] = hex[out[i] >> 4];
    text[2 * i + 1] = hex[out[i] & 15];
  }
  return text;
}

std::string md5_hex(std::string_view bytes) {
  Digest d(Digest::Kind::kMd5);
  d.update(bytes);
  return d.hex_digest();
}

}  // namespace vedided
