#include "game/game_table.h"

#include <cstdio>

namespace game {

namespace {

// The observer of a table nobody watches: it has no state, so every table may share it.
TableObserver silent;

}  // namespace

GameTable::GameTable(TableObserver* observer) { setObserver(observer); }

void GameTable::setObserver(TableObserver* observer) {
  observer_ = observer ? observer : &silent;
  logging_ = observer_->wantsLog();
  hashingMoves_ = observer_->wantsHashBeforeMove();
}

void GameTable::formatLog(const char* format, int a, int b, int c) {
  char line[96];
  std::snprintf(line, sizeof line, format, a, b, c);
  log(line);
}

}  // namespace game
