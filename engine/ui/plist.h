// A reader for XML property lists, the format of sprite sheets and particle files.
//
// Only what those files use: dict, array, key, string, integer, real, true, false, data and
// date (both kept as text). Anything malformed yields an error message, never a crash; the
// reader is iterative over the input and bounded in nesting depth.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class PlistValue {
 public:
  enum class Type { Null, String, Integer, Real, Boolean, Array, Dict };

  PlistValue() = default;
  static PlistValue string(std::string s);
  static PlistValue integer(long long v);
  static PlistValue real(double v);
  static PlistValue boolean(bool v);
  static PlistValue array();
  static PlistValue dict();

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isDict() const { return type_ == Type::Dict; }
  bool isArray() const { return type_ == Type::Array; }

  // Conversions are lenient, as the files are: a string "12.5" reads as a number, an integer
  // as a real, and a missing value gives the fallback.
  std::string asString(const std::string& fallback = {}) const;
  double asDouble(double fallback = 0) const;
  int asInt(int fallback = 0) const;
  bool asBool(bool fallback = false) const;

  // Dict access; a missing key (or a non-dict) gives a shared Null value.
  const PlistValue& operator[](const std::string& key) const;
  bool has(const std::string& key) const;
  // Keys in file order.
  const std::vector<std::string>& keys() const { return keys_; }
  void set(const std::string& key, PlistValue value);

  const std::vector<PlistValue>& items() const { return items_; }
  void push(PlistValue value) { items_.push_back(std::move(value)); }

 private:
  Type type_ = Type::Null;
  std::string text_;
  double number_ = 0;
  bool flag_ = false;
  std::vector<PlistValue> items_;
  std::vector<std::string> keys_;
  std::map<std::string, std::size_t> index_;  // key -> position in items_
};

// Parses a whole document; the root is the first value inside <plist>. On failure returns a
// Null value and, if error is given, what went wrong and where.
PlistValue parsePlist(const std::string& text, std::string* error = nullptr);

// "{12,34}" and "{{1,2},{3,4}}" as the sheets write points, sizes and rectangles. Missing or
// malformed numbers read as 0; returns false when the text is not of that shape.
bool parsePlistNumbers(const std::string& text, float* out, int count);

}  // namespace engine
