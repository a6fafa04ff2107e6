// Game log files are written on a thread of their own; what is queued when the writer goes
// (the server stopping) is still written, and a folder that is missing is made.
#include "server/play/game_log_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/server/harness.h"

namespace server_test {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GameLogWriter, EveryQueuedFileIsWrittenBeforeTheWriterGoes) {
  TempDir tmp;
  const std::string dir = tmp.file("not/made/yet");
  {
    server::GameLogWriter files(dir);
    for (int id = 1; id <= 50; ++id) files.write(id, "game " + std::to_string(id) + "\n");
  }
  for (int id = 1; id <= 50; ++id)
    EXPECT_EQ(readFile(dir + "/game-" + std::to_string(id) + ".log"),
              "game " + std::to_string(id) + "\n");
}

// The failure is logged with the path; the writer lives on for the next game.
TEST(GameLogWriter, AFolderThatCannotBeMadeLosesTheFileOnly) {
  TempDir tmp;
  std::ofstream(tmp.file("taken")) << "a file where the folder should be";
  server::GameLogWriter files(tmp.file("taken"));
  files.write(7, "lost\n");
  files.flush();
  EXPECT_FALSE(std::ifstream(tmp.file("taken/game-7.log")).good());
  files.write(8, "lost too\n");
  files.flush();
}

}  // namespace
}  // namespace server_test
