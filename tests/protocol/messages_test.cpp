/*
 * Holds the message structs to their exact JSON text and to the catalogue that describes them. A
 * struct goes through encode to text and through decode back, and the text is compared at both
 * ends. The strict decoder answers bad input with an error text, while decodeLenient takes an
 * already parsed document and leaves what does not fit at a neutral value. Catalogue entries are
 * found by id and direction together. The loops over clientIds() and serverIds() make a new id
 * fail until it has a schema and, for a client id, a row among the request texts.
 */
#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>

using namespace protocol::msg;
using protocol::schema::JsonType;

namespace {

// One message reduced to its id and texts, so that rows made from different struct types fit in
// one table.
struct Case {
  int id;
  std::string json;
  std::string roundTrip;  // the text decoding and encoding `json` again gives
};

// Encodes `m`, decodes that text as the same type and encodes the result again. If decoding fails,
// the error goes into roundTrip, so the later comparison fails and prints the reason instead of
// reading an absent value.
template <class T>
Case row(const T& m) {
  std::string text = protocol::schema::encode(m);
  auto back = protocol::schema::decode<T>(text);
  return {T::kId, text, back ? protocol::schema::encode(*back) : "decode failed: " + back.error()};
}

}  // namespace

TEST(Messages, EveryRequestHasOneExactText) {
  UseItemRequest use;
  use.is_dummy = true;
  use.user_seq = 3000000000u;  // past INT32_MAX: written unsigned, never negative
  use.pos = 2;
  use.item_seq = 21;
  use.card0 = 14;
  use.card1 = -1;
  use.hit_seq = 9;
  // Copied before the hash is set, so `use` stays without one. The two rows together show that
  // "hash" is written last when set and left out entirely, not written as null, when unset.
  UseItemRequest hashedUse = use;
  hashedUse.hash = "fedcba9876543210";
  GameResultRequest result;
  result.user_seq = 42;
  result.win_pos = 1;
  result.win_coin = 400;
  result.win_exp = 30;
  // The braces fill members by position, so reordering a struct's fields changes what these rows
  // mean, and reordering its schema changes the expected text. Member order counts because the
  // comparison is on whole strings.
  const std::pair<Case, std::string> rows[] = {
      {row(VersionRequest{}), "{}"},
      {row(LoginRequest{"dev-1"}), R"({"email":"dev-1"})"},
      {row(RegNicknameRequest{"길동", 3}), R"({"nickname":"길동","char_seq":3})"},
      {row(RegPushIdRequest{"S", "p"}), R"({"os":"S","push_id":"p"})"},
      {row(AutoLoginRequest{42, "t"}), R"({"user_seq":42,"token":"t"})"},
      {row(RoomListRequest{3}), R"({"channel_idx":3})"},
      {row(MakeRoomRequest{3, 100, true, false, 4}),
       R"({"channel_idx":3,"coin":100,"is_item":true,"is_team":false,"max_user_count":4})"},
      {row(JoinRoomRequest{3, 17}), R"({"channel_idx":3,"room_idx":17})"},
      {row(ExitRoomRequest{}), "{}"},
      {row(InviteRoomRequest{7, "길동", 100}), R"({"user_seq":7,"nickname":"길동","coin":100})"},
      {row(LoginFriendListRequest{21}), R"({"lv_min":21})"},
      {row(ExpelRequest{7}), R"({"user_seq":7})"},
      {row(ReadyRequest{2, true}), R"({"pos":2,"ready":true})"},
      {row(StartRequest{}), "{}"},
      {row(HitCard{{12, 1, 99, 5}}), R"({"hit_card":[12,1,99,5]})"},
      {row(HitCardRequest{{12, 1, 99, 5}, std::nullopt}), R"({"hit_card":[12,1,99,5]})"},
      {row(HitCardRequest{{12, 1, 99, 5}, "0123456789abcdef"}),
       R"({"hit_card":[12,1,99,5],"hash":"0123456789abcdef"})"},
      {row(use),
       R"({"is_dummy":true,"user_seq":3000000000,"pos":2,"item_seq":21,"card0":14,"card1":-1,"hit_seq":9})"},
      {row(hashedUse),
       R"({"is_dummy":true,"user_seq":3000000000,"pos":2,"item_seq":21,"card0":14,"card1":-1,"hit_seq":9,"hash":"fedcba9876543210"})"},
      {row(result), R"({"user_seq":42,"is_dummy":false,"win_pos":1,"win_coin":400,"win_exp":30})"},
      {row(GameResultTeamRequest{400, 30}), R"({"win_coin":400,"win_exp":30})"},
      {row(ChattingRequest{"길동", "안녕", 0}),
       R"({"nickname":"길동","chatting":"안녕","user_seq":0})"},
      {row(MyRankRequest{}), "{}"},
      {row(RankListRequest{"5"}), R"({"cnt":"5"})"},
      {row(ItemListRequest{}), "{}"},
      {row(BuyItemRequest{4, 15, 3}), R"({"item_flag":4,"item_seq":15,"cnt":3})"},
      {row(BuyLevelRequest{12}), R"({"item_seq":12})"},
      {row(FriendListRequest{}), "{}"},
      {row(RegFriendRequest{9}), R"({"friend_seq":9})"},
      {row(DeleteFriendRequest{9}), R"({"friend_seq":9})"},
      {row(LifeCheckRequest{}), "{}"},
  };
  // A set, because one id may have several rows, as the move with and without its hash does.
  std::set<int> seen;
  for (const auto& [c, expected] : rows) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.json, expected);
    EXPECT_EQ(c.roundTrip, expected);
    seen.insert(c.id);
  }
  // Every id a client sends has its row above.
  for (int id : clientIds()) EXPECT_TRUE(seen.count(id)) << id;
}

