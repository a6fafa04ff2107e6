/*
 * Turns XML property list text into a tree of PlistValue and gives lenient access to it.
 * parsePlist makes a Reader over the text, steps past an opening plist tag if there is one, and
 * lets Reader::value build the root; value pulls tags from nextTag and element text from
 * textUntilClose, all advancing one shared position. Failures travel back as false, with the first
 * message kept in the Reader until parsePlist hands it out. parsePlistNumbers stands apart: it
 * picks numbers out of a string already read.
 */
#include "engine/ui/plist.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace engine {

PlistValue PlistValue::string(std::string s) {
  PlistValue v;
  v.type_ = Type::String;
  v.text_ = std::move(s);
  return v;
}

PlistValue PlistValue::integer(long long n) {
  PlistValue v;
  v.type_ = Type::Integer;
  v.number_ = static_cast<double>(n);
  return v;
}

PlistValue PlistValue::real(double d) {
  PlistValue v;
  v.type_ = Type::Real;
  v.number_ = d;
  return v;
}

PlistValue PlistValue::boolean(bool b) {
  PlistValue v;
  v.type_ = Type::Boolean;
  v.flag_ = b;
  return v;
}

PlistValue PlistValue::array() {
  PlistValue v;
  v.type_ = Type::Array;
  return v;
}

PlistValue PlistValue::dict() {
  PlistValue v;
  v.type_ = Type::Dict;
  return v;
}

std::string PlistValue::asString(const std::string& fallback) const {
  switch (type_) {
    case Type::String:
      return text_;
    case Type::Integer:
      return std::to_string(static_cast<long long>(number_));
    case Type::Real:
      return std::to_string(number_);
    case Type::Boolean:
      return flag_ ? "true" : "false";
    default:
      return fallback;
  }
}

// Text is read up to where the number ends, so "12.5px" gives 12.5; text that does not start with
// a number, or holds one out of range for a double, gives the fallback.
double PlistValue::asDouble(double fallback) const {
  switch (type_) {
    case Type::Integer:
    case Type::Real:
      return number_;
    case Type::Boolean:
      return flag_ ? 1 : 0;
    case Type::String: {
      const char* s = text_.c_str();
      char* end = nullptr;
      errno = 0;
      double d = std::strtod(s, &end);
      return end == s || errno == ERANGE ? fallback : d;
    }
    default:
      return fallback;
  }
}

// Goes through asDouble and drops the fraction, so "12.9" gives 12. The range test comes before
// the cast because converting an out-of-range double to int is undefined.
int PlistValue::asInt(int fallback) const {
  double d = asDouble(static_cast<double>(fallback));
  if (!(d > -2147483648.0 && d < 2147483647.0)) return fallback;  // also catches NaN
  return static_cast<int>(d);
}

bool PlistValue::asBool(bool fallback) const {
  switch (type_) {
    case Type::Boolean:
      return flag_;
    case Type::Integer:
    case Type::Real:
      return number_ != 0;
    case Type::String:
      return text_ == "true" || text_ == "1" || text_ == "YES";
    default:
      return fallback;
  }
}

// A hit refers into items_, so a later set that adds a key may leave the reference dangling. A
// miss gives the static Null, which chained lookups can go through without a check.
const PlistValue& PlistValue::operator[](const std::string& key) const {
  static const PlistValue null;
  if (type_ != Type::Dict) return null;
  auto it = index_.find(key);
  return it == index_.end() ? null : items_[it->second];
}

bool PlistValue::has(const std::string& key) const {
  return type_ == Type::Dict && index_.count(key) != 0;
}

// Keeps three members in step: index_ maps a key to its place in items_, and keys_ has the same
// order. A repeated key keeps its first place: setting a, b, then a again leaves the keys a, b
// with a's value replaced.
void PlistValue::set(const std::string& key, PlistValue value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    items_[it->second] = std::move(value);  // a repeated key: the last one holds
    return;
  }
  // Must run before the push, while items_.size() is still the position the new value will take.
  index_.emplace(key, items_.size());
  keys_.push_back(key);
  items_.push_back(std::move(value));
}

