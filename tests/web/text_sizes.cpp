// The desktop's text sizes, for the browser test that compares the page's with them:
//   web_text_sizes FONT SIZE TEXT...  ->  one JSON object per line:
//   {"font":..,"size":..,"height":..,"skip":..,"widths":[..]}
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ui/font.h"

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: web_text_sizes FONT SIZE TEXT...\n");
    return 2;
  }
  engine::FontService& fonts = engine::FontService::getInstance();
  const std::string font = argv[1];
  const int size = std::atoi(argv[2]);
  if (!fonts.isAvailable(font, size)) return 1;
  std::printf("{\"font\":%s,\"size\":%d,\"height\":%g,\"skip\":%g,\"widths\":[",
              quoted(font).c_str(), size, fonts.lineHeight(font, size), fonts.lineSkip(font, size));
  for (int i = 3; i < argc; ++i)
    std::printf("%s%g", i > 3 ? "," : "", fonts.measureLine(font, size, argv[i]).width);
  std::printf("]}\n");
  return 0;
}
