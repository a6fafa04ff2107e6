/*
 * Holds the display texts of the items in two parallel tables and looks them up by item number.
 * Both lookups test the number with isKnownItem before subtracting 1, so 0, a negative number or
 * 28 gives "" and never indexes a table.
 */
#include "client/model/item_catalogue.h"

namespace client {

// Position is the key: index 10, "레벨 +10", belongs to item 11, kLevelItemFirst. Inserting or
// reordering here shifts the names against itemDescriptions and the kind ranges.
const std::array<const char*, kItemCount> itemNames = {
    "원 클로버",   "투 클로버", "쓰리 클로버", "포 클로버", "배경",         "배경",
    "배경",        "배경",      "배경",        "배경",      "레벨 +10",     "레벨 +20",
    "레벨 +30",    "레벨 +50",  "2 방어",      "A 방어",    "Joker 방어",   "All 방어",
    "독수리의 눈", "신의 눈",   "2로 교환",    "A로 교환",  "JOKER로 교환", "한장 바꾸기",
    "두장 바꾸기", "기부하기",  "카드섞기",
};

// One entry too few still compiles and leaves a null pointer at the end, not an empty text.
const std::array<const char*, kItemCount> itemDescriptions = {
    "40%의 확률로 좋은 카드를 가져옵니다.",
    "60%의 확률로 좋은 카드를 가져옵니다.",
    "75%의 확률로 좋은 카드를 가져옵니다.",
    "90%의 확률로 좋은 카드를 가져옵니다.",
    "게임 플레이 배경입니다.",
    "게임 플레이 배경입니다.",
    "게임 플레이 배경입니다.",
    "게임 플레이 배경입니다.",
    "게임 플레이 배경입니다.",
    "게임 플레이 배경입니다.",
    "레벨을 10으로 올려줍니다.",
    "레벨을 20으로 올려줍니다.",
    "레벨을 30으로 올려줍니다.",
    "레벨을 50으로 올려줍니다.",
    "이전 사용자가 낸 카드 2를 방어",
    "이전 사용자가 낸 카드 A를 방어",
    "이전 사용자가 낸 카드 Joker를 방어",
    "이전 사용자가 낸 카드 2,A,Joker를 방어",
    "다른 사용자의 패를 봅니다.",
    "모든 사용자의 패를 봅니다.",
    "자신의 카드 한장을 뒤집혀진 카드 중 2와 교환",
    "자신의 카드 한장을 뒤집혀진 카드 중 A와 교환",
    "자신의 카드 한장을 뒤집혀진 카드 중 Joker와 교환",
    "자신의 카드 한장과 다른 사용자의 카드 한장을 교환",
    "자신의 카드 두장과 다른 사용자의 카드 두장을 교환",
    "자신의 카드 한장을 다른 사용자에게 줌(단 3장이상 보유)",
    "자신의 카드와 뒤집혀진 카드를 모두 섞은 후, 카드 받음",
};

const char* itemName(int32_t item_seq) {
  return isKnownItem(item_seq) ? itemNames[item_seq - 1] : "";
}

const char* itemDescription(int32_t item_seq) {
  return isKnownItem(item_seq) ? itemDescriptions[item_seq - 1] : "";
}

}  // namespace client