// Each refusal is held to its exact error text, so rewording a decoder message means editing the
// expected list too.
TEST(Messages, DecodingRefusesTheWrongJsonType) {
  struct Row {
    const char* name;
    std::string error;  // empty: accepted
  };
  // Turns results of different types into one string: empty when decoding succeeded, otherwise the
  // error.
  auto err = [](auto r) { return r ? std::string() : r.error(); };
  // ExitRoomRequest has no members and "[]" is still refused, so the check for an object comes
  // before any look at fields.
  const Row rows[] = {
      // 6001's count is text (a number is read as its text); 7002's is a number.
      {"cnt as a fraction", err(protocol::schema::decode<RankListRequest>(R"({"cnt":5.5})"))},
      {"cnt as text",
       err(protocol::schema::decode<BuyItemRequest>(R"({"item_flag":4,"item_seq":15,"cnt":"3"})"))},
      {"hit_card of three", err(protocol::schema::decode<HitCard>(R"({"hit_card":[1,2,3]})"))},
      {"hit_card of five", err(protocol::schema::decode<HitCard>(R"({"hit_card":[1,2,3,4,5]})"))},
      {"hit_card with text", err(protocol::schema::decode<HitCard>(R"({"hit_card":[1,2,"3",4]})"))},
      {"negative user_seq",
       err(protocol::schema::decode<GameResultRequest>(
           R"({"user_seq":-1,"is_dummy":false,"win_pos":0,"win_coin":0,"win_exp":0})"))},
      {"ready as 1", err(protocol::schema::decode<ReadyRequest>(R"({"pos":0,"ready":1})"))},
      {"missing member", err(protocol::schema::decode<JoinRoomRequest>(R"({"channel_idx":3})"))},
      {"not an object", err(protocol::schema::decode<ExitRoomRequest>("[]"))},
      {"pos past 32 bits",
       err(protocol::schema::decode<ReadyRequest>(R"({"pos":4294967296,"ready":true})"))},
  };
  // Matched to `rows` by position. The loop below runs to the length of `rows`, so an entry added
  // or moved there needs the same change here.
  const std::string expected[] = {
      R"("cnt": expected a string)",
      R"("cnt": expected a 32-bit integer)",
      R"("hit_card": expected 4 elements)",
      R"("hit_card": expected 4 elements)",
      R"("hit_card": expected a 32-bit integer)",
      R"("user_seq": expected an unsigned 32-bit integer)",
      R"("ready": expected true or false)",
      R"("room_idx" is missing)",
      "not an object",
      R"("pos": expected a 32-bit integer)",
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].error, expected[i]);
  }
  // The integer 20 is taken and comes back out quoted: the allowance is for reading only, and
  // writing keeps to text.
  auto count = protocol::schema::decode<RankListRequest>(R"({"cnt":20})");
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(protocol::schema::encode(*count), R"({"cnt":"20"})");
  // Members a schema does not know are ignored, so a newer peer's extra member passes.
  EXPECT_TRUE(protocol::schema::decode<ReadyRequest>(R"({"pos":0,"ready":true,"x":[]})"));
}

