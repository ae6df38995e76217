// SHA-256 and MD5 as lowercase hex, on OpenSSL's EVP interface. Thread-safe; no failure values
// (an allocation failure inside OpenSSL aborts).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vedided {

std::string md5_hex(std::string_view bytes);

// Incremental digest for data that arrives in pieces (file hashes, fingerprint codes).
class Digest {
 public:
  enum class Kind { kSha256, kMd5 };
  explicit Digest(Kind kind);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Finishes the digest; the object must not be updated afterwards.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vedided
