// Stored preferences: bool, integer and string values by key, kept in a JSON file.
//
// The file is preferences.json in $XDG_CONFIG_HOME/cardhall (else ~/.config/cardhall). Every
// change is written at once and atomically (a temporary file, flushed to disk, renamed over the
// old one), so a crash leaves either the old file or the new one. A file that cannot be read or
// parsed is set aside as preferences.json.bad and the defaults are used.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace engine {

class Preferences {
 public:
  static Preferences* getInstance();

  // A key stored with another type reads as the default.
  bool getBoolForKey(const std::string& key, bool defaultValue = false) const;
  int getIntegerForKey(const std::string& key, int defaultValue = 0) const;
  std::string getStringForKey(const std::string& key, const std::string& defaultValue = "") const;
  void setBoolForKey(const std::string& key, bool value);
  void setIntegerForKey(const std::string& key, int value);
  void setStringForKey(const std::string& key, const std::string& value);
  bool hasKey(const std::string& key) const { return values_.count(key) != 0; }
  void deleteValueForKey(const std::string& key);
  // Writes now; every setter already does, so this only retries after a failed write.
  bool flush();

  // Points the store at another file and loads it (tests, or a host with its own folder).
  void setFilePath(const std::string& path);
  const std::string& getFilePath() const { return path_; }
  // Where the file goes by default.
  static std::string defaultFilePath();
  // Forgets the values in memory and reads the file again, as a restart would.
  void reload();

 private:
  Preferences();
  using Value = std::variant<bool, int64_t, std::string>;
  void load();
  bool save();

  std::string path_;
  std::map<std::string, Value> values_;
};

}  // namespace engine
