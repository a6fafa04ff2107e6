/*
 * Produces random secrets and digests as lowercase hex, using OpenSSL for both. Device ids are
 * hashed with the salt that loadOrCreateSalt() keeps on disk, while tokens get a plain SHA-256, so
 * a changed salt file changes every device hash but no token hash.
 */
#include "server/secrets.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace server {
namespace {

std::string hex(const unsigned char* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    // High half first: byte 0xA3 becomes "a3".
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 0xF];
  }
  return out;
}

}  // namespace

// The text is twice as long as the count: 32 bytes give 64 characters.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes available");
  return hex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string loadOrCreateSalt(const std::string& path) {
  {
    std::ifstream in(path);
    std::string salt;
    // A file whose first line is shorter than 16 characters is not replaced: O_EXCL refuses to
    // open it below, the second read rejects it too, and the function throws.
    if (in && std::getline(in, salt) && salt.size() >= 16) return salt;
  }
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    // The error is ignored here because open() fails next if the directory is missing.
    std::filesystem::create_directories(p.parent_path(), ec);
  }
  const std::string salt = randomHex(32);
  // O_EXCL: if another process made it meanwhile, use that one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    std::ifstream in(path);
    std::string existing;
    if (in && std::getline(in, existing) && existing.size() >= 16) return existing;
    throw std::runtime_error("cannot create the device salt file " + path);
  }
  const std::string line = salt + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write the device salt file " + path);
  return salt;
}

std::string hashDevice(std::string_view salt, std::string_view deviceId) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()),
       reinterpret_cast<const unsigned char*>(deviceId.data()), deviceId.size(), out, &len);
  return hex(out, len);
}

std::string newToken() { return randomHex(32); }

std::string hashToken(std::string_view token) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), out);
  return hex(out, sizeof out);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp() reads a.size() bytes from both, so the lengths must match first.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace server
