// The client's page served from a folder (--web-root DIR) on the game port: files with a known
// type only, never a folder listing, nothing outside DIR. A request path that leaves the
// folder (".." or an empty segment), names a hidden file, or is not a plain file inside it
// (a symbolic link out of the folder, a folder) is refused. A gzipped copy beside a file
// ("cardhall.wasm.gz") is sent in its place to a client that accepts gzip. Files are
// revalidated on every load (their names do not change between builds) with an entity tag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace server {

struct WebResponse {
  int status = 404;
  std::string contentType = "text/plain";
  std::string body;
  std::string etag;
  std::string cacheControl;
  bool gzip = false;  // the body is the gzipped copy
  bool vary = false;  // the answer depends on Accept-Encoding
};

class WebRoot {
 public:
  // Throws std::runtime_error when `dir` is not a folder.
  explicit WebRoot(const std::string& dir);

  // `path` is the request target without its query, as sent (percent-encoded).
  WebResponse lookup(std::string_view path, std::string_view acceptEncoding,
                     std::string_view ifNoneMatch) const;

  const std::filesystem::path& folder() const { return root_; }

  // The type a file is served with; empty for files that are not served.
  static std::string contentTypeFor(const std::string& fileName);
  // Whether an Accept-Encoding header allows gzip.
  static bool acceptsGzip(std::string_view acceptEncoding);
  static constexpr std::uintmax_t kMaxFileBytes = 64 * 1024 * 1024;

 private:
  struct Cached {
    std::filesystem::file_time_type mtime;
    std::uintmax_t size = 0;
    std::string body;
  };
  // The canonical path of a plain file inside the folder, or empty.
  std::filesystem::path inside(const std::filesystem::path& relative) const;
  // The file's bytes (kept while its time and size stay), or false.
  bool read(const std::filesystem::path& file, std::string& body, std::string& etag) const;

  std::filesystem::path root_;
  mutable std::map<std::string, Cached> cache_;
};

}  // namespace server
