/*
 * Keeps a typed key-value map in memory and mirrors it to a JSON object on disk. Construction
 * picks a path and loads it; after that, getters answer from the map alone, while setters and
 * successful deletions change the map first and then rewrite the whole file through save(). A
 * failed write therefore leaves the new value in memory, and the next successful save or flush()
 * carries it to disk. Loading always starts from an empty map, so it discards anything that never
 * reached the file.
 */
#include "engine/preferences.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/log.h"

namespace engine {

namespace {

// Works on the text alone: "/a/b.json" gives "/a", "/b.json" gives "/", and a bare "b.json" gives
// ".", so the result is never empty for these forms and can be opened as a folder.
std::string parentFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates missing ancestors first by recursing on the parent, ending at "." or "/". For "/a/b/c"
// with only "/a" present, it makes "/a/b" and then "/a/b/c". An existing path counts only if it is
// a folder.
bool makeFolders(const std::string& folder) {
  if (folder.empty() || folder == "." || folder == "/") return true;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!makeFolders(parentFolder(folder))) return false;
  // EEXIST is success because another process may create the folder between the stat and this
  // call.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// write() may accept fewer bytes than asked, so the loop advances past what was taken until
// nothing is left. An interrupted call is retried; any other error returns with errno intact for
// the caller's log.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the whole file; false with errno set when it cannot.
bool readAll(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() can overwrite errno, and load() relies on it to tell a missing file from an
      // unreadable one.
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

// The instance is created on first use and never deleted, so the pointer stays valid until the
// process ends.
Preferences* Preferences::getInstance() {
  static Preferences* instance = new Preferences();
  return instance;
}

Preferences::Preferences() : path_(defaultFilePath()) { load(); }

std::string Preferences::defaultFilePath() {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried next; with neither usable, the path
  // starts at the working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = ".";
  }
  return base + "/cardhall/preferences.json";
}

void Preferences::setFilePath(const std::string& path) {
  path_ = path;
  load();
}

void Preferences::reload() { load(); }

void Preferences::load() {
  values_.clear();
  std::string text;
  if (!readAll(path_, text)) {
    if (errno == ENOENT) return;  // first run
    log("Preferences: cannot read %s (%s); using defaults", path_.c_str(), std::strerror(errno));
  } else {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (!doc.HasParseError() && doc.IsObject()) {
      // Indexed: comparing rapidjson's member iterators is ambiguous under C++20.
      auto first = doc.MemberBegin();
      // Values of other kinds, such as 1.5, null or nested objects, are skipped, so the next save
      // drops them from the file. When a key repeats, the last supported value wins.
      for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i) {
        const auto& member = *(first + i);
        std::string key(member.name.GetString(), member.name.GetStringLength());
        const auto& v = member.value;
        if (v.IsBool()) {
          values_[key] = v.GetBool();
        } else if (v.IsInt64()) {
          values_[key] = static_cast<int64_t>(v.GetInt64());
        } else if (v.IsString()) {
          values_[key] = std::string(v.GetString(), v.GetStringLength());
        }
      }
      return;
    }
    log("Preferences: %s is not a preferences file; set aside, using defaults", path_.c_str());
  }
  // Moving the file away keeps its content from being replaced by the next save. An earlier ".bad"
  // file is overwritten.
  std::string bad = path_ + ".bad";
  if (::rename(path_.c_str(), bad.c_str()) != 0)
    log("Preferences: could not set %s aside (%s)", path_.c_str(), std::strerror(errno));
}

bool Preferences::save() {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : values_) {
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    if (const bool* b = std::get_if<bool>(&value)) {
      writer.Bool(*b);
    } else if (const int64_t* i = std::get_if<int64_t>(&value)) {
      writer.Int64(*i);
    } else {
      // The string is the only alternative left after the two tests above, so this get matches.
      const std::string& s = std::get<std::string>(value);
      writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    }
  }
  writer.EndObject();

  std::string folder = parentFolder(path_);
  if (!makeFolders(folder)) {
    log("Preferences: cannot create %s (%s); changes kept in memory only", folder.c_str(),
        std::strerror(errno));
    return false;
  }
  // Write beside the file and rename over it: readers see the old file or the new one, never
  // half of one. The file may hold ids, so only the user can read it.
  // Named per process, so two programs saving at once cannot write into one temporary file.
  static unsigned long counter = 0;
  std::string temp = path_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  if (ok) ok = writeAll(fd, buffer.GetString(), buffer.GetSize()) && ::fsync(fd) == 0;
  // Kept before close() and unlink() can change errno, so the log reports the original failure.
  int saved = errno;
  if (fd >= 0) ::close(fd);
  if (ok) {
    ok = ::rename(temp.c_str(), path_.c_str()) == 0;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    log("Preferences: cannot write %s (%s); changes kept in memory only", path_.c_str(),
        std::strerror(saved));
    return false;
  }
  // The save already counts as done here: a folder that cannot be opened or synced does not change
  // the result.
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);  // make the rename itself durable
    ::close(dirfd);
  }
  return true;
}

bool Preferences::flush() { return save(); }

bool Preferences::getBoolForKey(const std::string& key, bool defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const bool* b = std::get_if<bool>(&it->second);
  return b ? *b : defaultValue;
}

int Preferences::getIntegerForKey(const std::string& key, int defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const int64_t* i = std::get_if<int64_t>(&it->second);
  // Stored integers are 64-bit, so a file may hold 3000000000; that reads as the default instead
  // of being truncated, and the stored value stays untouched.
  if (!i || *i < INT32_MIN || *i > INT32_MAX) return defaultValue;
  return static_cast<int>(*i);
}

std::string Preferences::getStringForKey(const std::string& key,
                                         const std::string& defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const std::string* s = std::get_if<std::string>(&it->second);
  return s ? *s : defaultValue;
}

void Preferences::setBoolForKey(const std::string& key, bool value) {
  values_[key] = value;
  save();
}

void Preferences::setIntegerForKey(const std::string& key, int value) {
  // The cast selects the map's integer alternative explicitly.
  values_[key] = static_cast<int64_t>(value);
  save();
}

void Preferences::setStringForKey(const std::string& key, const std::string& value) {
  values_[key] = value;
  save();
}

void Preferences::deleteValueForKey(const std::string& key) {
  // erase() returns 0 for an unknown key, which avoids rewriting an unchanged file.
  if (values_.erase(key)) save();
}

}  // namespace engine
