/*
 * Keeps token buckets that are refilled lazily: no timer runs, and each call first adds what the
 * time since the last one has earned. check() only looks and take() spends without looking, so a
 * caller checks first, takes, and calls giveBack() if no account came of it. All three skip
 * loopback addresses and use the same key for an address, so that a token returns to the bucket it
 * came from.
 */
#include "server/new_accounts.h"

#include <algorithm>

namespace server {

namespace net = boost::asio;

namespace {

// The key an address is counted under: IPv4 as it is, IPv6 by its /64.
net::ip::address keyOf(const net::ip::address& a) {
  if (!a.is_v6()) return a;
  const auto v6 = a.to_v6();
  // An IPv4 address in its mapped IPv6 form gets the same key as the plain one. Cut to a /64
  // instead, all mapped addresses would share one bucket.
  if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6);
  auto bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return net::ip::address_v6(bytes);
}

bool exempt(const net::ip::address& a) {
  if (a.is_loopback()) return true;
  return a.is_v6() && a.to_v6().is_v4_mapped() &&
         net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).is_loopback();
}

}  // namespace

// Rates are tokens per second: 6 accounts per 3600 seconds gives one token every 600 seconds.
NewAccountLimit::NewAccountLimit(int perAddress, double addressWindow, int total,
                                 double totalWindow)
    : perAddress_(perAddress),
      addressRate_(perAddress / addressWindow),
      total_(total),
      totalRate_(total / totalWindow) {
  all_.tokens = total_;
}

// A clock that steps back adds nothing, and counting goes on from the new time.
void NewAccountLimit::refill(Bucket& b, double capacity, double perSecond, std::time_t now) {
  if (now > b.at)
    b.tokens = std::min(capacity, b.tokens + perSecond * static_cast<double>(now - b.at));
  b.at = now;
}

NewAccountLimit::Verdict NewAccountLimit::check(const net::ip::address& from, std::time_t now) {
  if (exempt(from)) return Verdict::Allowed;
  if (perAddress_ > 0) {
    auto it = byAddress_.find(keyOf(from));
    // An address without a bucket has its full allowance, so none is created just for asking.
    if (it != byAddress_.end()) {
      refill(it->second, perAddress_, addressRate_, now);
      if (it->second.tokens < 1) return Verdict::AddressOverRate;
    }
  }
  if (total_ > 0) {
    refill(all_, total_, totalRate_, now);
    if (all_.tokens < 1) return Verdict::TotalOverRate;
  }
  return Verdict::Allowed;
}

void NewAccountLimit::take(const net::ip::address& from, std::time_t now) {
  if (exempt(from)) return;
  if (perAddress_ > 0) {
    prune(now);
    // A new bucket starts full and then pays for this account: with a limit of 6 it is left with
    // 5.
    auto [it, fresh] = byAddress_.try_emplace(keyOf(from), Bucket{perAddress_, now});
    if (!fresh) refill(it->second, perAddress_, addressRate_, now);
    it->second.tokens -= 1;
  }
  if (total_ > 0) {
    refill(all_, total_, totalRate_, now);
    all_.tokens -= 1;
  }
}

// A missing bucket was pruned as full, so there is nothing to return. The cap keeps a refill in
// the meantime from pushing a bucket above its limit.
void NewAccountLimit::giveBack(const net::ip::address& from, std::time_t now) {
  if (exempt(from)) return;
  if (perAddress_ > 0) {
    auto it = byAddress_.find(keyOf(from));
    if (it != byAddress_.end()) {
      refill(it->second, perAddress_, addressRate_, now);
      it->second.tokens = std::min(perAddress_, it->second.tokens + 1);
    }
  }
  if (total_ > 0) {
    refill(all_, total_, totalRate_, now);
    all_.tokens = std::min(total_, all_.tokens + 1);
  }
}

void NewAccountLimit::prune(std::time_t now) {
  // A bucket that has filled up again is the same as none: the map holds only the addresses
  // that made accounts within about one window.
  if (now - prunedAt_ < 60) return;
  // The walk covers the whole map, hence at most once a minute.
  prunedAt_ = now;
  for (auto it = byAddress_.begin(); it != byAddress_.end();) {
    refill(it->second, perAddress_, addressRate_, now);
    it = it->second.tokens >= perAddress_ ? byAddress_.erase(it) : std::next(it);
  }
}

}  // namespace server
