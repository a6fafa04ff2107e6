// The tool's command line: bad arguments and unreadable logs are refused with a message
// naming the fault and a non-zero status; good ones give the documented output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "game/game_record.h"
#include "game/shuffle.h"
#include "sim_test_util.h"

namespace sim {
namespace {

using testing::CliRun;
using testing::deckText;
using testing::lines;
using testing::runArgs;

// The codes 1 to 54 in rising order, as the comma-separated text --deck takes. The order is the
// same on each call, so games played from it can be compared.
std::string orderedDeck() {
  game::Card deck[game::kDeckSize];
  std::iota(deck, deck + game::kDeckSize, game::Card{1});
  return deckText(deck);
}

// The shortest complete play command; tests append further options to it. The values stay text so
// that malformed ones can be passed too.
Args playArgs(const std::string& deck, const std::string& seats, const std::string& win) {
  return {"play", "--deck", deck, "--seats", seats, "--win-pos", win};
}

// Each case departs from a command that would otherwise be accepted, or leaves out something
// required. All of them must end with status 2, name the fault on the error stream and leave
// standard output empty, so a caller reading the output never takes a message for a result.
TEST(CommandLine, RefusesBadArguments) {
  const std::string deck = orderedDeck();
  std::string dup = deck;
  dup.replace(0, 2, "2,");  // "1,2,..." -> "2,2,..."
  struct Case {
    const char* name;
    Args args;
    const char* message;
  };
  // The deck cases edit the ordered text at its ends. Cutting at the last comma leaves 53 cards,
  // while a trailing comma counts as an empty 55th entry. substr(1) drops the leading "1", so "0",
  // "55" or "x" takes the place of the first code. The seed 18446744073709551616 is 2 to the 64th,
  // one more than an unsigned 64-bit number can hold.
  const Case cases[] = {
      {"no command", {}, "usage"},
      {"unknown command", {"deal"}, "unknown command"},
      {"deck too short", playArgs(deck.substr(0, deck.rfind(',')), "L,D,-,-", "0"), "got 53"},
      {"deck with a trailing comma", playArgs(deck + ",", "L,D,-,-", "0"), "got 55"},
      {"deck with a repeated card", playArgs(dup, "L,D,-,-", "0"), "2 appears twice"},
      {"deck with code 0", playArgs("0" + deck.substr(1), "L,D,-,-", "0"), "not a card code"},
      {"deck with code 55", playArgs("55" + deck.substr(1), "L,D,-,-", "0"), "not a card code"},
      {"deck with text", playArgs("x" + deck.substr(1), "L,D,-,-", "0"), "not a card code"},
      {"no local player", playArgs(deck, "D,D,-,-", "0"), "exactly one seat must be L"},
      {"two local players", playArgs(deck, "L,L,D,-", "0"), "exactly one seat must be L"},
      {"a seat that is no seat", playArgs(deck, "L,X,-,-", "0"), "each seat is L, D or -"},
      {"three seats", playArgs(deck, "L,D,-", "0"), "expected 4"},
      {"one player only", playArgs(deck, "L,-,-,-", "0"), "at least two"},
      {"win-pos 4", playArgs(deck, "L,D,-,-", "4"), "--win-pos must be 0-3"},
      {"win-pos -1", playArgs(deck, "L,D,-,-", "-1"), "--win-pos must be 0-3"},
      {"win-pos 1x", playArgs(deck, "L,D,-,-", "1x"), "--win-pos must be 0-3"},
      {"missing deck",
       {"play", "--seats", "L,D,-,-", "--win-pos", "0"},
       "--deck or --seed is required"},
      {"missing win-pos", {"play", "--deck", deck, "--seats", "L,D,-,-"}, "--win-pos is required"},
      {"option without its value", {"play", "--deck", deck, "--seats"}, "--seats needs a value"},
      {"unknown option",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--fast"},
       "unknown argument"},
      {"team with an empty seat",
       {"play", "--deck", deck, "--seats", "L,D,D,-", "--win-pos", "0", "--team"},
       "all four seats"},
      {"channel 12",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--channel", "12"},
       "--channel must be 1-11"},
      {"negative move cap",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--max-moves", "-1"},
       "--max-moves"},
      {"negative fee",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--fee", "-5"},
       "--fee"},
      {"leave without a count",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--leave", "1"},
       "SLOT:N"},
      {"leave of slot 4",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--leave", "4:2"},
       "SLOT:N"},
      {"leave of this client's player",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--leave", "0:2"},
       "this client's player"},
      {"leave of an empty seat",
       {"play", "--deck", deck, "--seats", "L,D,-,-", "--win-pos", "0", "--leave", "2:2"},
       "an empty seat"},
      {"the same seat leaving twice",
       {"play", "--deck", deck, "--seats", "L,D,D,-", "--win-pos", "0", "--leave", "1:2", "--leave",
        "1:5"},
       "leaves twice"},
      {"a deck and a seed",
       {"play", "--deck", deck, "--seed", "7", "--seats", "L,D,-,-"},
       "give one"},
      {"a negative seed",
       {"play", "--seed", "-7", "--seats", "L,D,-,-", "--win-pos", "0"},
       "--seed must be"},
      {"a seed beyond 64 bits",
       {"play", "--seed", "18446744073709551616", "--seats", "L,D,-,-", "--win-pos", "0"},
       "--seed must be"},
      {"replay without a file", {"replay"}, "exactly one FILE"},
      {"replay with an unknown option", {"replay", "--strict", "x.jsonl"}, "unknown option"},
      {"replay of a missing file", {"replay", "no-such-dir/no-such-log.jsonl"}, "cannot open"},
      {"bench with five players", {"bench", "--players", "5"}, "--players needs an integer 2-4"},
      {"bench with no games", {"bench", "--games", "0"}, "--games needs an integer"},
      {"bench with an unknown option", {"bench", "--threads", "2"}, "unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r = runArgs(c.args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Help is an answer and not an error, so it has status 0 and goes to standard output. It also
// comes before the check for required options: "play --help" names neither deck nor seats and
// still succeeds.
TEST(CommandLine, HelpGoesToStandardOutput) {
  for (const Args& a : {Args{"--help"}, Args{"play", "--help"}, Args{"bench", "-h"}}) {
    CliRun r = runArgs(a);
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("usage: cardhall-sim"), std::string::npos);
  }
  CliRun r = runArgs({"replay", "--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("{\"hit_card\":[hit_seq,slot,card,suit]}"), std::string::npos)
      << "the replay's help defines the log format";
}

// The pot is the fee times the players seated: two at 10 make 20, three at 15 make 45, four at 10
// make 40. In a team game it is twice the fee, so four at 15 make 30 and not 60.
TEST(CommandLine, PlayPrintsTheResultWithThePot) {
  struct Case {
    const char* seats;
    bool team;
    int fee;
    int pot;
  };
  const Case cases[] = {
      {"L,D,-,-", false, 10, 20},
      {"-,D,L,D", false, 15, 45},  // a seat list may begin with '-'
      {"D,L,D,D", false, 10, 40},
      {"D,D,D,L", true, 15, 30},  // a team room shares the pot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seats);
    Args a = playArgs(orderedDeck(), c.seats, "1");
    a.insert(a.end(), {"--fee", std::to_string(c.fee)});
    if (c.team) a.push_back("--team");
    CliRun r = runArgs(a);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 1u) << "without --trace only the result";
    const std::string& last = out.back();
    // A game that runs into the move cap has no winner and prints no pot, so there is nothing more
    // to compare for that seating.
    if (last.find("move cap") != std::string::npos) continue;
    std::string head = "{\"winner\":";
    // Comparing the first head.size() characters is a starts-with test; the winner's slot itself
    // is left open.
    ASSERT_EQ(last.compare(0, head.size(), head), 0) << last;
    EXPECT_NE(last.find(",\"pot\":" + std::to_string(c.pot) + ",\"exp\":"), std::string::npos)
        << last;
    EXPECT_NE(last.find(",\"penalty\":["), std::string::npos) << last;
    EXPECT_NE(last.find(",\"hands\":[["), std::string::npos) << last;
  }
}

// Plays one game twice, from a seed and from the deck that seed shuffles to, and wants identical
// traces. It then repeats the seeded game with --names and compares line by line. With four
// seated, the expected pot of 12 corresponds to a default fee of 3 each.
TEST(CommandLine, ASeedDealsItsShuffledDeckAndNamesSayWhichCard) {
  Args bySeed = {"play", "--seed", "7", "--seats", "L,D,D,D", "--win-pos", "0", "--trace"};
  const game::Deck d = game::shuffledDeck(7);
  CliRun seeded = runArgs(bySeed);
  CliRun dealt = runArgs(
      {"play", "--deck", deckText(d.data()), "--seats", "L,D,D,D", "--win-pos", "0", "--trace"});
  ASSERT_EQ(seeded.rc, 0) << seeded.err;
  EXPECT_EQ(seeded.out, dealt.out);
  // No fee given: channel 1's highest, one the server offers.
  EXPECT_NE(seeded.out.find(",\"pot\":12,"), std::string::npos) << seeded.out;

  bySeed.push_back("--names");
  CliRun named = runArgs(bySeed);
  ASSERT_EQ(named.rc, 0) << named.err;
  std::vector<std::string> plain = lines(seeded.out), withNames = lines(named.out);
  ASSERT_EQ(plain.size(), withNames.size());
  int cardsNamed = 0;
  // The last line is the result, not a move, so the loop stops one short of it.
  for (size_t i = 0; i + 1 < plain.size(); ++i) {
    SCOPED_TRACE(plain[i]);
    const size_t at = plain[i].find("\"card\":");
    if (at == std::string::npos || plain[i].find("\"card\":99,") != std::string::npos) {
      EXPECT_EQ(withNames[i], plain[i]);  // items and draws name no card
      continue;
    }
    // Seven characters make up "card": with its quotes and colon; stoi reads the digits after them
    // and stops at whatever follows.
    const int code = std::stoi(plain[i].substr(at + 7));
    std::string expected = plain[i];
    // The name goes in just before the closing brace, as the last field; the rest of the line must
    // stay as it was.
    expected.insert(expected.size() - 1, ",\"name\":\"" + cardName(code) + "\"");
    EXPECT_EQ(withNames[i], expected);
    ++cardsNamed;
  }
  // Without this the loop would also pass on a trace in which no card was played.
  EXPECT_GT(cardsNamed, 0);

  struct Row {
    int code;
    const char* name;
  };
  // Codes go up by suit within a rank, four to a rank: for code 28, (28 - 1) / 4 = 6 gives the
  // seventh rank and (28 - 1) % 4 = 3 the suit. The rows take both ends of that range, and then
  // the two jokers, 53 and 54, which stand outside it.
  for (const Row& r : {Row{1, "ace of suit 0"}, Row{8, "2 of suit 3"}, Row{28, "7 of suit 3"},
                       Row{40, "10 of suit 3"}, Row{41, "jack of suit 0"},
                       Row{52, "king of suit 3"}, Row{53, "joker 5"}, Row{54, "joker 10"}})
    EXPECT_EQ(cardName(r.code), r.name);
}

// A cap of n gives n move lines followed by a result without a winner, so a cap of 0 prints the
// result alone. Moves are numbered from 1, and the trace has no line for the deal.
TEST(CommandLine, MoveCapTakesThePlaceOfTheNextMove) {
  for (int cap : {0, 1, 3, 10}) {
    SCOPED_TRACE(cap);
    Args a = playArgs(orderedDeck(), "D,L,D,D", "2");
    a.insert(a.end(), {"--max-moves", std::to_string(cap), "--trace"});
    CliRun r = runArgs(a);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), static_cast<size_t>(cap) + 1);
    for (int i = 0; i < cap; ++i) {
      std::string seq = "{\"seq\":" + std::to_string(i + 1) + ",\"slot\":";
      EXPECT_EQ(out[i].compare(0, seq.size(), seq), 0) << out[i];
      EXPECT_NE(out[i].find(",\"card\":"), std::string::npos) << out[i];
    }
    EXPECT_EQ(out.back(), "{\"winner\":null,\"reason\":\"move cap\"}");
  }
}

// The output must depend on the arguments alone. Items are switched on so that anything decided
// through them has to repeat as well.
TEST(CommandLine, SameGameSameOutput) {
  Args a = playArgs(orderedDeck(), "D,D,L,D", "3");
  a.insert(a.end(), {"--items", "--channel", "6", "--trace"});
  CliRun first = runArgs(a), second = runArgs(a);
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
}

// Replay logs written to the build folder (the tests' working directory).
class ReplayInput : public ::testing::Test {
 protected:
  // Plays a short game of three, with slot 3 empty, and keeps its log as the good example that the
  // tests then edit. If an assertion fails here, GoogleTest does not run the test body, so no test
  // works on an incomplete log.
  void SetUp() override {
    // A folder per test: ctest runs the cases of this suite side by side, each in its own process.
    dir_ = std::filesystem::path("sim-test-logs") /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    // One real game to corrupt.
    Args a = playArgs(orderedDeck(), "L,D,D,-", "0");
    a.insert(a.end(), {"--log", (dir_ / "good.jsonl").string()});
    CliRun r = runArgs(a);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::ifstream in(dir_ / "good.jsonl");
    for (std::string l; std::getline(in, l);) good_.push_back(l);
    ASSERT_GT(good_.size(), 4u);
  }

