// Finds the app's data files. The search path starts with the data folder: $CARDHALL_DATA, or
// "data" beside the executable. A name that is not found is logged once and resolves to ""
// (after a thousand distinct missing names, misses are no longer named).
#pragma once

#include <set>
#include <string>
#include <vector>

namespace engine {

class FileUtils {
 public:
  static FileUtils* getInstance();

  // The full path of the first search-path folder holding the file, or "" (logged once per
  // name). Absolute paths are taken as they are. Names that climb out with ".." are refused.
  std::string fullPathForFilename(const std::string& filename);
  bool isFileExist(const std::string& filename) const;
  // The whole file, or "" when it cannot be read (logged once).
  std::string getStringFromFile(const std::string& filename);

  const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }
  void setSearchPaths(const std::vector<std::string>& paths);
  void addSearchPath(const std::string& path, bool front = false);
  // The folder found from the environment or the executable.
  static std::string defaultDataFolder();
  // Search path back to the data folder; forgets which misses were logged.
  void reset();

 private:
  FileUtils();
  std::string find(const std::string& filename) const;
  bool firstReport(const std::string& filename);

  std::vector<std::string> searchPaths_;
  std::set<std::string> reportedMissing_;  // at most 1000 names
  bool reportLimitHit_ = false;
};

}  // namespace engine
