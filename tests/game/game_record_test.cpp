// The game record's own reader: what a writer may put on a line is read, what no writer
// puts there is refused with the key that is wrong.
#include "game/game_record.h"

#include <gtest/gtest.h>

#include "game/shuffle.h"

namespace game::record {
namespace {

// Fills a deal by hand with values that a reader could get wrong: slot 2 is left untouched to
// stand for an empty seat, and the sequence 9000000000 doesn't fit in 32 bits. The fixed seed 11
// matters because the caller builds the deal a second time to compare cards, so both calls must
// give the same deck.
Deal serverDeal() {
  Deal d;
  const Deck deck = shuffledDeck(11);
  for (int i = 0; i < kDeckSize; ++i) d.cards[i] = deck[i];
  d.seats[0] = SeatKind::Player;
  d.seats[1] = SeatKind::Dummy;
  d.seats[3] = SeatKind::Player;
  d.userSeq[0] = 41, d.userSeq[1] = 7, d.userSeq[3] = 9000000000;
  d.myPos = 3, d.winPos = 1, d.ownerPos = 0, d.dummyPlayPos = 0;
  d.items = true, d.channel = 6, d.coin = 300;
  return d;
}

TEST(GameRecord, ADealLineReadsBackAsWritten) {
  const std::string line = dealLine(serverDeal());
  // Checks the written text itself, since a reader and writer that shared a mistake would still
  // agree with each other.
  EXPECT_NE(line.find("{\"is_dummy\":true,\"user_seq\":7}"), std::string::npos) << line;
  ReplayDeal r;
  std::string error;
  ASSERT_TRUE(parseDealLine(line, &r, &error)) << error;
  // Slot 3 was dealt as a Player but reads back as L because myPos is 3; the Player in slot 0
  // stays H, the dummy is D and the untouched slot 2 is a dash.
  EXPECT_EQ(std::string(r.room.seats, 4), "HD-L");
  EXPECT_EQ(r.room.myPos, 3);
  EXPECT_EQ(r.room.winPos, 1);
  EXPECT_EQ(r.room.dummyPlayPos, 0);
  EXPECT_TRUE(r.room.items);
  EXPECT_EQ(r.room.channel, 6);
  EXPECT_EQ(r.room.fee, 300);
  EXPECT_EQ(r.deck[0], serverDeal().cards[0]);
  EXPECT_EQ(r.deck[53], serverDeal().cards[53]);
}

TEST(GameRecord, MoveLines) {
  struct Row {
    const char* name;
    std::string line;
    bool ok;
    const char* error;  // part of the message when refused
  };
  // Each accepted row must have 4, 2, 27, 1 as its first hit_card, because the loop below compares
  // them all with that one move. In the 32-bit row, 4294967296 is 2 to the 32nd, which would
  // become 0 if it were cut to 32 bits.
  const Row rows[] = {
      {"a card with its hash", withHash(hitCardLine(4, 2, 27, 1), 0xabcdef0123456789ull), true, ""},
      {"spaces between the tokens", " { \"hit_card\" : [ 4 , 2 , 27 , 1 ] } ", true, ""},
      {"in the reply envelope", "{\"err\":0,\"msg\":" + hitCardLine(4, 2, 27, 1) + "}", true, ""},
      {"other keys, nested and escaped, are ignored",
       "{\"note\":{\"a\":[1,{\"b\":\"x\\\"}\"}]},\"hit_card\":[4,2,27,1],\"n\":\"\\u00e9\"}", true,
       ""},
      {"the first of a repeated key counts", "{\"hit_card\":[4,2,27,1],\"hit_card\":[1]}", true,
       ""},
      {"a fraction is no integer", "{\"hit_card\":[4,2,27.0,1]}", false, "not an integer"},
      {"beyond 32 bits is no integer", "{\"hit_card\":[4294967296,2,27,1]}", false,
       "not an integer"},
      {"text after the object", hitCardLine(4, 2, 27, 1) + "x", false, "not JSON"},
      {"an unclosed string", "{\"hit_card\":[4,2,27,1],\"a\":\"b}", false, "not JSON"},
      {"a bare word", "{\"hit_card\":nope}", false, "not JSON"},
      {"a hash in capitals", "{\"hit_card\":[4,2,27,1],\"hash\":\"ABCDEF0123456789\"}", false,
       "lower-case hex"},
      {"a reported hash that is none", "{\"hit_card\":[4,2,27,1],\"reported_hash\":12}", false,
       "\"reported_hash\" must be 16 lower-case hex"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Report m;
    std::string error;
    std::optional<std::uint64_t> hash;
    // A wrong verdict ends the whole test here, so the checks below never read a report from a
    // line that failed to parse.
    ASSERT_EQ(parseMoveLine(r.line, &m, &error, &hash), r.ok) << error;
    if (!r.ok) {
      EXPECT_NE(error.find(r.error), std::string::npos) << error;
      continue;
    }
    // The four numbers are sequence 4, slot 2, card 27 and suit 1; 27 is a 7, so the suit it names
    // is part of the move.
    EXPECT_EQ(m.move(), Move::play(27, 1));
    EXPECT_EQ(m.seq, 4);
    EXPECT_EQ(m.slot, 2);
  }
  Report m;
  std::string error;
  std::optional<std::uint64_t> hash;
  ASSERT_TRUE(parseMoveLine(withHash(useItemLine(9, 1, 21, 3, 40, true), 0x12), &m, &error, &hash))
      << error;
  EXPECT_EQ(m.move(), Move::useItem(21, 3, 40));
  EXPECT_TRUE(m.isDummy);
  EXPECT_EQ(hash, std::optional<std::uint64_t>(0x12));
  LogLine left;
  ASSERT_TRUE(parseLogLine(leftLine(2, 0), &left, &error)) << error;
  EXPECT_EQ(left.left, (Departure{2, 0}));
  // With no reported hash on the line the field stays empty, which differs from a reported hash of
  // zero.
  EXPECT_FALSE(left.reportedHash);
  // A client's differing hash rides beside the writer's, on a move or a departure alike.
  LogLine parted;
  ASSERT_TRUE(parseLogLine(withReportedHash(withHash(leftLine(2, 0), 0x12), 0xfedcba9876543210ull),
                           &parted, &error, &hash))
      << error;
  EXPECT_EQ(hash, std::optional<std::uint64_t>(0x12));
  EXPECT_EQ(parted.reportedHash, std::optional<std::uint64_t>(0xfedcba9876543210ull));
}

// The one text form of a table hash, for the record and the wire alike.
TEST(GameRecord, AHashIsSixteenLowerCaseHexDigits) {
  EXPECT_EQ(hashText(0), "0000000000000000");
  EXPECT_EQ(hashText(0xfedcba9876543210ull), "fedcba9876543210");
  // The rows starting with a minus sign and a space are exactly sixteen characters long, so a
  // length check alone would let them through; each character has to be tested.
  const struct {
    const char* text;
    std::optional<std::uint64_t> hash;
  } rows[] = {
      {"fedcba9876543210", 0xfedcba9876543210ull},
      {"00000000000000ab", 0xab},
      {"", std::nullopt},
      {"ab", std::nullopt},
      {"0fedcba9876543210", std::nullopt},  // 17 digits
      {"FEDCBA9876543210", std::nullopt},
      {"fedcba987654321g", std::nullopt},
      {"-edcba9876543210", std::nullopt},
      {" fedcba987654321", std::nullopt},
  };
  // The quotes around the text make an empty string or a leading space visible in a failure
  // message.
  for (const auto& r : rows) EXPECT_EQ(parseHash(r.text), r.hash) << '"' << r.text << '"';
}

}  // namespace
}  // namespace game::record
