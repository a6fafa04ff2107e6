/*
 * Finds picture files by name, reads their pixel size and keeps one shared texture for each name
 * that worked. A request goes from the cache to the record of known misses, then to the search
 * path, then to the size readers, and only a picture whose size was read is stored. The readers
 * try the PNG header, then the JPEG markers, then, outside the browser, a full decode. Pixel data
 * is not loaded into the texture here; a backend attaches it together with the function that frees
 * it.
 */
#include "engine/ui/texture.h"

#ifndef __EMSCRIPTEN__
#include <SDL_image.h>
#endif

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "engine/file_utils.h"
#include "engine/log.h"

namespace engine {

Texture2D::Texture2D(std::string name, std::string path, int width, int height)
    : name_(std::move(name)), path_(std::move(path)), width_(width), height_(height) {}

Texture2D::~Texture2D() {
  if (backendData_ && backendDeleter_) backendDeleter_(backendData_);
}

void Texture2D::setBackendData(void* data, std::function<void(void*)> deleter) {
  // The old data goes through its own deleter before that deleter is replaced. Passing the same
  // pointer again only swaps the deleter, so data still in use is not freed.
  if (backendData_ && backendDeleter_ && backendData_ != data) backendDeleter_(backendData_);
  backendData_ = data;
  backendDeleter_ = std::move(deleter);
}

TextureCache& TextureCache::getInstance() {
  static TextureCache cache;
  return cache;
}

Texture2D* TextureCache::addImage(const std::string& name) {
  auto it = textures_.find(name);
  if (it != textures_.end()) return it->second.get();
  // A reported name fails here without another disk search, even if the file has appeared since,
  // until removeAllTextures clears the record.
  if (reportedMissing_.count(name)) return nullptr;
  // Picture names are often built from numbers the server sends; past this many distinct
  // misses the log (and this set) stop growing.
  constexpr std::size_t kMaxReported = 1000;
  auto miss = [&](const std::string& message) {
    // Once the record is full, new misses are no longer remembered, so each request for such a
    // name searches for the file again.
    if (reportedMissing_.size() < kMaxReported) {
      log("TextureCache: %s", message.c_str());
      reportedMissing_[name] = true;
      if (reportedMissing_.size() == kMaxReported)
        log("TextureCache: too many missing pictures; further ones are not reported");
    }
    return nullptr;
  };
  std::string path = resolveDataFile(name);
  int w = 0, h = 0;
  if (path.empty())
    return miss("picture '" + name + "' not found in the data folder (CARDHALL_DATA)");
  if (!readPictureSize(path, &w, &h)) return miss("'" + path + "' is not a readable picture");
  RefPtr<Texture2D> texture(new Texture2D(name, path, w, h));
  texture->release();  // the RefPtr holds the only reference
  textures_[name] = texture;
  return texture.get();
}

Texture2D* TextureCache::getTextureForKey(const std::string& name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? nullptr : it->second.get();
}

void TextureCache::removeTextureForKey(const std::string& name) { textures_.erase(name); }

void TextureCache::removeAllTextures() {
  textures_.clear();
  reportedMissing_.clear();
}

namespace {

// Most significant byte first: 00 00 01 2C gives 300. The casts come before the shifts so that a
// high top byte does not overflow a signed int.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

bool pngSize(const std::vector<unsigned char>& b, int* w, int* h) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 24 bytes are the signature (8), the chunk length (4), the chunk type (4), the width (4)
  // and the height (4). The length test comes first because a short file gives a shorter buffer.
  if (b.size() < 24 || !std::equal(sig, sig + 8, b.begin())) return false;
  if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return false;
  std::uint32_t pw = be32(&b[16]), ph = be32(&b[20]);
  if (pw == 0 || ph == 0 || pw > 65535 || ph > 65535) return false;
  *w = static_cast<int>(pw);
  *h = static_cast<int>(ph);
  return true;
}

// Walks the JPEG markers up to the first start-of-frame, which holds the size.
bool jpegSize(std::ifstream& in, int* w, int* h) {
  unsigned char soi[2];
  if (!in.read(reinterpret_cast<char*>(soi), 2) || soi[0] != 0xff || soi[1] != 0xd8) return false;
  for (int guard = 0; guard < 10000; ++guard) {
    int c = in.get();
    if (c != 0xff) return false;
    int marker;
    do marker = in.get();
    while (marker == 0xff);
    if (marker == EOF) return false;
    // These markers stand alone with no length field, so the next marker follows directly.
    if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) continue;
    unsigned char len[2];
    if (!in.read(reinterpret_cast<char*>(len), 2)) return false;
    int length = (len[0] << 8) | len[1];
    // The length counts its own two bytes; a smaller value would make the skip below go backwards.
    if (length < 2) return false;
    // C4, C8 and CC lie inside the start-of-frame range but are not frame headers.
    bool sof =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof) {
      unsigned char f[5];
      // After the length come the precision, height and width, so 08 02 58 03 20 means 800 wide
      // and 600 high.
      if (length < 7 || !in.read(reinterpret_cast<char*>(f), 5)) return false;
      int ph = (f[1] << 8) | f[2], pw = (f[3] << 8) | f[4];
      if (pw == 0 || ph == 0) return false;
      *w = pw;
      *h = ph;
      return true;
    }
    in.seekg(length - 2, std::ios::cur);
    if (!in) return false;
  }
  return false;
}

}  // namespace

std::string resolveDataFile(const std::string& name) {
  // Asked first without logging, so that the caller reports a miss once, in its own words.
  FileUtils* files = FileUtils::getInstance();
  return files->isFileExist(name) ? files->fullPathForFilename(name) : std::string();
}

bool readPictureSize(const std::string& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<unsigned char> head(24);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than 24 bytes fills only part of the buffer; trimming it keeps the header tests
  // off bytes that were never read.
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (pngSize(head, width, height)) return true;
  if (head.size() >= 2 && head[0] == 0xff && head[1] == 0xd8) {
    // A short read leaves the stream in a failed state, and the seek would then do nothing.
    in.clear();
    in.seekg(0);
    if (jpegSize(in, width, height)) return true;
  }
#ifndef __EMSCRIPTEN__
  // Anything else SDL2_image can decode; this needs no video subsystem.
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) return false;
  *width = s->w;
  *height = s->h;
  SDL_FreeSurface(s);
  return *width > 0 && *height > 0;
#else
  // The browser build ships only PNG and JPEG pictures.
  return false;
#endif
}

}  // namespace engine
