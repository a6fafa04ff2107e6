/*
 * Checks how server JSON becomes users, friends, rankings and rooms, and that a chat line keeps
 * its two texts. Each test parses a small literal and compares fields, often parsing twice into
 * one object to see what is overwritten and what survives. Missing or mistyped scalar values turn
 * into zero, false or empty text, whereas a room's slot arrays and seats are left alone when the
 * input is not an array. Numbers too wide for a field are either cut to 32 bits or refused,
 * depending on the field.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "client/model/chat_data.h"
#include "client/model/friend.h"
#include "client/model/ranking.h"
#include "client/model/room.h"
#include "client/model/user.h"

using namespace client;

namespace {

// The parse check matters because the parsers turn bad input into neutral values: a typo in a
// literal could otherwise pass as a legitimate missing field. The offending text is printed.
rapidjson::Document json(const char* text) {
  rapidjson::Document doc;
  doc.Parse(text);
  EXPECT_FALSE(doc.HasParseError()) << text;
  return doc;
}

TEST(UserParse, ReadsEveryServerFieldAndKeepsTheTableFields) {
  User user;
  // These four are not in the JSON. Setting them to non-default values first shows that parse()
  // leaves them untouched.
  user.lost = true;
  user.leftGame = true;
  user.position = 2;
  user.penalty = 7;
  user.parse(json(R"({"user_seq":42,"coin":1500,"exp":30,"char_seq":3,"level_seq":12,
      "max_exp":100,"nickname":"카드왕","free_charge":5,"is_dummy":true})"));
  EXPECT_EQ(user.user_seq, 42);
  EXPECT_EQ(user.coin, 1500);
  EXPECT_EQ(user.exp, 30);
  EXPECT_EQ(user.char_seq, 3);
  EXPECT_EQ(user.level_seq, 12);
  EXPECT_EQ(user.max_exp, 100);
  EXPECT_EQ(user.nickname, "카드왕");
  EXPECT_EQ(user.free_charge, 5);
  EXPECT_TRUE(user.is_dummy);
  EXPECT_TRUE(user.lost);
  EXPECT_TRUE(user.leftGame);
  EXPECT_EQ(user.position, 2);
  EXPECT_EQ(user.penalty, 7);
}

TEST(UserParse, ReparseOverwritesWithNeutralValuesForMissingOrMistypedKeys) {
  User user;
  user.parse(json(R"({"user_seq":42,"coin":9,"exp":30,"nickname":"a","is_dummy":true})"));
  // Each value has the wrong type for its field, and the old contents must not shine through. 1.5
  // becomes 0 instead of being truncated to 1, and the string "true" does not count as true.
  user.parse(json(R"({"user_seq":"42","coin":null,"exp":1.5,"nickname":7,"is_dummy":"true"})"));
  EXPECT_EQ(user.user_seq, 0);
  EXPECT_EQ(user.coin, 0);
  EXPECT_EQ(user.exp, 0);
  EXPECT_EQ(user.nickname, "");
  EXPECT_FALSE(user.is_dummy);
}

// 64-bit fields keep their low 32 bits; 32-bit fields refuse anything wider.
TEST(UserParse, WideNumbers) {
  // The same number goes to a 64-bit field, user_seq, and a 32-bit one, exp. 4294967297 is 2^32 +
  // 1, so its low half is 1, while exp falls back to 0. 18446744073709551615 has all 64 bits set,
  // and its low 32 bits read as -1. A float is refused by both, even when whole.
  struct Row {
    const char* name;
    const char* json;
    int32_t user_seq;
    int32_t exp;
  } rows[] = {
      {"2^32 + 1 keeps 1", R"({"user_seq":4294967297,"exp":4294967297})", 1, 0},
      {"2^31 wraps negative", R"({"user_seq":2147483648,"exp":2147483648})", INT32_MIN, 0},
      {"negative stays", R"({"user_seq":-5,"exp":-5})", -5, -5},
      {"beyond int64", R"({"user_seq":18446744073709551615,"exp":1})", -1, 1},
      {"float", R"({"user_seq":3.0,"exp":3.0})", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    User user;
    user.parse(json(row.json));
    EXPECT_EQ(user.user_seq, row.user_seq);
    EXPECT_EQ(user.exp, row.exp);
  }
}

// The flag is a string compared in full: lower case, longer words, a real boolean and a missing
// key all mean offline.
TEST(FriendParse, OnlyCapitalYIsOnline) {
  struct Row {
    const char* json;
    bool online;
  } rows[] = {
      {R"({"is_login":"Y"})", true},   {R"({"is_login":"N"})", false},
      {R"({"is_login":"y"})", false},  {R"({"is_login":"YES"})", false},
      {R"({"is_login":true})", false}, {R"({})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    Friend f;
    f.parse(json(row.json));
    EXPECT_EQ(f.is_login, row.online);
    // A row parsed again (a refreshed list) must not stay online.
    f.parse(json(R"({"is_login":"N"})"));
    EXPECT_FALSE(f.is_login);
  }
}

TEST(FriendParse, ReadsFields) {
  Friend f;
  // The coin is 2^32 + 10, so this also shows that it keeps its low 32 bits, 10.
  f.parse(json(R"({"user_seq":8,"char_seq":2,"nickname":"벗","coin":4294967306})"));
  EXPECT_EQ(f.user_seq, 8);
  EXPECT_EQ(f.char_seq, 2);
  EXPECT_EQ(f.nickname, "벗");
  EXPECT_EQ(f.coin, 10);
}

TEST(RankingParse, ReadsFieldsAndNeutralDefaults) {
  Ranking r;
  // 4294967396 is 2^32 + 100, which leaves 100.
  r.parse(json(R"({"nickname":"1등","char_seq":4,"coin":4294967396})"));
  EXPECT_EQ(r.nickname, "1등");
  EXPECT_EQ(r.char_seq, 4);
  EXPECT_EQ(r.coin, 100);
  // A root that is not an object resets the fields, just as missing keys would.
  r.parse(json("[]"));
  EXPECT_EQ(r.nickname, "");
  EXPECT_EQ(r.coin, 0);
}

TEST(RoomParse, ReadsScalarsAndSlotArrays) {
  Room room;
  room.parse(json(R"({"channel_idx":3,"idx":17,"title":"한판","char_seq":5,"max_user_count":4,
      "user_count":2,"dummy_count":1,"is_playing":true,"owner_pos":1,"win_pos":2,
      "dummy_play_pos":3,"coin":500,"is_item":true,"is_team":true,
      "users":[11,4294967297,0,13,99],"user_ready":[true,false,true,true,true]})"));
  EXPECT_EQ(room.channel_idx, 3);
  EXPECT_EQ(room.idx, 17);
  EXPECT_EQ(room.title, "한판");
  EXPECT_EQ(room.char_seq, 5);
  EXPECT_EQ(room.max_user_count, 4);
  EXPECT_EQ(room.user_count, 2);
  EXPECT_EQ(room.dummy_count, 1);
  EXPECT_TRUE(room.is_playing);
  EXPECT_EQ(room.owner_pos, 1);
  EXPECT_EQ(room.win_pos, 2);
  EXPECT_EQ(room.dummy_play_pos, 3);
  EXPECT_EQ(room.coin, 500);
  EXPECT_TRUE(room.is_item);
  EXPECT_TRUE(room.is_team);
  // The fifth entry, 99, is dropped because a room has four slots, and 4294967297 is cut to 1 as
  // in the other 64-bit fields.
  EXPECT_EQ(room.userSeqs, (std::array<int32_t, 4>{11, 1, 0, 13}));
  EXPECT_EQ(room.user_ready, (std::array<bool, 4>{true, false, true, true}));
  // The "users" numbers go to userSeqs only. The seat records stay null until parseUsers() fills
  // them.
  for (const UserPtr& u : room.users) EXPECT_EQ(u, nullptr);
}

// Each case runs on a fresh room and on a filled one. The fresh room alone could not tell "left
// alone" from "reset to zero", since both would give zeros.
TEST(RoomParse, SlotArraysMissingOrNotArrays) {
  const char* cases[] = {
      R"({})",
      R"({"users":null,"user_ready":null})",
      R"({"users":{"0":5},"user_ready":"1111"})",
      R"({"users":7,"user_ready":true})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Room fresh;
    fresh.parse(json(text));
    EXPECT_EQ(fresh.userSeqs, (std::array<int32_t, 4>{}));
    EXPECT_EQ(fresh.user_ready, (std::array<bool, 4>{}));

    // An already-filled room keeps what it had.
    Room filled;
    filled.parse(json(R"({"users":[1,2,3,4],"user_ready":[true,true,true,true]})"));
    filled.parse(json(text));
    EXPECT_EQ(filled.userSeqs, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(filled.user_ready, (std::array<bool, 4>{true, true, true, true}));
  }
}

TEST(RoomParse, ShortArraysFillOnlyTheirSlotsAndMistypedEntriesAreNeutral) {
  Room room;
  // "5" and null each become 0 in their own slot and do not shift the 7 out of the third. Slots
  // beyond the end of the array keep their initial value, and the number 1 is not accepted as
  // true.
  room.parse(json(R"({"users":["5",null,7],"user_ready":[1,true]})"));
  EXPECT_EQ(room.userSeqs, (std::array<int32_t, 4>{0, 0, 7, 0}));
  EXPECT_EQ(room.user_ready, (std::array<bool, 4>{false, true, false, false}));
}

TEST(RoomParseUsers, NullEntriesAreEmptySeats) {
  Room room;
  // A null holds its place, so the position in the array stays the seat number.
  room.parseUsers(json(R"([{"user_seq":1,"nickname":"가"},null,{"user_seq":3},null])"));
  ASSERT_NE(room.users[0], nullptr);
  EXPECT_EQ(room.users[0]->user_seq, 1);
  EXPECT_EQ(room.users[0]->nickname, "가");
  EXPECT_EQ(room.users[1], nullptr);
  ASSERT_NE(room.users[2], nullptr);
  EXPECT_EQ(room.users[2]->user_seq, 3);
  EXPECT_EQ(room.users[3], nullptr);
}

TEST(RoomParseUsers, ReplacesSeatsAndIgnoresPastFour) {
  Room room;
  room.parseUsers(json(R"([{"user_seq":1},{"user_seq":2},{"user_seq":3},{"user_seq":4}])"));
  // A second owner of the first record, used below to see what replacing the seat does to it.
  UserPtr kept = room.users[0];
  // Seats 0 to 3 are all rewritten: null and 5 empty theirs, and the fifth entry is ignored.
  room.parseUsers(json(R"([null,{"user_seq":20},5,{"user_seq":40},{"user_seq":50}])"));
  EXPECT_EQ(room.users[0], nullptr);
  EXPECT_EQ(room.users[1]->user_seq, 20);
  EXPECT_EQ(room.users[2], nullptr) << "a non-object is an empty seat";
  EXPECT_EQ(room.users[3]->user_seq, 40);
  EXPECT_EQ(kept->user_seq, 1) << "a holder of the old record keeps it alive";

  // Unlike parseItemList(), which empties its list for such input, this leaves the seats as they
  // were.
  room.parseUsers(json(R"({"0":{"user_seq":9}})"));
  EXPECT_EQ(room.users[1]->user_seq, 20) << "a non-array changes nothing";
}

TEST(ChatData, KeepsBothTexts) {
  // The nickname comes first and the chat text second; both are plain strings, so swapping them
  // would still compile.
  ChatDataPtr line = ChatData::create("철수", "안녕하세요");
  EXPECT_EQ(line->getNickName(), "철수");
  EXPECT_EQ(line->getChat(), "안녕하세요");
}

}  // namespace
