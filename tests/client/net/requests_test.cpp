// Every message the client sends, built from a session as the screens would, against its
// exact text.
#include "client/net/requests.h"

#include <gtest/gtest.h>

#include <string>

#include "client/model/session.h"

using namespace client;
namespace msg = protocol::msg;

namespace {

// What goes out for one message: its numeric id and its encoded text.
struct Sent {
  int id;
  std::string json;
};

// Takes the id from the message type and the text from its schema, so a request built as the wrong
// type shows up as a wrong id even if the JSON happens to match.
template <class M>
Sent sent(const M& m) {
  return {M::kId, protocol::schema::encode(m)};
}

// The local player "길동" (seq 42) in slot 1 of a team room with fee 100 in channel 3; a
// dummy (seq 3000000000 on the wire's unsigned scale) in slot 2, the partner in slot 3.
Session tableSession() {
  Session s;
  s.user->user_seq = 42;
  s.user->nickname = "길동";
  s.currentChannelIdx = 3;
  // Comes out as lv_min in the online friends request.
  s.currentMinLevel = 21;
  s.myPos = 1;
  s.currentRoom = Room::create();
  s.currentRoom->coin = 100;
  // The same user object as the session's own, so the seat and the session cannot disagree about
  // who the player is.
  s.currentRoom->users[1] = s.user;
  s.currentRoom->users[2] = User::create();
  // 3000000000 does not fit in an int32_t and is stored as 3000000000 - 4294967296 = -1294967296.
  // The encoder has to turn it back into the unsigned number.
  s.currentRoom->users[2]->user_seq = static_cast<int32_t>(3000000000u);
  s.currentRoom->users[2]->is_dummy = true;
  s.currentRoom->users[3] = User::create();
  // This seq is what a chat to the partner must carry, found from slot 1.
  s.currentRoom->users[3]->user_seq = 77;
  return s;
}

}  // namespace