// The mover's table hash rides along with a move for the server's comparison only: a peer
// that sends something else there must still have its move read.
TEST(Messages, AMovesHashIsReadWhenItIsTextAndDroppedOtherwise) {
  // The same hash member is tried on both moves that carry one, HitCardRequest and UseItemRequest,
  // so the two cannot drift apart in how they treat it.
  struct Row {
    const char* name;
    // Brings its own leading comma because it is pasted between the last member and the closing
    // brace; the empty string then leaves valid JSON.
    const char* hashMember;  // appended to the move's members
    std::optional<std::string> hash;
  };
  const Row rows[] = {
      {"no hash", "", std::nullopt},
      {"a hash", R"(,"hash":"00ff00ff00ff00ff")", "00ff00ff00ff00ff"},
      {"text that is no hash is kept for the reader to judge", R"(,"hash":"xyz")", "xyz"},
      {"a number", R"(,"hash":18446744073709551615)", std::nullopt},
      {"null", R"(,"hash":null)", std::nullopt},
      {"an array", R"(,"hash":["00ff00ff00ff00ff"])", std::nullopt},
      {"an object", R"(,"hash":{})", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto hit = protocol::schema::decode<HitCardRequest>(std::string(R"({"hit_card":[3,1,14,5])") +
                                                        r.hashMember + "}");
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_EQ(hit->hit_card, (std::array<std::int32_t, 4>{3, 1, 14, 5}));
    // Views the field as a plain optional, in which a dropped hash equals nullopt just as an
    // absent one does.
    EXPECT_EQ(static_cast<const std::optional<std::string>&>(hit->hash), r.hash);
    auto use = protocol::schema::decode<UseItemRequest>(
        std::string(R"({"is_dummy":false,"user_seq":7,"pos":1,"item_seq":15,"card0":-1,)"
                    R"("card1":-1,"hit_seq":4)") +
        r.hashMember + "}");
    ASSERT_TRUE(use) << use.error();
    EXPECT_EQ(use->hit_seq, 4);
    EXPECT_EQ(static_cast<const std::optional<std::string>&>(use->hash), r.hash);
  }
  // The hash does not stand in for the move.
  auto bare = protocol::schema::decode<HitCardRequest>(R"({"hash":"00ff00ff00ff00ff"})");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), R"("hit_card" is missing)");
  const MessageSchema* sent = find(kHitCard, Direction::ToServer);
  ASSERT_TRUE(sent);
  // Has to stop the test on failure, since fields[1] is read next.
  ASSERT_EQ(sent->fields.size(), 2u);
  EXPECT_STREQ(sent->fields[1].name, "hash");
  EXPECT_TRUE(sent->fields[1].optional);
  EXPECT_EQ(find(kHitCard, Direction::ToClient)->fields.size(), 1u) << "the relay has no hash";
}

TEST(Messages, RepliesRoundTripWithNestedRecordsAndEmptySeats) {
  JoinRoomReply join;
  join.pos = 1;
  join.room.channel_idx = 3;
  join.room.idx = 17;
  join.room.title = "방";
  join.room.dummy_play_pos = 2;
  // 4294967297 is 2^32 + 1 and would come back as 1 if it passed through 32 bits anywhere. The
  // zeros line up with the empty entries of user_list below.
  join.room.users = std::vector<std::int64_t>{42, 0, 4294967297, 0};
  join.room.user_ready = std::vector<bool>{true, false, false, false};
  UserRecord u;
  u.user_seq = 42;
  u.nickname = "길동";
  // An empty seat is written as null and not skipped, so that the index in the list remains the
  // seat: the second record must still be at index 2 after decoding.
  join.user_list = {u, std::nullopt, u, std::nullopt};
  std::string text = protocol::schema::encode(join);
  EXPECT_NE(text.find(R"("user_list":[{"user_seq":42,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(},null,{)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("users":[42,0,4294967297,0],"user_ready":[true,false,false,false])"),
            std::string::npos)
      << text;
  auto back = protocol::schema::decode<JoinRoomReply>(text);
  ASSERT_TRUE(back) << back.error();
  // Comparing the text encoded again covers each member that encode writes, without needing
  // equality on the records.
  EXPECT_EQ(protocol::schema::encode(*back), text);
  EXPECT_FALSE(back->user_list[1].has_value());

  // "is_black" and "token" are written only when set; the auto-login may leave out "myitems".
  AutoLoginReply relogin;
  relogin.user.user_seq = 42;
  // Plain members are written even at zero or empty, so a fresh record still shows its full shape;
  // only unset optional ones, "myitems" among them, are missing.
  EXPECT_EQ(protocol::schema::encode(relogin),
            R"({"user":{"user_seq":42,"coin":0,"exp":0,"char_seq":0,"level_seq":0,"max_exp":0,)"
            R"("nickname":"","free_charge":0,"is_dummy":false}})");
  auto parsed = protocol::schema::decode<AutoLoginReply>(protocol::schema::encode(relogin));
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->myitems.has_value());
  // A login reply without "user" is malformed, not a new account.
  EXPECT_FALSE(protocol::schema::decode<LoginReply>(R"({"myitems":[]})"));
}