namespace {

// Counts open containers. Parsing does not recurse, but destroying or copying a nested PlistValue
// does, so the depth still needs a limit.
constexpr int kMaxDepth = 64;

struct Tag {
  std::string name;
  bool closing = false;
  bool selfClosing = false;
};

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(pos_);
    return false;
  }
  const std::string& error() const { return error_; }

  // Skips text, comments, the XML declaration and the doctype up to the next element tag.
  bool nextTag(Tag& tag) {
    for (;;) {
      std::size_t lt = s_.find('<', pos_);
      if (lt == std::string::npos) {
        pos_ = s_.size();
        return fail("unexpected end of document");
      }
      pos_ = lt;
      // Comments are tested before the "<!" case, since they begin the same way but may contain
      // '>' before their end.
      if (s_.compare(pos_, 4, "<!--") == 0) {
        std::size_t end = s_.find("-->", pos_ + 4);
        if (end == std::string::npos) return fail("unterminated comment");
        pos_ = end + 3;
        continue;
      }
      if (s_.compare(pos_, 2, "<?") == 0 || s_.compare(pos_, 2, "<!") == 0) {
        std::size_t end = s_.find('>', pos_);
        if (end == std::string::npos) return fail("unterminated declaration");
        pos_ = end + 1;
        continue;
      }
      std::size_t end = s_.find('>', pos_);
      if (end == std::string::npos) return fail("unterminated tag");
      std::string inner = s_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      // The caller reuses one Tag, so flags from the previous tag must be cleared.
      tag = Tag{};
      if (!inner.empty() && inner[0] == '/') {
        tag.closing = true;
        inner.erase(0, 1);
      }
      if (!inner.empty() && inner.back() == '/') {
        tag.selfClosing = true;
        inner.pop_back();
      }
      // The name ends at the first space, which drops attributes: plist version="1.0" gives plist.
      std::size_t nameEnd = 0;
      while (nameEnd < inner.size() && !std::isspace(static_cast<unsigned char>(inner[nameEnd])))
        ++nameEnd;
      tag.name = inner.substr(0, nameEnd);
      if (tag.name.empty()) return fail("empty tag");
      return true;
    }
  }

  // The raw text up to </name>, entity-decoded.
  bool textUntilClose(const std::string& name, std::string& out) {
    std::string close = "</" + name + ">";
    std::size_t end = s_.find(close, pos_);
    if (end == std::string::npos) return fail("missing " + close);
    out = decode(s_.substr(pos_, end - pos_));
    pos_ = end + close.size();
    return true;
  }

  // Parses one value whose opening tag has been read. Containers are walked with an explicit
  // stack so that deep nesting cannot exhaust the call stack.
  bool value(const Tag& first, PlistValue& out) {
    struct Frame {
      PlistValue value;
      std::string pendingKey;
      bool haveKey = false;
    };
    std::vector<Frame> stack;
    Tag tag = first;
    for (;;) {
      PlistValue leaf;
      bool isLeaf = true;
      // A closing tag turns the finished container into a leaf, which the end of the loop adds to
      // its parent. For a dict holding key a and integer 5: the dict is pushed, a becomes
      // pendingKey, 5 is set under a, then the closing tag pops the dict, and as the stack is now
      // empty it becomes the result.
      if (tag.closing) {
        if (stack.empty()) return fail("unexpected </" + tag.name + ">");
        const char* expected = stack.back().value.isDict() ? "dict" : "array";
        if (tag.name != expected) return fail("mismatched </" + tag.name + ">");
        if (stack.back().value.isDict() && stack.back().haveKey) return fail("key without value");
        leaf = std::move(stack.back().value);
        stack.pop_back();
      } else if (tag.name == "dict" || tag.name == "array") {
        PlistValue container = tag.name == "dict" ? PlistValue::dict() : PlistValue::array();
        if (tag.selfClosing) {
          leaf = std::move(container);
        } else {
          // Tested before the push, so 64 containers may be open at once and the 65th fails.
          if (stack.size() >= kMaxDepth) return fail("nesting too deep");
          stack.push_back({std::move(container), {}, false});
          isLeaf = false;
        }
      } else if (tag.name == "key") {
        if (stack.empty() || !stack.back().value.isDict()) return fail("key outside a dict");
        if (stack.back().haveKey) return fail("two keys in a row");
        std::string key;
        if (!tag.selfClosing && !textUntilClose("key", key)) return false;
        stack.back().pendingKey = std::move(key);
        stack.back().haveKey = true;
        isLeaf = false;
      } else if (tag.name == "true" || tag.name == "false") {
        if (!tag.selfClosing) {
          std::string ignored;
          if (!textUntilClose(tag.name, ignored)) return false;
        }
        leaf = PlistValue::boolean(tag.name == "true");
      } else if (tag.name == "string" || tag.name == "integer" || tag.name == "real" ||
                 tag.name == "data" || tag.name == "date") {
        std::string text;
        if (!tag.selfClosing && !textUntilClose(tag.name, text)) return false;
        if (tag.name == "integer") {
          char* end = nullptr;
          errno = 0;
          long long n = std::strtoll(text.c_str(), &end, 10);
          if (end == text.c_str() || errno == ERANGE) return fail("bad integer '" + text + "'");
          leaf = PlistValue::integer(n);
        } else if (tag.name == "real") {
          char* end = nullptr;
          double d = std::strtod(text.c_str(), &end);
          if (end == text.c_str()) return fail("bad real '" + text + "'");
          leaf = PlistValue::real(d);
        } else {
          leaf = PlistValue::string(std::move(text));
        }
      } else {
        return fail("unknown element <" + tag.name + ">");
      }

      if (isLeaf) {
        if (stack.empty()) {
          out = std::move(leaf);
          return true;
        }
        // For a finished container this is its parent, because its own frame has been popped.
        Frame& top = stack.back();
        if (top.value.isDict()) {
          if (!top.haveKey) return fail("dict value without a key");
          top.value.set(top.pendingKey, std::move(leaf));
          top.haveKey = false;
        } else {
          top.value.push(std::move(leaf));
        }
      }
      if (!nextTag(tag)) return false;
    }
  }

 private:
  static std::string decode(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    // A single pass, so decoded output is not decoded again: "&amp;lt;" becomes "&lt;". An
    // ampersand that starts none of the five entities is kept as it is.
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '&') {
        out += in[i];
        continue;
      }
      static const struct {
        const char* entity;
        char c;
      } entities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool matched = false;
      for (const auto& e : entities) {
        std::size_t n = std::strlen(e.entity);
        if (in.compare(i, n, e.entity) == 0) {
          out += e.c;
          i += n - 1;
          matched = true;
          break;
        }
      }
      if (!matched) out += '&';
    }
    return out;
  }

  const std::string& s_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

