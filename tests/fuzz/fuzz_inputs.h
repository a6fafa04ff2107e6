// Input layouts that a fuzz target and the seed generator must agree on.
#pragma once

namespace fuzzin {

// The messages the table target sends from its seated players, picked by the input's
// second byte.
inline constexpr int kPlayTableIds[] = {2001, 2002, 2003, 2005, 2007, 2008, 2020,
                                        3000, 3001, 3003, 3004, 3005, 3006, 3007};

// The table-moves target's room byte: bit 0 team, bit 1 items, then two bits per seat 1-3
// indexing this (seat 0 is always this client's player).
inline constexpr char kSeatKinds[] = {'L', 'D', '-', 'D'};

}  // namespace fuzzin