TEST(Messages, CatalogueHoldsEveryIdOnceEachWayWithItsTypes) {
  for (int id : clientIds()) {
    const MessageSchema* entry = find(id, Direction::ToServer);
    ASSERT_TRUE(entry) << id;
    // Zero fails here, so each request a client can send must name the id its reply comes under.
    EXPECT_NE(entry->replyId, 0) << id;
  }
  for (int id : serverIds()) EXPECT_TRUE(find(id, Direction::ToClient)) << id;
  // Keyed by id and direction, because one id may have two entries with different fields, as
  // kHitCard does. insert() reports false in `second` when the pair is already there.
  std::set<std::pair<int, Direction>> keys;
  for (const MessageSchema& entry : catalogue()) {
    EXPECT_TRUE(keys.insert({entry.id, entry.direction}).second) << entry.id;
  }
  const MessageSchema* rank = find(kRankList, Direction::ToServer);
  ASSERT_EQ(rank->fields.size(), 1u);
  EXPECT_STREQ(rank->fields[0].name, "cnt");
  EXPECT_EQ(rank->fields[0].type, JsonType::String);
  // user_seq is the first field and is unsigned, which is what lets 3000000000 through and refuses
  // -1 in the tests above.
  EXPECT_EQ(find(kGameResult, Direction::ToServer)->fields[0].type, JsonType::Unsigned);
  EXPECT_EQ(find(kHitCard, Direction::ToClient)->fields[0].type, JsonType::Array);
  EXPECT_EQ(find(kInviteRoom, Direction::ToServer)->replyId, kInviteRoomNotice);
}

TEST(Messages, LenientReadingTakesWhatFitsAndLeavesTheRestNeutral) {
  rapidjson::Document doc;
  doc.Parse(R"({"channel_idx":"3","idx":7,"title":5,"is_playing":1,"coin":4294967296,)"
            R"("users":[1,"x",18446744073709551615],"user_ready":{"0":true}})");
  // Returns the record itself and not a result that may hold an error, so a caller gets no sign of
  // which members were left neutral.
  RoomRecord r = protocol::schema::decodeLenient<RoomRecord>(doc);
  EXPECT_EQ(r.channel_idx, 0);  // text where a number belongs
  EXPECT_EQ(r.idx, 7);
  EXPECT_EQ(r.title, "");
  EXPECT_FALSE(r.is_playing);
  EXPECT_EQ(r.coin, 0);  // past 32 bits
  ASSERT_TRUE(r.users.has_value());
  // Traced by element: 1 stays 1, "x" becomes 0 and keeps its place so later indexes do not shift,
  // and 18446744073709551615, which is 2^64 - 1, comes out as -1 in a signed 64-bit value.
  EXPECT_EQ(*r.users, (std::vector<std::int64_t>{1, 0, -1}));  // a stray element is 0
  EXPECT_FALSE(r.user_ready.has_value()) << "no array: the reader can keep what it had";

  // An array at the top level, which the strict decoder refuses as "not an object", gives a
  // default record here.
  doc.Parse("[1]");
  UserRecord u = protocol::schema::decodeLenient<UserRecord>(doc);
  EXPECT_EQ(u.user_seq, 0);
  EXPECT_FALSE(u.is_black.has_value());
}
