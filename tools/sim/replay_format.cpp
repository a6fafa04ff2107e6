/*
 * Supplies the text that explains the replay file format to a user, as one fixed string. Nothing
 * here reads or checks a record, so editing the text changes no behaviour, and a change to the
 * format in game/game_record.h has to be repeated here by hand. The writer in
 * tools/sim/replay_writer.h builds its lines from format strings of its own and has to stay in
 * step too.
 */
#include "tools/sim/replay_format.h"

namespace sim {

// Points to a string literal, which lives as long as the program, so the caller must not free it.
// The text can be checked against the writer: hitCardLine(1, 0, 12, 5) gives
// {"hit_card":[1,0,12,5]}, the shape shown for 3003, and leftLine(2, 0) gives
// {"left":2,"dummy_play_pos":0}, the one for 2016.
const char* replayFormatText() {
  // In a raw literal quotes and line breaks stand as typed, but a closing parenthesis directly
  // followed by a double quote would end it. The text starts right after the opening parenthesis
  // to avoid a blank first line.
  return R"(A replay file is JSON Lines: one compact JSON object per line; blank lines are skipped.

Line 1, the deal:
  {"cards":[c0,...,c53],"users":[u0,u1,u2,u3],"myPos":p,"win_pos":w,"owner_pos":o,
   "dummy_play_pos":d,"is_team":false,"is_item":false,"channel":1,"coin":10}
  cards           the get_cards array: 54 codes, a permutation of 1-54, dealt from its end
  users           per slot: null for an empty seat, else an object whose "is_dummy" (bool,
                  default false) says whether a computer player sits there; other keys
                  are ignored
  myPos           the slot whose table is replayed (it renumbers positions, changes no
                  move); a seated slot
  win_pos         0-3, the slot of the last game's winner, who moves first
  owner_pos       the room owner's slot, who moves first when nobody sits in win_pos
  dummy_play_pos  the slot of the client that moves the dummies
                  (both optional seated slots, default myPos; a server should write both)
  is_team, is_item            optional, default false (a team room seats four)
  channel         optional 1-11, default 1
  coin            optional entry fee >= 0, default 10

Then one line per message, in the order the server relayed them (hit_seq 1, 2, ...):
  3003  {"hit_card":[hit_seq,slot,card,suit]}   card 99 = drew; suit 0-3 names the suit
                                                of a 7 that leaves cards, else 5
  3004  {"hit_seq":n,"pos":slot,"item_seq":i,"card0":a,"card1":b}
                                                any key order; is_dummy, user_seq ignored
  2016  {"left":slot,"dummy_play_pos":d}        a seat removed while the game runs (left,
                                                expelled, removed as a cheat), where the
                                                server applied it among the moves; d is
                                                the slot that moves the dummies from then
                                                on: seated, still in the room, not slot
  Any of them may also stand inside the reply envelope {"err":0,"msg":{...}}.
  Optional in any: "hash":"16 hex digits", the writer's table hash once the line was
  applied; the replay stops (exit status 1) at the first line after which its own table
  has another hash: that is where a desync began.
  Optional in any: "reported_hash":"16 hex digits", the hash a client sent of its own table
  as it stood before this line, which the server's table did not have: that client's table
  had parted from the room's by then. The replay names each such line and goes on, since
  the server's game is the one that was played; it then ends with exit status 3.

After the deal and after each move or departure the replay prints the table as one JSON
line (slot order, the same on every client of the room):
  {"seq":n,"turn":slot,"top":card,"suit":s,"attack":bool,"draw":n,"forward":bool,
   "hands":[[slot 0's codes],...,[slot 3's]],"lost":[eliminated slots],"drawPile":n,
   "hash":"16 hex digits"}
and, when the game is over, the result line of `cardhall-sim play`. A move the table
refuses, and a departure of an empty seat or one already gone, stop the replay with its
line number and reason (exit status 1).
)";
}

}  // namespace sim
