// Text in the browser: the game's TrueType files are the page's web fonts, one family per file
// named after it ("fonts/NanumGothic.ttf" is "NanumGothic").
#pragma once

#include <string>

namespace engine {

std::string webFontFamily(const std::string& fontFile);

}  // namespace engine
