/*
 * Turns sprite sheets into named frames and hands them out by name. Loading a sheet resolves and
 * parses its file, finds its texture, then reads each entry in whichever key layout it uses and
 * stores a cleaned-up frame. Two maps work together: one from frame name to frame and defining
 * sheet, the other from sheet to the names it brought in, so that a sheet can be removed without
 * taking frames that another has since redefined. A third set remembers what has been logged, so
 * that a missing sheet or frame is reported once.
 */
#include "engine/ui/sprite_frame.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/log.h"
#include "engine/ui/plist.h"

namespace engine {

namespace {

// A finite, non-negative number that fits a picture; anything else reads as 0.
float sane(float v) { return std::isfinite(v) && v >= 0 && v <= 65536 ? v : 0; }
// Trim offsets may point either way, so negative values pass; NaN, infinities and anything beyond
// 65536 in size read as 0.
float saneSigned(float v) { return std::isfinite(v) && std::fabs(v) <= 65536 ? v : 0; }

// Keeps the trailing slash so that a file name can be appended: "ui/cards.plist" gives "ui/", and
// a name without a slash gives an empty string.
std::string folderOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

SpriteFrame* SpriteFrame::create(const std::string& textureName) {
  Texture2D* texture = TextureCache::getInstance().addImage(textureName);
  if (!texture) return nullptr;
  Size s = texture->getContentSize();
  return createWithTexture(texture, Rect(0, 0, s.width, s.height));
}

SpriteFrame* SpriteFrame::create(const std::string& textureName, const Rect& rect) {
  Texture2D* texture = TextureCache::getInstance().addImage(textureName);
  return texture ? createWithTexture(texture, rect) : nullptr;
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  return createWithTexture(texture, rect, false, Vec2::ZERO, rect.size);
}

// The other creators end here. The frame holds a counted reference to its texture, so the texture
// lives at least as long as the frame.
SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                            const Vec2& offset, const Size& originalSize) {
  if (!texture) return nullptr;
  auto* frame = new SpriteFrame();
  frame->texture_ = texture;
  frame->rect_ = rect;
  frame->rotated_ = rotated;
  frame->offset_ = offset;
  frame->originalSize_ = originalSize;
  frame->autorelease();
  return frame;
}

SpriteFrameCache& SpriteFrameCache::getInstance() {
  static SpriteFrameCache cache;
  return cache;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
  return sheets_.count(plist) != 0;
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
  if (sheets_.count(plist)) return;
  std::string path = resolveDataFile(plist);
  if (path.empty()) {
    // The "sheet:" and "frame:" prefixes keep a sheet and a frame of the same name apart in the
    // one set.
    if (reported_.insert("sheet:" + plist).second)
      log("SpriteFrameCache: sprite sheet '%s' not found", plist.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  PlistValue root = parsePlist(text.str(), &error);
  const PlistValue& frames = root["frames"];
  if (!frames.isDict()) {
    if (reported_.insert("sheet:" + plist).second)
      log("SpriteFrameCache: '%s' is not a sprite sheet: %s", plist.c_str(),
          error.empty() ? "no frames" : error.c_str());
    return;
  }
  const PlistValue& meta = root["metadata"];
  int format = meta.has("format") ? meta["format"].asInt() : 0;
  std::string textureName =
      meta["textureFileName"].asString(meta["realTextureFileName"].asString());
  // The fallback swaps the extension of the whole sheet path, so "ui/cards.plist" gives
  // "ui/cards.png" with its folder already in place. A name from the metadata is relative to the
  // sheet and needs the folder put in front.
  if (textureName.empty()) {
    textureName = plist;
    std::size_t dot = textureName.rfind('.');
    if (dot != std::string::npos) textureName.erase(dot);
    textureName += ".png";
  } else {
    textureName = folderOf(plist) + textureName;
  }
  Texture2D* texture = TextureCache::getInstance().addImage(textureName);
  if (!texture) return;  // the cache has logged the missing picture

  // Creating this entry is what marks the sheet as loaded. It happens only once the texture is
  // there, so a load that failed earlier is tried again on the next call.
  std::set<std::string>& names = sheets_[plist];
  const auto& keys = frames.keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const PlistValue& f = frames.items()[i];
    if (!f.isDict()) continue;
    float r[4] = {0, 0, 0, 0}, off[2] = {0, 0}, src[2] = {0, 0};
    bool rotated = false;
    // An entry's own keys count for more than the declared format: one with an "x" key is read as
    // separate numbers under any format number.
    if (format == 0 || f.has("x")) {
      r[0] = static_cast<float>(f["x"].asDouble());
      r[1] = static_cast<float>(f["y"].asDouble());
      r[2] = static_cast<float>(f["width"].asDouble());
      r[3] = static_cast<float>(f["height"].asDouble());
      off[0] = static_cast<float>(f["offsetX"].asDouble());
      off[1] = static_cast<float>(f["offsetY"].asDouble());
      // Without an original size the frame counts as untrimmed and takes the rectangle's own size.
      src[0] = static_cast<float>(f["originalWidth"].asDouble(r[2]));
      src[1] = static_cast<float>(f["originalHeight"].asDouble(r[3]));
    } else if (f.has("textureRect")) {  // format 3
      parsePlistNumbers(f["textureRect"].asString(), r, 4);
      parsePlistNumbers(f["spriteOffset"].asString(), off, 2);
      if (!parsePlistNumbers(f["spriteSourceSize"].asString(), src, 2))
        src[0] = r[2], src[1] = r[3];
      rotated = f["textureRotated"].asBool();
    } else {  // formats 1 and 2
      parsePlistNumbers(f["frame"].asString(), r, 4);
      parsePlistNumbers(f["offset"].asString(), off, 2);
      if (!parsePlistNumbers(f["sourceSize"].asString(), src, 2)) src[0] = r[2], src[1] = r[3];
      rotated = f["rotated"].asBool();
    }
    Rect rect(sane(r[0]), sane(r[1]), sane(r[2]), sane(r[3]));
    Size original(sane(src[0]), sane(src[1]));
    // One unusable side discards both: an original size of 0 by 50 is replaced by the rectangle's
    // size.
    if (original.width == 0 || original.height == 0) original = rect.size;
    SpriteFrame* frame = SpriteFrame::createWithTexture(
        texture, rect, rotated, Vec2(saneSigned(off[0]), saneSigned(off[1])), original);
    // The last definition of a name wins, and its entry names the new sheet.
    frames_[keys[i]] = Entry{frame, plist};
    names.insert(keys[i]);
  }
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
  auto sheet = sheets_.find(plist);
  if (sheet == sheets_.end()) return;
  for (const std::string& name : sheet->second) {
    auto it = frames_.find(name);
    // If sheets A and B both define a name and B was loaded later, the entry names B, so removing
    // A leaves the frame alone.
    if (it != frames_.end() && it->second.sheet == plist) frames_.erase(it);
  }
  sheets_.erase(sheet);
}

// A frame added under a name that a sheet defined replaces that one, and stays when the sheet is
// removed.
void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame) return;
  frames_[name] = Entry{frame, {}};
}

// The sheet still counts as loaded, so adding it again does not bring the frame back; the sheet
// has to be removed first.
void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) { frames_.erase(name); }

void SpriteFrameCache::removeSpriteFrames() {
  frames_.clear();
  sheets_.clear();
  // Names already reported can be logged afresh after a full reset.
  reported_.clear();
}

// The pointer is borrowed from the cache; a caller that keeps it past the entry's removal must
// hold its own reference.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) {
  auto it = frames_.find(name);
  if (it != frames_.end()) return it->second.frame.get();
  if (reported_.insert("frame:" + name).second)
    log("SpriteFrameCache: no sprite frame named '%s' (is its sheet loaded?)", name.c_str());
  return nullptr;
}

}  // namespace engine
