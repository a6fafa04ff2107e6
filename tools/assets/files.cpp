/*
 * Builds property lists and a WAV sound as byte strings in memory, and puts such a string on disk
 * in a separate step. The two plist builders share one XML header but differ in shape: one nests a
 * dictionary per frame and adds texture metadata, the other writes typed values in a flat list.
 * The sound builder sums its tones into one buffer of doubles, then clamps and quantizes it and
 * sets a RIFF header in front. The builders simply return their string; the disk step reports
 * failure through its result.
 */
#include "tools/assets/files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace assets {

namespace {

const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Six significant digits without trailing zeros: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Appends the low bytes of `v`, least significant first whatever the host's byte order, as RIFF
// requires: 22050 (0x5622) in 4 bytes becomes 22 56 00 00.
void le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string sheetPlist(const std::vector<SheetFrame>& frames, const std::string& texture,
                       int atlasW, int atlasH) {
  std::ostringstream o;
  o << kHeader << "<dict>\n  <key>frames</key>\n  <dict>\n";
  for (const auto& f : frames) {
    o << "    <key>" << f.name << "</key>\n    <dict>\n"
      << "      <key>frame</key><string>{{" << f.x << "," << f.y << "},{" << f.w << "," << f.h
      << "}}</string>\n"
      << "      <key>offset</key><string>{0,0}</string>\n"
      << "      <key>rotated</key><false/>\n"
      << "      <key>sourceColorRect</key><string>{{0,0},{" << f.w << "," << f.h << "}}</string>\n"
      << "      <key>sourceSize</key><string>{" << f.w << "," << f.h << "}</string>\n"
      << "    </dict>\n";
  }
  o << "  </dict>\n  <key>metadata</key>\n  <dict>\n"
    << "    <key>format</key><integer>2</integer>\n"
    << "    <key>realTextureFileName</key><string>" << texture << "</string>\n"
    << "    <key>size</key><string>{" << atlasW << "," << atlasH << "}</string>\n"
    << "    <key>textureFileName</key><string>" << texture << "</string>\n"
    << "  </dict>\n</dict>\n</plist>\n";
  return o.str();
}

std::string flatPlist(const std::vector<PlistValue>& values) {
  std::ostringstream o;
  o << kHeader << "<dict>\n";
  for (const auto& v : values) {
    o << "  <key>" << v.key << "</key>";
    switch (v.kind) {
      case PlistValue::Real:
        o << "<real>" << number(v.real) << "</real>\n";
        break;
      case PlistValue::Integer:
        // Halves round away from zero: 2.5 is written as 3.
        o << "<integer>" << static_cast<long>(std::lround(v.real)) << "</integer>\n";
        break;
      case PlistValue::Text:
        o << "<string>" << v.text << "</string>\n";
        break;
    }
  }
  o << "</dict>\n</plist>\n";
  return o.str();
}

std::string wav(const std::vector<Tone>& tones) {
  constexpr int kRate = 22050;
  constexpr double kPi = 3.14159265358979323846;
  double total = 0;
  // The latest end of a tone sets the duration, so tones may overlap or leave gaps.
  for (const auto& t : tones) total = std::max(total, t.start + t.length);
  // The added sample keeps the buffer non-empty even without tones; 0.5 s gives 11026 samples.
  const int samples = static_cast<int>(std::ceil(total * kRate)) + 1;
  std::vector<double> mixBuf(samples, 0.0);
  std::uint32_t noiseState = 0x12345678u;  // fixed seed: the same bytes every run
  for (const auto& t : tones) {
    int first = static_cast<int>(t.start * kRate);
    int count = static_cast<int>(t.length * kRate);
    double phase = 0, filtered = 0;
    for (int i = 0; i < count && first + i < samples; ++i) {
      double u = static_cast<double>(i) / count;
      double f = t.f0 + (t.f1 - t.f0) * u;
      // Phase is accumulated step by step, so the wave stays continuous while its frequency
      // sweeps.
      phase += 2 * kPi * f / kRate;
      // The attack rises over the first twentieth of the tone (u = 0.05 gives 1), then the power
      // curve fades it out.
      double attack = std::min(1.0, u * 20);
      double env = attack * std::pow(1 - u, 1.5);
      // Unsigned wrap-around is part of the generator. The state runs on from tone to tone, even
      // for those without noise, so lengthening one changes the noise of the later ones.
      noiseState = noiseState * 1664525u + 1013904223u;
      double noise = (static_cast<double>(noiseState >> 8) / (1u << 24)) * 2 - 1;
      filtered += (1 - t.dull) * (noise - filtered);
      // The low-pass loses loudness; give it back so `noise` keeps meaning the share.
      double shaped = t.dull > 0 ? filtered * (1 + 3 * t.dull) : noise;
      double tone = std::sin(phase) + t.bright * (0.5 * std::sin(2 * phase) +
                                                  0.25 * std::sin(3 * phase) * std::pow(1 - u, 2));
      // 0.75 is the sum of the harmonics' weights, 0.5 + 0.25, which holds a fully bright tone
      // within -1..1.
      tone /= 1 + 0.75 * t.bright;
      mixBuf[first + i] += t.volume * env * ((1 - t.noise) * tone + t.noise * shaped);
    }
  }
  std::string data;
  for (double v : mixBuf) {
    // Overlapping tones can sum past 1, so the clamp must come before the narrowing to 16 bits.
    auto s = static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 32000);
    le(data, static_cast<std::uint16_t>(s), 2);
  }
  std::string out = "RIFF";
  // The size excludes the first 8 bytes of the 44-byte header, hence 36.
  le(out, static_cast<std::uint32_t>(36 + data.size()), 4);
  out += "WAVEfmt ";
  le(out, 16, 4);
  le(out, 1, 2);  // PCM
  le(out, 1, 2);  // mono
  le(out, kRate, 4);
  le(out, kRate * 2, 4);
  le(out, 2, 2);
  le(out, 16, 2);
  out += "data";
  le(out, static_cast<std::uint32_t>(data.size()), 4);
  return out + data;
}

// Replaces what the file held. A failed open makes the write a no-op and leaves the stream failed,
// so one test covers both.
bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "cardhall-assets: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace assets
