/*
 * Turns data file names into paths by trying an ordered list of folders, and reads whole files as
 * strings. find() does the silent lookup, fullPathForFilename() adds a log line for failures, and
 * getStringFromFile() builds on that. Failure is an empty string throughout.
 */
#include "engine/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/log.h"

namespace engine {

namespace {

// stat() follows symbolic links, so a link to a file passes while a folder does not.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares whole path segments: "a/../b" is refused, but "a..b/c" passes.
bool climbsOut(const std::string& name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

std::string withSlash(std::string path) {
  // An empty path stays empty and so means the working directory; adding a slash would turn it
  // into the root.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

FileUtils* FileUtils::getInstance() {
  static FileUtils* instance = new FileUtils();
  return instance;
}

FileUtils::FileUtils() { reset(); }

std::string FileUtils::defaultDataFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("CARDHALL_DATA"); env && *env) return withSlash(env);
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    // readlink() adds no terminating zero, so the length comes from n. An executable at
    // /opt/game/app gives /opt/game/data/.
    std::string exe(buffer, static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    if (slash != std::string::npos) return exe.substr(0, slash + 1) + "data/";
  }
  return "data/";
}

void FileUtils::reset() {
  searchPaths_ = {defaultDataFolder()};
  reportedMissing_.clear();
  reportLimitHit_ = false;
}

// Replaces the default folder too; an empty list leaves only absolute names findable.
void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  searchPaths_.clear();
  for (const auto& p : paths) searchPaths_.push_back(withSlash(p));
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
  std::string p = withSlash(path);
  if (front) {
    searchPaths_.insert(searchPaths_.begin(), p);
  } else {
    searchPaths_.push_back(p);
  }
}

std::string FileUtils::find(const std::string& filename) const {
  if (filename.empty() || climbsOut(filename)) return "";
  // Absolute names bypass the search folders.
  if (filename.front() == '/') return isRegularFile(filename) ? filename : "";
  // The first folder with a match wins, so a path added at the front overrides the others.
  for (const auto& folder : searchPaths_) {
    std::string candidate = folder + filename;
    if (isRegularFile(candidate)) return candidate;
  }
  return "";
}

bool FileUtils::isFileExist(const std::string& filename) const { return !find(filename).empty(); }

bool FileUtils::firstReport(const std::string& filename) {
  // Names may come from server data, so the memory of what was reported is bounded.
  constexpr std::size_t kMaxReported = 1000;
  // True once per name until reset(), which keeps a file requested repeatedly from flooding the
  // log.
  if (reportedMissing_.count(filename)) return false;
  if (reportedMissing_.size() >= kMaxReported) {
    if (!reportLimitHit_)
      log("FileUtils: more than %zu missing data files; no longer naming them", kMaxReported);
    reportLimitHit_ = true;
    return false;
  }
  reportedMissing_.insert(filename);
  return true;
}

std::string FileUtils::fullPathForFilename(const std::string& filename) {
  std::string path = find(filename);
  if (path.empty() && firstReport(filename)) {
    // find() returns the same empty string for both cases, so the name is tested again to choose
    // the message.
    if (climbsOut(filename)) {
      log("FileUtils: refused '%s': data file names may not contain '..'", filename.c_str());
    } else {
      log("FileUtils: missing data file '%s'", filename.c_str());
    }
  }
  return path;
}

std::string FileUtils::getStringFromFile(const std::string& filename) {
  std::string path = fullPathForFilename(filename);
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // The input stream is tested, not out, because inserting an empty file sets the fail bit on out.
  if (!in && !in.eof()) {
    // Shares its memory with the missing-file reports, so a name already logged as missing is not
    // logged again here.
    if (firstReport(filename)) log("FileUtils: cannot read data file '%s'", path.c_str());
    return "";
  }
  return out.str();
}

}  // namespace engine
