// cardhall-assets: writes the app's pictures, sprite sheets, particle files, sounds and
// fonts into a data folder. Deterministic and offline; it does nothing when the folder
// already holds the output of this very build of the generator.
//
//   cardhall-assets OUT --bold FILE --regular FILE --marker FILE [--only a,b,...]
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tools/assets/catalogue.h"

namespace fs = std::filesystem;

namespace {

// Identifies this build of the generator: when it changes, everything is written again.
std::string generatorIdentity() {
  struct stat st {};
  if (stat("/proc/self/exe", &st) != 0) return "unknown";
  std::ostringstream o;
  o << "cardhall-assets " << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
  return o.str();
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

int usage() {
  std::fprintf(stderr,
               "usage: cardhall-assets OUT --bold FILE --regular FILE --marker FILE "
               "[--only NAME,...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  assets::Context ctx;
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--bold")
      ctx.boldFont = value();
    else if (arg == "--regular")
      ctx.regularFont = value();
    else if (arg == "--marker")
      ctx.markerFont = value();
    else if (arg == "--only") {
      std::stringstream list(value());
      for (std::string name; std::getline(list, name, ',');) only.insert(name);
    } else if (!arg.empty() && arg[0] != '-' && ctx.out.empty())
      ctx.out = arg;
    else
      return usage();
  }
  if (ctx.out.empty() || ctx.boldFont.empty() || ctx.regularFont.empty() || ctx.markerFont.empty())
    return usage();

  auto all = assets::catalogue();
  const fs::path stampPath = fs::path(ctx.out) / ".cardhall-assets";
  const std::string stamp = generatorIdentity() + "\n";
  if (only.empty()) {
    bool complete = fs::exists(stampPath) && readAll(stampPath) == stamp;
    for (const auto& a : all) complete = complete && fs::exists(fs::path(ctx.out) / a.name);
    if (complete) return 0;
  }

  std::error_code ec;
  fs::create_directories(fs::path(ctx.out) / "fonts", ec);
  if (ec) {
    std::fprintf(stderr, "cardhall-assets: cannot create %s: %s\n", ctx.out.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // Surfaces and fonts need no video subsystem, so this runs on machines without a display.
  if (TTF_Init() != 0) {
    std::fprintf(stderr, "cardhall-assets: TTF_Init: %s\n", TTF_GetError());
    return 1;
  }
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  int failures = 0;
  {
    assets::Fonts fonts(ctx.boldFont);
    ctx.fonts = &fonts;
    if (!fonts.get(12)) {
      ++failures;
    } else {
      for (const auto& a : all) {
        if (!only.empty() && !only.count(a.name)) continue;
        if (!a.write(ctx)) {
          std::fprintf(stderr, "cardhall-assets: failed to write %s\n", a.name.c_str());
          ++failures;
        }
      }
    }
  }
  IMG_Quit();
  TTF_Quit();
  if (failures) {
    fs::remove(stampPath, ec);
    return 1;
  }
  if (only.empty()) {
    std::ofstream(stampPath, std::ios::trunc) << stamp;
    std::printf("cardhall-assets: wrote %zu files to %s\n", all.size(), ctx.out.c_str());
  }
  return 0;
}
