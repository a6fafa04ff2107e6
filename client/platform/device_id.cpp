#include "client/platform/device_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/log.h"

namespace client {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "device_id";

bool isUuidText(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Reads the identifier; "" when the file is missing, unreadable or not an identifier.
std::string readId(const fs::path& file, bool& exists) {
  exists = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    exists = errno != ENOENT;
    if (exists) engine::log("device id: cannot open %s: %s", file.c_str(), std::strerror(errno));
    return std::string();
  }
  exists = true;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
    // Someone widened it (a copy, a restore): only the user may read the login.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
      engine::log("device id: cannot narrow %s to 0600: %s", file.c_str(), std::strerror(errno));
    }
  }
  char buf[64] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!isUuidText(text)) {
    engine::log("device id: %s does not hold an identifier", file.c_str());
    return std::string();
  }
  return text;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

std::string randomUuid() {
  std::random_device device;  // /dev/urandom on Linux
  unsigned char bytes[16];
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    uint32_t word = device();
    std::memcpy(bytes + i, &word, 4);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

fs::path defaultConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return fs::path(xdg) / "cardhall";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::path(home) / ".config" / "cardhall";
  }
  return fs::path(".cardhall");
}

std::string loadOrCreateDeviceId(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    engine::log("device id: cannot create %s: %s", dir.c_str(), ec.message().c_str());
    return std::string();
  }
  const fs::path file = dir / kFileName;
  bool exists = false;
  std::string id = readId(file, exists);
  if (!id.empty()) return id;
  if (exists) {
    // Damaged: without a replacement the player could never log in again. The old file is
    // kept beside it, in case it can be mended by hand.
    const fs::path aside = dir / (std::string(kFileName) + ".damaged");
    if (::rename(file.c_str(), aside.c_str()) != 0) {
      engine::log("device id: cannot move %s aside: %s", file.c_str(), std::strerror(errno));
      return std::string();
    }
    engine::log("device id: moved the damaged %s to %s and made a new identifier", file.c_str(),
                aside.c_str());
  }

  // First run: write a fresh identifier under a private name, then link it into place so
  // that a reader never sees a half-written file and a concurrent first run keeps one id.
  fs::path temp = dir / (std::string(kFileName) + ".tmp." + std::to_string(::getpid()));
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    engine::log("device id: cannot create %s: %s", temp.c_str(), std::strerror(errno));
    return std::string();
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);  // the umask may have narrowed it further; never wider
  std::string fresh = randomUuid();
  bool written = writeAll(fd, fresh + "\n");
  ::close(fd);
  if (!written) {
    engine::log("device id: cannot write %s", temp.c_str());
    ::unlink(temp.c_str());
    return std::string();
  }
  int linked = ::link(temp.c_str(), file.c_str());
  int linkErrno = errno;
  if (linked != 0 && linkErrno != EEXIST && ::access(file.c_str(), F_OK) != 0) {
    // A file system without hard links: rename instead, losing only the race guard.
    if (::rename(temp.c_str(), file.c_str()) == 0) linked = 0;
    linkErrno = errno;
  }
  ::unlink(temp.c_str());
  if (linked != 0 && linkErrno != EEXIST) {
    engine::log("device id: cannot store %s: %s", file.c_str(), std::strerror(linkErrno));
    return std::string();
  }
  // Either ours is in place or another run won the race; both read back the same file.
  return readId(file, exists);
}

}  // namespace client
