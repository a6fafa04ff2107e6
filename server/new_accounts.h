// How fast accounts may be made: each one comes with tickets, so a client that makes them
// nonstop mints tickets. A token bucket per source address (an IPv6 address counts by its
// /64, which one subscriber usually holds whole) and one for every address together.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <ctime>
#include <map>

namespace server {

class NewAccountLimit {
 public:
  // `perAddress` accounts per `addressWindow` seconds from one address, `total` per
  // `totalWindow` from all; 0 lifts a limit. A full bucket allows that many at once.
  NewAccountLimit(int perAddress, double addressWindow, int total, double totalWindow);

  enum class Verdict { Allowed, AddressOverRate, TotalOverRate };
  // Whether `from` may make an account now; loopback always may, and is not counted.
  Verdict check(const boost::asio::ip::address& from, std::time_t now);
  // Spends one of `from`'s allowance (and of the total), before the account is made.
  void take(const boost::asio::ip::address& from, std::time_t now);
  // A take() that made no account after all.
  void giveBack(const boost::asio::ip::address& from, std::time_t now);

 private:
  struct Bucket {
    double tokens = 0;
    std::time_t at = 0;
  };
  static void refill(Bucket& b, double capacity, double perSecond, std::time_t now);
  void prune(std::time_t now);

  double perAddress_, addressRate_, total_, totalRate_;
  Bucket all_;
  std::map<boost::asio::ip::address, Bucket> byAddress_;
  std::time_t prunedAt_ = 0;
};

}  // namespace server
