// Every data file of the app, each with the function that writes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/assets/canvas.h"

namespace assets {

struct Context {
  std::string out;                                // the data folder
  Fonts* fonts = nullptr;                         // Korean-capable bold font by default
  std::string boldFont, regularFont, markerFont;  // source font files to copy
};

struct Asset {
  std::string name;  // path under the data folder
  std::function<bool(Context&)> write;
};

std::vector<Asset> catalogue();

}  // namespace assets
