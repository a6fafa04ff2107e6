// Writers for the non-picture data files: sprite-sheet and particle .plist files, and
// synthesized WAV sound effects.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace assets {

struct SheetFrame {
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
};

// The XML property list a sprite-frame cache reads: per frame its rectangle in the atlas,
// offset, rotated flag, source colour rectangle and source size.
std::string sheetPlist(const std::vector<SheetFrame>& frames, const std::string& texture,
                       int atlasW, int atlasH);

// A flat dictionary of numbers and strings, written in key order as given.
struct PlistValue {
  std::string key;
  enum Kind { Real, Integer, Text } kind = Real;
  double real = 0;
  std::string text;
};
std::string flatPlist(const std::vector<PlistValue>& values);

// One partial of a sound: a sine sweep from f0 to f1 Hz over [start, start + length) seconds
// with an attack-decay envelope, plus an optional share of noise. `bright` adds the second and
// third harmonics (a bell or chime rather than a beep); `dull` passes the noise through a
// low-pass filter (0 white, towards 1 a soft thud, as a card on felt).
struct Tone {
  double start = 0, length = 0.1, f0 = 440, f1 = 440, volume = 0.5, noise = 0;
  double bright = 0, dull = 0;
};
// 16-bit mono PCM at 22050 Hz.
std::string wav(const std::vector<Tone>& tones);

bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace assets
