// The page's folder as the server serves it: only known files inside it, never a listing, never
// a way out.
#include "server/web_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/server/harness.h"

namespace {

namespace fs = std::filesystem;
using server::WebResponse;
using server::WebRoot;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// site/ is the root; outside.html sits beside it, reachable only through a link.
class WebRootTest : public testing::Test {
 protected:
  WebRootTest() : site(fs::path(dir.path()) / "site") {
    write(site / "index.html", "<p>page</p>");
    write(site / "cardhall.wasm", "WASM");
    write(site / "cardhall.wasm.gz", "GZ");
    write(site / "fonts" / "a.woff2", "FONT");
    write(site / ".hidden.html", "hidden");
    write(site / "notes.xyz", "unknown type");
    write(site / "README", "no type");
    write(fs::path(dir.path()) / "outside.html", "secret");
    fs::create_directories(site / "empty.html");  // a folder named like a page
    fs::create_symlink(fs::path(dir.path()) / "outside.html", site / "out.html");
    fs::create_directory_symlink(dir.path(), site / "up");
    fs::create_symlink(site / "index.html", site / "alias.html");
  }

  WebResponse get(const std::string& path, const std::string& encoding = "") {
    return WebRoot(site.string()).lookup(path, encoding, "");
  }

  server_test::TempDir dir;
  fs::path site;
};

struct PathRow {
  const char* path;
  int status;
  const char* body;  // for 200
};

TEST_F(WebRootTest, ServesOnlyKnownFilesInsideTheFolder) {
  const PathRow rows[] = {
      {"/", 200, "<p>page</p>"},
      {"/index.html", 200, "<p>page</p>"},
      {"/index.html?v=2", 404, nullptr},  // the caller strips the query; "?" is no file here
      {"/fonts/a.woff2", 200, "FONT"},
      {"/fonts%2Fa.woff2", 200, "FONT"},
      {"/alias.html", 200, "<p>page</p>"},  // a link that stays inside
      {"/../outside.html", 400, nullptr},
      {"/fonts/../index.html", 400, nullptr},
      {"/%2e%2e/outside.html", 400, nullptr},
      {"/fonts/%2E%2E/%2E%2E/outside.html", 400, nullptr},
      {"//etc/passwd", 400, nullptr},
      {"/%2Fetc/passwd", 400, nullptr},
      {"index.html", 400, nullptr},
      {"/fonts\\..\\index.html", 400, nullptr},
      {"/.hidden.html", 400, nullptr},
      {"/bad%zzescape.html", 400, nullptr},
      {"/cut%2", 400, nullptr},
      {"/nul%00.html", 400, nullptr},
      {"/out.html", 404, nullptr},  // a link out of the folder
      {"/up/outside.html", 404, nullptr},
      {"/empty.html", 404, nullptr},  // a folder: never listed
      {"/fonts/", 400, nullptr},
      {"/notes.xyz", 404, nullptr},
      {"/README", 404, nullptr},
      {"/missing.html", 404, nullptr},
      {"/cardhall.wasm.gz", 404, nullptr},  // the compressed copies are no files of their own
  };
  for (const auto& row : rows) {
    WebResponse r = get(row.path);
    EXPECT_EQ(r.status, row.status) << row.path;
    if (row.status == 200) {
      EXPECT_EQ(r.body, row.body) << row.path;
    } else {
      EXPECT_EQ(r.body.find("secret"), std::string::npos) << row.path;
    }
  }
}

TEST_F(WebRootTest, TypesCompressedCopiesAndRevalidation) {
  WebResponse wasm = get("/cardhall.wasm", "gzip, deflate, br");
  EXPECT_EQ(wasm.contentType, "application/wasm");
  EXPECT_TRUE(wasm.gzip);
  EXPECT_EQ(wasm.body, "GZ");
  EXPECT_EQ(wasm.cacheControl, "no-cache");
  EXPECT_TRUE(wasm.vary);
  EXPECT_EQ(get("/cardhall.wasm").body, "WASM");
  EXPECT_EQ(get("/cardhall.wasm", "gzip;q=0, br").body, "WASM");
  EXPECT_EQ(get("/", "gzip").contentType, "text/html; charset=utf-8");
  EXPECT_EQ(get("/fonts/a.woff2", "gzip").gzip, false);  // no copy: the file itself

  // The tag differs between the plain file and its compressed copy, and answers 304 again.
  EXPECT_NE(wasm.etag, get("/cardhall.wasm").etag);
  WebResponse again = WebRoot(site.string()).lookup("/cardhall.wasm", "gzip", wasm.etag);
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());

  // A compressed copy older than its file is stale: the file goes out.
  fs::last_write_time(site / "cardhall.wasm.gz",
                      fs::last_write_time(site / "cardhall.wasm") - std::chrono::hours(1));
  EXPECT_EQ(get("/cardhall.wasm", "gzip").body, "WASM");

  // A changed file is read again, under a new tag.
  write(site / "index.html", "<p>new page</p>");
  fs::last_write_time(site / "index.html",
                      fs::last_write_time(site / "index.html") + std::chrono::seconds(2));
  WebRoot root(site.string());
  EXPECT_EQ(root.lookup("/", "", "").body, "<p>new page</p>");
}

TEST(WebRoot, RefusesAFolderThatIsNotThere) {
  EXPECT_THROW(WebRoot("/no/such/folder/for/the/page"), std::runtime_error);
}

TEST(WebRoot, AcceptEncoding) {
  const std::pair<const char*, bool> rows[] = {
      {"", false},           {"gzip", true},         {"deflate, gzip", true}, {"GZIP", true},
      {"gzip;q=0", false},   {"gzip; q=0.0", false}, {"gzip;q=0.5", true},    {"*", true},
      {"br, x-gzip", false}, {"identity", false},
  };
  for (const auto& [header, ok] : rows) EXPECT_EQ(WebRoot::acceptsGzip(header), ok) << header;
}

}  // namespace
