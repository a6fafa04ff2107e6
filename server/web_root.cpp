/*
 * Turns a request path into a file's bytes and headers. The path is decoded, split into checked
 * segments and matched to a known type before the disk is touched; then links are resolved and the
 * real place compared with the root. A fresh gzipped copy is preferred when the client takes one,
 * and a matching entity tag empties the answer to a 304. File bytes are kept in a cache that const
 * calls change without a lock, so lookups must not overlap.
 */
#include "server/web_root.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace server {

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; false on a broken escape or a NUL.
bool decode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must be there: "%41" has size 3 and passes, "%4" has size 2 and is refused.
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]);
      int lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // For example "%2e" gives 2 * 16 + 14 = 46, a dot.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Catches a raw NUL as well as "%00"; the system would end the file name there.
    if (c == '\0') return false;
    out += c;
  }
  return true;
}

WebResponse refused(int status, const char* why) {
  WebResponse r;
  r.status = status;
  r.body = why;
  return r;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

WebRoot::WebRoot(const std::string& dir) {
  std::error_code ec;
  // Resolving links here lets inside() compare this path with other canonical paths part by part.
  root_ = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(root_, ec))
    throw std::runtime_error("--web-root " + dir + ": not a folder");
}

std::string WebRoot::contentTypeFor(const std::string& fileName) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".data", "application/octet-stream"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff2", "font/woff2"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The last dot decides, so "cardhall.wasm.gz" is looked up as ".gz", which has no entry: a
  // packed copy cannot be requested by its own name.
  auto dot = fileName.rfind('.');
  if (dot == std::string::npos) return {};
  auto it = types.find(lower(fileName.substr(dot)));
  return it == types.end() ? std::string() : it->second;
}

bool WebRoot::acceptsGzip(std::string_view header) {
  // "gzip" as one of the listed codings, unless its quality is zero.
  std::string h = lower(std::string(header));
  std::size_t start = 0;
  // An empty header still makes one pass, with an empty name that matches nothing, and ends in
  // false.
  while (start <= h.size()) {
    std::size_t comma = h.find(',', start);
    std::string item =
        h.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::size_t semi = item.find(';');
    std::string name = item.substr(0, semi);
    auto trim = [](std::string& s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    };
    trim(name);
    if (name == "gzip" || name == "*") {
      bool zero = false;
      if (semi != std::string::npos) {
        std::string params = item.substr(semi + 1);
        std::size_t q = params.find("q=");
        if (q != std::string::npos) {
          std::string v = params.substr(q + 2);
          trim(v);
          // "q=0" and "q=0.000" rule the coding out, "q=0.5" does not. Text that is no number
          // reads as 0 and rules it out too; an empty value does not.
          zero = !v.empty() && std::strtod(v.c_str(), nullptr) <= 0;
        }
      }
      if (!zero) return true;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

fs::path WebRoot::inside(const fs::path& relative) const {
  std::error_code ec;
  // Also fails for a path that does not exist, which lookup() then answers with 404.
  fs::path real = fs::canonical(root_ / relative, ec);
  if (ec) return {};
  // Symbolic links are followed, so the real place must still be under the folder.
  auto r = real.begin();
  // Whole path parts are compared, not characters: with the root /srv/web, the file /srv/web2/a
  // differs at "web2" although the text begins the same.
  for (auto p = root_.begin(); p != root_.end(); ++p, ++r)
    if (r == real.end() || *r != *p) return {};
  if (!fs::is_regular_file(real, ec)) return {};
  return real;
}

bool WebRoot::read(const fs::path& file, std::string& body, std::string& etag) const {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return false;
  auto mtime = fs::last_write_time(file, ec);
  if (ec) return false;
  char tag[64];
  // The tag is size and modification time in hex, inside the quotes that entity tags need; 255
  // bytes gives "ff-" and then the time. A change of either makes a new tag.
  std::snprintf(tag, sizeof tag, "\"%jx-%llx\"", static_cast<std::uintmax_t>(size),
                static_cast<unsigned long long>(mtime.time_since_epoch().count()));
  etag = tag;
  auto& entry = cache_[file.string()];
  if (entry.mtime != mtime || entry.size != size || entry.body.size() != size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // The file may have shrunk since its size was taken. The entry is dropped rather than filled
    // with a partial body, and the reference to it is dead after the erase.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
      cache_.erase(file.string());
      return false;
    }
    entry = Cached{mtime, size, std::move(bytes)};
  }
  body = entry.body;
  return true;
}

WebResponse WebRoot::lookup(std::string_view path, std::string_view acceptEncoding,
                            std::string_view ifNoneMatch) const {
  std::string decoded;
  // Decoding comes before the split, so "%2e%2e" and "%2f" meet the segment checks as ".." and
  // "/".
  if (!decode(path, decoded)) return refused(400, "bad path\n");
  if (decoded.empty() || decoded[0] != '/') return refused(400, "bad path\n");
  std::string rest = decoded.substr(1);
  if (rest.empty()) rest = "index.html";
  // Every segment a plain name: no "..", ".", hidden file, empty segment (an absolute path
  // after the first slash), or backslash.
  std::vector<std::string> segments;
  // "img/a.png" becomes "img" and "a.png". A trailing slash leaves an empty last segment and is
  // refused.
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = rest.find('/', start);
    std::string seg =
        rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg[0] == '.' || seg.find('\\') != std::string::npos)
      return refused(400, "bad path\n");
    segments.push_back(seg);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  fs::path relative;
  for (const auto& s : segments) relative /= s;
  const std::string type = contentTypeFor(segments.back());
  if (type.empty()) return refused(404, "not found\n");
  fs::path file = inside(relative);
  if (file.empty()) return refused(404, "not found\n");

  WebResponse r;
  r.status = 200;
  r.contentType = type;
  r.cacheControl = "no-cache";
  r.vary = true;
  bool sent = false;
  if (acceptsGzip(acceptEncoding)) {
    // concat adds to the name without a separator: js/app.js becomes js/app.js.gz.
    fs::path packed = inside(fs::path(relative).concat(".gz"));
    std::error_code ec;
    // A copy older than the file is stale and not used.
    if (!packed.empty() && fs::last_write_time(packed, ec) >= fs::last_write_time(file, ec) &&
        !ec && read(packed, r.body, r.etag)) {
      r.gzip = true;
      // Goes in before the closing quote, so "ff-1a" becomes "ff-1a-gz". The packed bytes thus
      // never share a tag with the plain file.
      r.etag.insert(r.etag.size() - 1, "-gz");
      sent = true;
    }
  }
  // Reached also when the packed copy could not be read; read() then replaces the body and tag. A
  // file over kMaxFileBytes ends here as 404.
  if (!sent && !read(file, r.body, r.etag)) return refused(404, "not found\n");
  if (!ifNoneMatch.empty() && ifNoneMatch == r.etag) {
    r.status = 304;
    r.body.clear();
  }
  return r;
}

}  // namespace server
