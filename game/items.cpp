#include "game/items.h"

#include "game/game_table.h"

namespace game {

int GameTable::firstWantedIndex(int item) const {
  int rank = wantedRank(item);
  if (rank < 0) return -1;
  // Index 0 is never searched: after a recycle it doubles as the pile's lowest card.
  for (int i = 1; i < kDeckSize; ++i)
    if (isCard(s_.drawPile[i]) && getCardNumber(s_.drawPile[i]) == rank) return i;
  return -1;
}

// The item the computer player uses now for the seat to move, 0 for none: a defence that
// matches the top card, only when no card of his follows an attack of more than four,
// items are allowed, none was used this turn, and dummies have used fewer than two this
// game. The authority holds a dummy's item use to it.
int GameTable::computerItem() const {
  const int p = s_.turnPos;
  if (p < 0 || p >= kSlots) return 0;
  if (!s_.is_item || s_.itemUsedThisTurn || s_.dummyItemUses > 1 || !s_.attackActive ||
      s_.drawCount <= 4)
    return 0;
  if (s_.split(p).playableN != 0) return 0;
  const int top = s_.topCard;
  if (isJoker(top)) return s_.channelIdx > 4 ? kItemJokerDefence : 0;
  if (isAce(top)) return kItemAceDefence;
  if (isTwo(top)) return kItemTwoDefence;
  return 0;
}

MoveError GameTable::selectItemUse(int item) {
  if (!s_.is_playing) return MoveError::NotPlaying;
  if (!s_.is_item) return MoveError::ItemsNotAllowed;
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (s_.timerMode == kTimerSuit) return MoveError::WaitingForSuit;
  if (!s_.inputEnabled) return MoveError::InputDisabled;
  if (s_.itemUsedThisTurn) {
    observer_->alert("아이템은 한 턴에 한번만 사용 가능합니다.");
    return MoveError::ItemAlreadyUsed;
  }
  if (s_.turnPos != 0) return MoveError::NotYourTurn;
  s_.inputEnabled = false;
  const Entry e = enter(s_.myPos, Move::useItem(item));
  if (!e.applied()) {
    s_.inputEnabled = true;
    return e.error == MoveError::Ok ? MoveError::ItemNotUsable : e.error;
  }
  return MoveError::Ok;
}

bool GameTable::itemUse(int item, int pos, int slot) {
  if (pos < 0 || pos >= kSlots || slot < 0 || slot >= kSlots) return false;
  s_.topCard = static_cast<Card>(lastPileCard(s_));
  s_.usingItem = static_cast<std::int8_t>(item);
  if (isDefence(item)) {
    if (!s_.attackActive || !defenceMatches(item, s_.topCard)) return false;
    sendItemUse(slot, item, -1, -1);
    s_.attackActive = false;
    s_.drawCount = 1;
    itemUseResult(item, pos, slot);
    itemUseEffect(slot, slot, item);
    return true;
  }
  if (isExchange(item)) {
    if (s_.handCount[pos] < 2) {
      observer_->alert("이 아이템은 카드가 두 장 이상일 경우에만 사용 가능합니다.");
      return false;
    }
    if (firstWantedIndex(item) < 0) {
      itemUseResult(item, pos, slot);
      sendItemUse(slot, item, -1, -1);
      if (s_.seats[slot].is_dummy) {
        observer_->scheduleComputer(1.5f);
      } else {
        const char* text =
            item == kItemTwoExchange ? "교환할 2카드가 없습니다. 아이템만 소모되었습니다."
            : item == kItemAceExchange ? "교환할 A카드가 없습니다. 아이템만 소모되었습니다."
                                       : "교환할 조커가 없습니다. 아이템만 소모되었습니다.";
        observer_->alert(text);
      }
      return false;
    }
    // Nothing worth giving away: the use is reported to nobody, so it must spend and mark
    // nothing here either, or this table parts from the others.
    if (pos == 0 && selectBadCardAI(0, 1) <= 0) return false;
    itemUseResult(item, pos, slot);
    if (pos != 0) return false;
    selectCardOk1(0, slot);
    return true;
  }
  return false;
}

void GameTable::itemUseResult(int item, int pos, int /*slot*/) {
  s_.itemUsedThisTurn = true;
  if (pos != 0) return;  // a dummy spends nothing
  observer_->itemSpent(item);
}

void GameTable::selectCardOk1(int pos, int slot) {
  if (pos < 0 || pos >= kSlots) return;
  int i = firstWantedIndex(s_.usingItem);
  int h = s_.exchangeIndex[0];
  if (i < 0 || h < 0 || h >= kHandSlots || s_.hands[pos][h] == 0) return;
  Card given = s_.hands[pos][h];
  s_.hands[pos][h] = s_.drawPile[i];
  s_.drawPile[i] = given;
  unsorted_ |= static_cast<std::uint8_t>(1u << pos);
  itemUseEffect(slot, slot, s_.usingItem);
  sendItemUse(slot, s_.usingItem, h, i);
}

void GameTable::sendItemUse(int slot, int item, int card0, int card1) {
  numberOwn(slot, Move::useItem(item, card0, card1));
}

void GameTable::otherItemUse(int slot, int item, int card0, int card1) {
  int p = s_.getTurnPos(slot);
  if (p < 0 || p >= kSlots) return;
  // itemUsedThisTurn is set here as the mover's own itemUseResult sets it, so that every
  // table hashes alike; only the mover's client ever reads it.
  if (isDefence(item)) {
    s_.attackActive = false;
    s_.drawCount = 1;
    s_.itemUsedThisTurn = true;
    itemUseEffect(slot, slot, item);
  } else if (item == kItemEye1 || item == kItemEye2) {
    itemUseEffect(slot, slot, item);
  } else if (isExchange(item)) {
    s_.itemUsedThisTurn = true;
    // Both ends must hold a card: swapping an empty entry would unpack the hand or the pile.
    if (card0 < 0 || card0 >= kHandSlots || card1 < 0 || card1 >= kDeckSize) return;
    if (s_.hands[p][card0] == 0 || s_.drawPile[card1] == 0) return;
    s_.exchangeIndex[0] = static_cast<std::int8_t>(card0);
    Card given = s_.hands[p][card0];
    s_.hands[p][card0] = s_.drawPile[card1];
    s_.drawPile[card1] = given;
    unsorted_ |= static_cast<std::uint8_t>(1u << p);
    itemUseEffect(slot, slot, item);
  }
}

void GameTable::itemUseEffect(int slot, int /*targetSlot*/, int item) {
  if (slot == s_.myPos) observer_->restartTurnTimer();
  if (isDefence(item) || isExchange(item)) itemEffectPending_ = true;
  observer_->itemEffect(slot, item);
}

void GameTable::itemUseEffectDone() {
  if (!itemEffectPending_) return;
  itemEffectPending_ = false;
  userCardSort();
  // Position 0 is never a dummy on a player's client; asking about the dummy first keeps a
  // replica that watches from a dummy's seat counting the same uses.
  int slot = slotAt(s_.turnPos);
  if (slot < kSlots && s_.seats[slot].is_dummy) {
    s_.itemUsedThisTurn = true;
    ++s_.dummyItemUses;
    if (s_.myPos == s_.dummy_play_pos) observer_->scheduleComputer(1.0f);
  } else if (s_.turnPos == 0) {
    observer_->restartTurnTimer();
  }
  s_.inputEnabled = true;
  drainHitQueue();  // moves that arrived during the effect waited for its end
}

// ---------------------------------------------------------------------------------------

}  // namespace game
