// The data generator is deterministic: two runs write the same bytes, equal to the build's own
// data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, just like an empty file, so a caller that
// cares must check for that.
std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

// The single quotes keep the shell from splitting a path at a space, as in "Marker Felt.ttf"; the
// path itself must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(AssetsTest, TwoRunsWriteTheSameBytes) {
  const char* env = std::getenv("CARDHALL_DATA");
  ASSERT_NE(env, nullptr) << "tests run with CARDHALL_DATA set to the build's data folder";
  const fs::path data = env;
  // The build folder holds both the data and the generator.
  const fs::path tool = data.parent_path() / "tools" / "assets" / "cardhall-assets";
  ASSERT_TRUE(fs::exists(tool)) << tool;

  const char* files[] = {"07.png",
                         "53.png",
                         "c_12.png",
                         "item_21.png",
                         "skin_2.jpg",
                         "popup_box_default.plist",
                         "particle_win.plist",
                         "win.wav",
                         "help.png"};
  std::string only;
  // The first name gets no comma because the list is still empty: "07.png,53.png,...".
  for (const char* f : files) only += std::string(only.empty() ? "" : ",") + f;

  // The process id keeps test processes running at the same time out of each other's folders.
  const fs::path base = fs::temp_directory_path() / ("cardhall-assets-" + std::to_string(getpid()));
  fs::remove_all(base);
  // Only the output folder differs between the two commands.
  for (const char* run : {"a", "b"}) {
    std::string cmd = quoted(tool) + " " + quoted(base / run) + " --bold " +
                      quoted(data / "fonts/NanumGothicBold.ttf") + " --regular " +
                      quoted(data / "fonts/NanumGothic.ttf") + " --marker " +
                      quoted(data / "fonts/Marker Felt.ttf") + " --only " + only;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  for (const char* f : files) {
    SCOPED_TRACE(f);
    std::string a = readBytes(base / "a" / f);
    // Without this check, a file missing from all three folders would compare equal as empty
    // strings.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, readBytes(base / "b" / f));
    EXPECT_EQ(a, readBytes(data / f));
  }
  // The sheet's atlas comes with its frame list.
  EXPECT_EQ(readBytes(base / "a" / "popup_box_default.png"),
            readBytes(data / "popup_box_default.png"));
  // A failed ASSERT returns before this line and leaves the output on disk; a failed EXPECT still
  // gets here.
  fs::remove_all(base);
}

}  // namespace