  // Writes the text as given and replays it. The stream is a temporary that closes at the end of
  // its statement, so the file is complete before the replay opens it. A name used again
  // overwrites the earlier file.
  CliRun replayText(const std::string& name, const std::string& text) {
    std::filesystem::path p = dir_ / (name + ".jsonl");
    std::ofstream(p) << text;
    return runArgs({"replay", p.string()});
  }

  std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
  }

  std::filesystem::path dir_;
  std::vector<std::string> good_;
};

TEST_F(ReplayInput, AGoodLogReplaysToTheEnd) {
  // Blank lines and CRLF endings are tolerated.
  std::string text;
  // Each line ends in CRLF and is followed by an empty one, so both tolerances are tried on the
  // whole log at once.
  for (const std::string& l : good_) text += l + "\r\n\n";
  CliRun r = replayText("crlf", text);
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  // The replay prints one state for each log line, the deal included, and then the result. The
  // state after the deal has seq 0.
  ASSERT_EQ(out.size(), good_.size() + 1);
  EXPECT_EQ(out.front().compare(0, 8, "{\"seq\":0"), 0) << out.front();
  EXPECT_EQ(out.back().compare(0, 10, "{\"winner\":"), 0) << out.back();

  // Cut short, it says so instead of inventing a result.
  std::vector<std::string> cut(good_.begin(), good_.begin() + 3);
  // The deal and two moves are a valid beginning, so a log that just stops has status 0 and a
  // result with no winner.
  r = replayText("cut", join(cut));
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(lines(r.out).back(), "{\"winner\":null,\"reason\":\"end of log\"}");

  // The relayed reply envelope around a move is the same move.
  std::vector<std::string> wrapped = good_;
  wrapped[1] = "{\"err\":0,\"msg\":" + wrapped[1] + "}";
  CliRun w = replayText("wrapped", join(wrapped));
  ASSERT_EQ(w.rc, 0) << w.err;
  EXPECT_EQ(lines(w.out).back(), out.back());
}

// Takes the hashes the replay prints, writes them into the log, and expects agreement. A single
// wrong hash must then stop the replay at its own line with status 1, whereas a hash that is not
// well formed makes the log unreadable, status 2.
TEST_F(ReplayInput, LoggedHashesPinpointTheFirstDivergence) {
  // The hashes a correct writer would log: the replay's own, after each move.
  CliRun r = replayText("plain", join(good_));
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> states = lines(r.out);
  std::vector<std::string> hashed = good_;
  for (size_t i = 1; i < hashed.size(); ++i) {
    // states[i] is the table after log line i, so both lists share an index. The marker is eight
    // characters long and the hash after it is 16 hex digits, read in base 16.
    size_t at = states[i].find("\"hash\":\"");
    ASSERT_NE(at, std::string::npos);
    hashed[i] =
        game::record::withHash(hashed[i], std::stoull(states[i].substr(at + 8, 16), nullptr, 16));
  }
  r = replayText("hashed", join(hashed));
  EXPECT_EQ(r.rc, 0) << r.err;

  std::vector<std::string> diverged = hashed;
  diverged[3] = game::record::withHash(good_[3], 0x0123456789abcdefull);
  r = replayText("diverged", join(diverged));
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find(":4: the table's hash is "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the log's 0123456789abcdef"), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.out).size(), 4u) << "the deal and three moves, the last one the culprit";

  std::vector<std::string> malformed = good_;
  // Drops the closing brace, adds a hash field of four digits, and closes the object again, so the
  // line is still valid JSON and fails on the hash alone.
  malformed[2] = malformed[2].substr(0, malformed[2].size() - 1) + ",\"hash\":\"12ab\"}";
  r = replayText("malformed", join(malformed));
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("16 lower-case hex digits"), std::string::npos) << r.err;
}

// A reported hash is what a client said its table was before the move, unlike a logged hash, which
// is the writer's table after it. A mismatch therefore does not stop the replay: it is named on
// the error stream, the game goes on, and the status at the end is 3.
TEST_F(ReplayInput, AReportedHashNamesWhereAClientsTableHadParted) {
  CliRun plain = replayText("plain", join(good_));
  ASSERT_EQ(plain.rc, 0) << plain.err;
  const std::vector<std::string> states = lines(plain.out);
  // The hash of the table after log entry i, which is also the table before entry i + 1.
  auto hashAt = [&](size_t i) {
    const size_t at = states[i].find("\"hash\":\"");
    return std::stoull(states[i].substr(at + 8, 16), nullptr, 16);
  };
  // A client that had the replay's table before line 4 agreed with it.
  std::vector<std::string> agreed = good_;
  // The move in entry 3 was made on the table that entry 2 left, hence hashAt(2) and not
  // hashAt(3).
  agreed[3] = game::record::withReportedHash(good_[3], hashAt(2));
  CliRun r = replayText("agreed", join(agreed));
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Two lines record a client's other table: each is named, and the game still replays to its
  // end as the writer played it.
  std::vector<std::string> parted = good_;
  // Flipping the lowest bit gives a hash that differs as little as possible, so a comparison of
  // just part of it would not notice.
  parted[3] = game::record::withReportedHash(good_[3], hashAt(2) ^ 1);
  parted[5] = game::record::withReportedHash(good_[5], 0x0123456789abcdefull);
  r = replayText("parted", join(parted));
  EXPECT_EQ(r.rc, 3) << r.err;
  // Client reports leave the replayed states untouched: the output equals that of the log without
  // them.
  EXPECT_EQ(r.out, plain.out);
  const std::vector<std::string> errs = lines(r.err);
  ASSERT_EQ(errs.size(), 2u) << r.err;
  EXPECT_NE(errs[0].find(":4: a client's table had parted from this one before this line: its "
                         "hash " +
                         game::record::hashText(hashAt(2) ^ 1) + ", this table's " +
                         game::record::hashText(hashAt(2))),
            std::string::npos)
      << errs[0];
  EXPECT_NE(errs[1].find(":6: "), std::string::npos) << errs[1];
  EXPECT_NE(errs[1].find("its hash 0123456789abcdef"), std::string::npos) << errs[1];
}

// A departure takes a log line of its own between moves. It prints a state, may carry a hash, and
// can end the game, just as a move can.
TEST_F(ReplayInput, ADepartureIsAppliedInItsPlace) {
  // After three moves slot 2 leaves, in the reply envelope; the log is cut there.
  std::vector<std::string> v(good_.begin(), good_.begin() + 4);
  // The first argument of leftLine is the slot that leaves, the second the slot that plays the
  // dummies from then on.
  v.push_back("{\"err\":0,\"msg\":" + game::record::leftLine(2, 0) + "}");
  CliRun r = replayText("left", join(v));
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 6u) << "the deal, three moves, the departure, the end of the log";
  EXPECT_NE(out[4].find("\"lost\":[2]"), std::string::npos) << out[4];
  // The seats were L,D,D,-, so two empty hands close the list: slot 2's, given up just now, and
  // slot 3's, which was never dealt.
  EXPECT_NE(out[4].find("],[],[]],\"lost\""), std::string::npos) << "his hand is gone: " << out[4];

