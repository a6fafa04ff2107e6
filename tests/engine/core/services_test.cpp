/*
 * Checks file lookup, sound, random numbers, the headless app's clock and reference counting.
 * FileUtils and AudioEngine are process-wide singletons, so the file and audio tests share a
 * fixture that resets FileUtils before and after each test and gives it a fresh folder with one
 * known file. Sounds go by name to AudioEngine, which passes the full path of a found file to its
 * backend, while the headless app keeps the names as they were asked for. LogCapture objects are
 * created just before the calls whose log lines are counted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

// A data folder of its own, put first in the search path.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/cardhall-data-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    std::ofstream(folder_ + "/coin.wav") << "RIFF";
    FileUtils::getInstance()->reset();
    FileUtils::getInstance()->addSearchPath(folder_, true);
  }
  void TearDown() override {
    FileUtils::getInstance()->reset();
    std::string cmd = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string folder_;
};

TEST_F(DataFolderTest, FilesAreFoundAndMissesReportedOnceByName) {
  FileUtils* files = FileUtils::getInstance();
  EXPECT_EQ(files->fullPathForFilename("coin.wav"), folder_ + "/coin.wav");
  EXPECT_EQ(files->getStringFromFile("coin.wav"), "RIFF");
  LogCapture captured;
  EXPECT_EQ(files->fullPathForFilename("nothing.png"), "");
  EXPECT_EQ(files->fullPathForFilename("nothing.png"), "");
  EXPECT_EQ(captured.count("nothing.png"), 1);
  // substr(5) cuts "/tmp/" off, so the name climbs out of the folder and back into it, to a file
  // that exists. The empty result therefore comes from the rule against '..' and not from a
  // missing file.
  EXPECT_EQ(files->fullPathForFilename("../" + folder_.substr(5) + "/coin.wav"), "");
  EXPECT_TRUE(captured.contains("may not contain '..'"));
}

TEST_F(DataFolderTest, MissesFromEndlessNamesStopBeingLogged) {
  // Names built from server numbers ("item_%d.png") must not grow memory or the log forever.
  LogCapture captured;
  for (int i = 0; i < 1500; ++i)
    FileUtils::getInstance()->fullPathForFilename("item_" + std::to_string(i) + ".png");
  // 1500 different misses leave 1001 lines, which fits 1000 named ones and a single notice that
  // naming stops; the last 500 add nothing.
  EXPECT_EQ(captured.lines().size(), 1001u);
  EXPECT_TRUE(captured.contains("no longer naming"));
}

TEST_F(DataFolderTest, TheDataFolderComesFromTheEnvironment) {
  const char* old = std::getenv("CARDHALL_DATA");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards old only tells
  // whether the variable was set.
  std::string saved = old ? old : "";
  ::setenv("CARDHALL_DATA", "/somewhere/data", 1);
  EXPECT_EQ(FileUtils::defaultDataFolder(), "/somewhere/data/");
  ::unsetenv("CARDHALL_DATA");
  std::string fallback = FileUtils::defaultDataFolder();
  EXPECT_EQ(fallback.substr(fallback.size() - 6), "/data/");  // beside the executable
  if (old) ::setenv("CARDHALL_DATA", saved.c_str(), 1);
}

class RecordingBackend : public AudioBackend {
 public:
  void preload(const std::string& path) override { preloaded.push_back(path); }
  bool play(unsigned int, const std::string& path, bool, float, float, float) override {
    played.push_back(path);
    return true;
  }
  void stop(unsigned int) override {}
  void stopAll() override {}
  void setVolume(float v) override { volume = v; }
  std::vector<std::string> preloaded, played;
  // Starts outside 0 to 1, so the 0 checked later can only have come through setVolume.
  float volume = -1;
};

TEST_F(DataFolderTest, AudioRecordsWhatWasPlayedAndPassesFoundFilesOn) {
  headless::HeadlessApp app;
  AudioEngine* audio = AudioEngine::getInstance();
  RecordingBackend backend;
  audio->setBackend(&backend);
  audio->preloadEffect("coin.wav");
  audio->setEffectsVolume(0.5f);
  unsigned int id = audio->playEffect("coin.wav");
  LogCapture captured;
  // A missing file yields id 0 and never reaches the backend, yet the app's record still lists the
  // request, as the three names below show.
  EXPECT_EQ(audio->playEffect("missing.wav"), 0u);
  audio->playEffect("missing.wav");
  EXPECT_EQ(captured.count("missing.wav"), 1);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(app.playedFiles(),
            (std::vector<std::string>{"coin.wav", "missing.wav", "missing.wav"}));
  EXPECT_FLOAT_EQ(app.playedEffects()[0].volume, 0.5f);
  EXPECT_EQ(backend.played, (std::vector<std::string>{folder_ + "/coin.wav"}));
  EXPECT_EQ(backend.preloaded.size(), 1u);
  // Out-of-range volumes are clamped, 3 to 1 and -1 to 0, and the backend is handed the clamped
  // value.
  audio->setEffectsVolume(3);
  EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 1);
  audio->setEffectsVolume(-1);
  EXPECT_FLOAT_EQ(backend.volume, 0);
  // The backend is a local, so the singleton has to let go of its pointer before this function
  // returns.
  audio->setBackend(nullptr);
}

TEST(RandomTest, SeededSequencesRepeatAndStayInRange) {
  Random a(42), b(42), c(43);
  std::vector<int> seqA, seqB, seqC;
  for (int i = 0; i < 50; ++i) {
    seqA.push_back(a.random_int(-3, 3));
    seqB.push_back(b.random_int(-3, 3));
    seqC.push_back(c.random_int(-3, 3));
  }
  EXPECT_EQ(seqA, seqB);
  EXPECT_NE(seqA, seqC);
  std::set<int> seen(seqA.begin(), seqA.end());
  // Fifty draws hit all seven values, both ends included. The seed is fixed, so this cannot fail
  // by chance.
  EXPECT_EQ(seen, (std::set<int>{-3, -2, -1, 0, 1, 2, 3}));
  for (int i = 0; i < 1000; ++i) {
    float f = a.random_0_1();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  EXPECT_EQ(a.random_int(5, 5), 5);
  int swapped = a.random_int(9, 7);
  EXPECT_TRUE(swapped >= 7 && swapped <= 9);
  int wide = a.random_int(INT32_MIN, INT32_MAX);  // the full range must not overflow
  (void)wide;
}

TEST(HeadlessTest, PlatformCallsAndVirtualClock) {
  headless::recordPlatformCall("ignored without a host");
  headless::HeadlessApp app(Size(1280, 720));
  EXPECT_EQ(Director::getInstance()->getFrameSize(), Size(1280, 720));
  headless::recordPlatformCall("isOneStore");
  // The call made before the app existed was dropped, so only the second one is listed.
  EXPECT_EQ(app.platformCalls(), (std::vector<std::string>{"isOneStore"}));
  app.advanceSeconds(1.5);
  // 1.5 s at 60 frames a second makes 90 frames.
  EXPECT_EQ(app.frames(), 90u);
  EXPECT_NEAR(Director::getInstance()->getElapsedTime(), 1.5, 1e-5);
  int n = 0;
  EXPECT_TRUE(app.advanceUntil([&] { return ++n >= 5; }));
}

TEST(RefTest, AutoreleasedObjectsLiveUntilTheFrameEndsUnlessKept) {
  headless::HeadlessApp app;
  Node* loose = Node::create();
  RefPtr<Node> kept = Node::create();
  // The single reference belongs to the autorelease pool. The RefPtr adds a second one to kept, so
  // when step() drains the pool kept falls from 2 to 1 and loose is freed; loose must not be
  // touched after that.
  EXPECT_EQ(loose->getReferenceCount(), 1u);
  EXPECT_EQ(kept->getReferenceCount(), 2u);
  EXPECT_TRUE(AutoreleasePool::getInstance().contains(loose));
  app.step();  // loose is gone now; kept is not
  EXPECT_EQ(kept->getReferenceCount(), 1u);
  RefPtr<Node> copy = kept;
  RefPtr<Node>& alias = copy;
  copy = alias;  // assigning what it already holds keeps the object
  EXPECT_EQ(kept->getReferenceCount(), 2u);
}

}  // namespace
}  // namespace engine