TEST(Requests, EachOutboundMessageHasItsExactText) {
  Session s = tableSession();
  // Differs from a default session in this flag alone, which changes os from "A" to "S" in the
  // push id message.
  Session oneStore;
  oneStore.isOneStore = true;
  struct Row {
    const char* name;
    Sent got;
    int id;
    const char* json;
  };
  // In hitCard the third number is the card and the fourth the suit. Card 26 is a seven, so suit 2
  // is sent as given; cards 30 and 99 are not, so whatever suit was passed goes out as 5. Short
  // hashes are padded with zeros: 0xab becomes 00000000000000ab. useItem reads is_dummy and
  // user_seq from the seat it is given, here slot 2, not from the local player. The ranking count
  // travels as quoted text, unlike the other counts.
  const Row rows[] = {
      {"version", sent(msg::VersionRequest{}), 1000, "{}"},
      {"login", sent(requests::login("dev")), 1001, R"({"email":"dev"})"},
      {"nickname", sent(requests::regNickname("철수", 4)), 1002,
       R"({"nickname":"철수","char_seq":4})"},
      {"kept nickname", sent(requests::regNickname("", 4)), 1002,
       R"({"nickname":"","char_seq":4})"},
      {"push id", sent(requests::regPushId(s, "p1")), 1003, R"({"os":"A","push_id":"p1"})"},
      {"push id, ONE store", sent(requests::regPushId(oneStore, "p1")), 1003,
       R"({"os":"S","push_id":"p1"})"},
      {"auto-login", sent(requests::autoLogin(s, "t")), 1004, R"({"user_seq":42,"token":"t"})"},
      {"room list", sent(requests::roomList(s)), 2001, R"({"channel_idx":3})"},
      {"make room", sent(requests::makeRoom(s, 100, true, true, 4)), 2002,
       R"({"channel_idx":3,"coin":100,"is_item":true,"is_team":true,"max_user_count":4})"},
      {"join", sent(requests::joinRoom(4, 12)), 2003, R"({"channel_idx":4,"room_idx":12})"},
      {"leave", sent(msg::ExitRoomRequest{}), 2005, "{}"},
      {"invite", sent(requests::inviteRoom(s, 9)), 2007,
       R"({"user_seq":9,"nickname":"길동","coin":100})"},
      {"online friends", sent(requests::loginFriendList(s)), 2008, R"({"lv_min":21})"},
      {"expel", sent(requests::expel(77)), 2020, R"({"user_seq":77})"},
      {"ready", sent(requests::ready(s, true)), 3000, R"({"pos":1,"ready":true})"},
      {"cancel", sent(requests::ready(s, false)), 3000, R"({"pos":1,"ready":false})"},
      {"start", sent(msg::StartRequest{}), 3001, "{}"},
      // The table hash as 16 hex digits: every bit of 64 survives a JavaScript peer.
      {"a seven names its suit", sent(requests::hitCard(8, 1, 26, 2, 0xfedcba9876543210u)), 3003,
       R"({"hit_card":[8,1,26,2],"hash":"fedcba9876543210"})"},
      {"any other card sends no suit", sent(requests::hitCard(9, 1, 30, 2, 0xab)), 3003,
       R"({"hit_card":[9,1,30,5],"hash":"00000000000000ab"})"},
      {"a draw", sent(requests::hitCard(10, 2, 99, 0, 0)), 3003,
       R"({"hit_card":[10,2,99,5],"hash":"0000000000000000"})"},
      {"a dummy's item", sent(requests::useItem(s, 2, 21, 14, -1, 11, 0x0123456789abcdefu)), 3004,
       R"({"is_dummy":true,"user_seq":3000000000,"pos":2,"item_seq":21,"card0":14,"card1":-1,"hit_seq":11,"hash":"0123456789abcdef"})"},
      {"result", sent(requests::gameResult(s, 1, 400, 30)), 3005,
       R"({"user_seq":42,"is_dummy":false,"win_pos":1,"win_coin":400,"win_exp":30})"},
      {"partner's result", sent(requests::gameResultTeam(400, 30)), 3006,
       R"({"win_coin":400,"win_exp":30})"},
      {"chat to all", sent(requests::chatting(s, "안녕", false)), 3007,
       R"({"nickname":"길동","chatting":"안녕","user_seq":0})"},
      {"chat to the partner", sent(requests::chatting(s, "쉿", true)), 3007,
       R"({"nickname":"길동","chatting":"쉿","user_seq":77})"},
      {"own rank", sent(msg::MyRankRequest{}), 6000, "{}"},
      {"ranking, main board", sent(requests::rankList(5)), 6001, R"({"cnt":"5"})"},
      {"ranking, scene", sent(requests::rankList(20)), 6001, R"({"cnt":"20"})"},
      {"catalogue", sent(msg::ItemListRequest{}), 7001, "{}"},
      {"buy item", sent(requests::buyItem(4, 15, 3)), 7002,
       R"({"item_flag":4,"item_seq":15,"cnt":3})"},
      {"buy level", sent(requests::buyLevel(12)), 7003, R"({"item_seq":12})"},
      {"friends", sent(msg::FriendListRequest{}), 8000, "{}"},
      {"add friend", sent(requests::regFriend(77)), 8001, R"({"friend_seq":77})"},
      {"delete friend", sent(requests::deleteFriend(77)), 8002, R"({"friend_seq":77})"},
      {"heartbeat", sent(msg::LifeCheckRequest{}), 9000, "{}"},
  };
  for (const Row& row : rows) {
    // Names the row in a failure, since the comparisons below are the same lines for all of them.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got.id, row.id);
    // Compared as text and not as parsed JSON, so the field order and the number format are part
    // of what is tested.
    EXPECT_EQ(row.got.json, row.json);
  }
}

TEST(Requests, AnEmptyOrMissingSeatSendsNeutralValues) {
  Session s;  // in the lobby: no room, no partner
  // Asking for the partner when there is no room gives user_seq 0, the same value a chat to all
  // carries.
  EXPECT_EQ(protocol::schema::encode(requests::chatting(s, "a", true)),
            R"({"nickname":"","chatting":"a","user_seq":0})");
  // The fee comes from the current room, so without one it is 0; the invited user's seq is still
  // sent.
  EXPECT_EQ(protocol::schema::encode(requests::inviteRoom(s, 9)),
            R"({"user_seq":9,"nickname":"","coin":0})");
  // With no seat to look up, is_dummy and user_seq fall back to false and 0, while pos goes out as
  // the 7 that was passed.
  EXPECT_EQ(
      protocol::schema::encode(requests::useItem(s, 7, 15, -1, -1, 1, 1)),
      R"({"is_dummy":false,"user_seq":0,"pos":7,"item_seq":15,"card0":-1,"card1":-1,"hit_seq":1,"hash":"0000000000000001"})");
}