  // Its logged hash is checked as a move's is.
  size_t at = out[4].find("\"hash\":\"");
  ASSERT_NE(at, std::string::npos);
  // The hash comes from the state printed for the departure itself, so it describes the table once
  // the player is gone.
  v[4] = game::record::withHash(game::record::leftLine(2, 0),
                                std::stoull(out[4].substr(at + 8, 16), nullptr, 16));
  r = replayText("left-hashed", join(v));
  EXPECT_EQ(r.rc, 0) << r.err;
  v[4] = game::record::withHash(game::record::leftLine(2, 0), 0x0123456789abcdefull);
  r = replayText("left-diverged", join(v));
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find(":5: the table's hash is "), std::string::npos) << r.err;

  // The last player but one leaving ends the game: the one left wins.
  v.resize(4);
  // The log is back to the deal and three moves. Once slots 2 and 1 have left, slot 0 is alone,
  // since slot 3 was never taken.
  v.push_back(game::record::leftLine(2, 0));
  v.push_back(game::record::leftLine(1, 0));
  r = replayText("left-alone", join(v));
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(lines(r.out).back().compare(0, 12, "{\"winner\":0,"), 0) << r.out;
}

// The status tells two kinds of failure apart: 2 for text that cannot be read as a log, 1 for a
// readable line that the game does not allow at that point. The number in front of a message is
// the file line, one more than the index given to withMove.
TEST_F(ReplayInput, RefusesWhatCannotBeRead) {
  const std::string deal = good_[0];
  auto withDeal = [&](const std::string& d) {
    std::vector<std::string> v = good_;
    v[0] = d;
    return join(v);
  };
  auto withMove = [&](size_t i, const std::string& m) {
    std::vector<std::string> v = good_;
    v[i] = m;
    return join(v);
  };
  // Replaces the first match and returns the text unchanged when there is none. A case whose
  // pattern no longer occurs in the log then replays without error and fails on its status, so it
  // cannot pass unnoticed.
  auto replaced = [&](std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {"empty file", "", 2, "no deal line"},
      {"deeply nested deal", std::string(300000, '['), 2, "1: the deal: not JSON"},
      {"deeply nested move", withMove(2, std::string(300000, '[')), 2, "3: not JSON"},
      {"deal that is not JSON", withDeal("{\"cards\":[1,2"), 2, "1: the deal: not JSON"},
      {"deal that is an array", withDeal("[1,2,3]"), 2, "not a JSON object"},
      {"deal without cards", withDeal(replaced(deal, "\"cards\"", "\"kards\"")), 2,
       "\"cards\" must be"},
      {"deal with a repeated card", withDeal(replaced(deal, "[1,2,", "[2,2,")), 2, "twice"},
      {"deal with four users missing", withDeal(replaced(deal, "\"users\"", "\"u\"")), 2,
       "\"users\""},
      {"deal seen from an empty seat", withDeal(replaced(deal, "\"myPos\":0", "\"myPos\":3")), 2,
       "empty seat"},
      {"deal with win_pos 7", withDeal(replaced(deal, "\"win_pos\":0", "\"win_pos\":7")), 2,
       "\"win_pos\" must be an integer 0-3"},
      {"deal with a text channel", withDeal(replaced(deal, "\"channel\":1", "\"channel\":\"1\"")),
       2, "\"channel\""},
      {"truncated move", withMove(2, good_[2].substr(0, good_[2].size() - 3)), 2, "3: not JSON"},
      {"move of no known kind", withMove(2, "{\"hit\":[2,1,99,5]}"), 2, "neither a 3003"},
      {"move with three numbers", withMove(2, "{\"hit_card\":[2,1,99]}"), 2,
       "[hit_seq,slot,card,suit]"},
      {"move with a text card", withMove(2, "{\"hit_card\":[2,1,\"99\",5]}"), 2, "not an integer"},
      {"item use without hit_seq",
       withMove(2, "{\"pos\":1,\"item_seq\":15,\"card0\":-1,\"card1\":-1}"), 2,
       "\"hit_seq\" is missing"},
      {"refused reply", withMove(2, "{\"err\":3,\"msg\":{}}"), 2, "carries no move"},
      {"move out of sequence", withMove(2, replaced(good_[2], "[2,", "[5,")), 1,
       "3: move refused: "},
      {"move by a slot nobody holds", withMove(1, replaced(good_[1], "[1,0,", "[1,3,")), 1,
       "2: move refused: "},
      {"move after the end of the game", join(good_) + good_.back() + "\n", 1,
       "a move after the end of the game"},
      {"departure of slot 4", withMove(2, "{\"left\":4,\"dummy_play_pos\":0}"), 2,
       "3: \"left\" must be an integer 0-3"},
      {"departure with a text slot", withMove(2, "{\"left\":\"1\",\"dummy_play_pos\":0}"), 2,
       "\"left\" must be an integer"},
      {"departure without dummy_play_pos", withMove(2, "{\"left\":1}"), 2,
       "\"dummy_play_pos\" is missing"},
      {"departure of an empty seat", withMove(2, game::record::leftLine(3, 0)), 1,
       "3: departure of slot 3: an empty seat"},
      {"departure of a seat already gone",
       withMove(2, game::record::leftLine(1, 0) + "\n" + game::record::leftLine(1, 0)), 1,
       "4: departure of slot 1: it has already left"},
      {"departure handing the dummies to the leaver", withMove(2, game::record::leftLine(1, 1)), 1,
       "\"dummy_play_pos\" 1 is not a seat still in the room"},
      {"departure handing the dummies to an empty seat", withMove(2, game::record::leftLine(1, 3)),
       1, "\"dummy_play_pos\" 3 is not a seat still in the room"},
      {"departure after the end of the game", join(good_) + game::record::leftLine(1, 0) + "\n", 1,
       "a departure after the end of the game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r = replayText("bad", c.text);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Runs one faulty log in both modes. The plain replay refuses the move outright, while --as-client
// says what a client would do with it: drop it or hold it. Either way the status is 1 and the line
// named is 2, the first move.
TEST_F(ReplayInput, AsAClientStopsOnlyWhereAClientWould) {
  // Slot 0 moves first: the ordered deck leaves code 1 at the bottom of the draw pile.
  struct Case {
    const char* name;
    std::string move;
    const char* checked;
    const char* asClient;
  };
  // The first move comes from the slot whose turn it is and fails on the card alone; the second is
  // an ordinary draw, card 99, and fails on the turn alone. That keeps the two outcomes from being
  // confused.
  const Case cases[] = {
      {"a card nobody holds", "{\"hit_card\":[1,0,1,5]}",
       "move refused: ", "a client would drop this move: "},
      {"a seat whose turn it is not", "{\"hit_card\":[1,1,99,5]}",
       "move refused: ", "a client would hold this move: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> v = good_;
    v[1] = c.move;
    std::filesystem::path p = dir_ / "as-client.jsonl";
    std::ofstream(p) << join(v);
    CliRun checked = runArgs({"replay", p.string()});
    EXPECT_EQ(checked.rc, 1);
    EXPECT_NE(checked.err.find(std::string(":2: ") + c.checked), std::string::npos) << checked.err;
    CliRun client = runArgs({"replay", "--as-client", p.string()});
    EXPECT_EQ(client.rc, 1);
    EXPECT_NE(client.err.find(std::string(":2: ") + c.asClient), std::string::npos) << client.err;
  }
}

}  // namespace
}  // namespace sim