PlistValue parsePlist(const std::string& text, std::string* error) {
  Reader r(text);
  Tag tag;
  PlistValue root;
  bool ok = r.nextTag(tag);
  if (ok && tag.name == "plist" && !tag.closing) {
    if (tag.selfClosing) {
      ok = r.fail("empty plist");
    } else {
      ok = r.nextTag(tag);
    }
  }
  // Stops after the first complete value; what follows it, the closing plist tag included, is not
  // looked at.
  if (ok) ok = r.value(tag, root);
  if (!ok) {
    if (error) *error = r.error();
    return PlistValue();
  }
  return root;
}

// Skips to each character that can begin a number and lets strtod consume it. "{12,34}" with count
// 2 writes 12 and 34 and returns true; "{5}" writes 5 and 0 and returns false; "12,34" fills both
// but returns false for want of a brace. out must have room for count floats.
bool parsePlistNumbers(const std::string& text, float* out, int count) {
  int n = 0;
  const char* p = text.c_str();
  while (*p && n < count) {
    if (*p == '-' || *p == '+' || *p == '.' || std::isdigit(static_cast<unsigned char>(*p))) {
      char* end = nullptr;
      double d = std::strtod(p, &end);
      // A lone sign or dot is no number; stepping over it keeps the loop moving.
      if (end == p) {
        ++p;
        continue;
      }
      out[n++] = static_cast<float>(d);
      p = end;
    } else {
      ++p;
    }
  }
  for (int i = n; i < count; ++i) out[i] = 0;
  return n == count && text.find('{') != std::string::npos;
}

}  // namespace engine
