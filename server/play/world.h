// One game world over several processes (--redis): the directory of every process's rooms,
// and seats at a room of another process.
//
// Directory. Each process writes its rooms' records to the hash PREFIX:rooms:INSTANCE and
// announces each batch of changes on PREFIX:rooms (at most every kFlushMs); every process
// keeps the others' rooms in memory, so the room list is answered at once. A batch carries
// the process's change number; a process that (re)subscribes reads every hash (with the
// number it holds) and replays only the newer batches it heard meanwhile.
//
// Seats. A room lives on its host. A player of another process who joins it is, on the host,
// a RemoteSeat: a Peer whose deliveries go to the player's process, which hands them to his
// connection; what he sends for the room his process forwards to the host, which dispatches
// it on that seat as it would a client's. Both directions are one Redis channel each, in
// order. A process that goes (silent, stopped, restarted) ends the seats on both sides.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/messages.h"
#include "server/server.h"

namespace server {

class Cluster;
class Rooms;
class RemoteSeat;

struct ListedRoom {
  std::string host;
  std::int64_t made = 0;  // microseconds since the epoch: newest first across processes
  protocol::msg::RoomRecord record;
  bool joinable() const {
    return !record.is_playing &&
           (record.user_count < record.max_user_count || record.dummy_count > 0);
  }
};

class World : public Module {
 public:
  // Newest first; the key is (made, idx).
  using Index = std::map<std::pair<std::int64_t, int>, const ListedRoom*, std::greater<>>;

  World(Server& server, Rooms& rooms, Cluster& cluster);
  ~World() override;

  void onStart() override;
  void onStop() override;
  void onPeerClosed(Peer& peer) override;
  void writeMetrics(std::string& out) override;

  // The other processes' rooms of a channel (1-11).
  const Index& listed(int channel) const;
  // Room `idx` as the directory has it from its host; null when no other process lists it.
  const ListedRoom* listedRoom(int idx) const;
  // The process hosting room `idx`, when another one does; null when unknown.
  const std::string* hostOf(int idx) const;
  // An invitation named the inviter's process: a join may follow before the directory says.
  void hint(int idx, const std::string& host);
  // Sends a join (2003, its argument as the client wrote it) to the host; the player waits
  // there until the host seats him or refuses.
  void joinRemote(Peer& peer, const std::string& host, std::string_view arg);

  // Host side, for RemoteSeat.
  void toGuest(RemoteSeat& seat, char type, std::string_view body);
  void seatChanged(RemoteSeat& seat);
  void dropSeat(std::uint64_t key);
  void dropSeatLater(std::uint64_t key);

  std::int64_t forwarded() const { return forwarded_; }

 private:
  struct Origin {
    std::uint64_t boot = 0;
    std::uint64_t floor = 0;  // batches up to this number are in what was read
    std::set<int> rooms;
  };
  // Guest side: the player's event for his remote room; false when it is not one.
  bool forward(Peer& peer, int id, std::string_view arg);
  void sendLine(const std::string& instance, char type, std::uint64_t link, std::int64_t seq,
                std::string_view extra, std::string_view body);
  void onLine(const std::string& payload);
  void onEventFromGuest(const std::string& guest, std::uint64_t boot, std::uint64_t link,
                        std::int64_t seq, int id, std::string_view arg);
  void onSeatFromHost(const std::string& host, std::uint64_t link, int room, int slot, int channel);
  void onProcessGone(const std::string& instance, std::uint64_t boot);
  void endGuestSeat(Peer& peer, bool tell);

  // Directory.
  void flush();
  void beat();
  void onRoomsMessage(const std::string& payload);
  void readAll();
  void applyBatch(const rapidjson::Value& d, bool fromSnapshot);
  void put(const std::string& host, std::int64_t made, protocol::msg::RoomRecord record);
  void remove(int idx);
  void dropOrigin(const std::string& instance);

  Server& server_;
  Rooms& rooms_;
  Cluster& cluster_;
  const std::string hashKey_;  // PREFIX:rooms:INSTANCE
  boost::asio::steady_timer flushTimer_;
  boost::asio::steady_timer beatTimer_;
  bool stopped_ = false;
  std::uint64_t version_ = 0;  // of this process's last batch

  std::unordered_map<int, ListedRoom> listed_;
  Index byChannel_[12];
  std::unordered_map<std::string, Origin> origins_;
  std::unordered_map<int, std::string> hints_;
  bool reading_ = false;  // a whole read is under way: batches wait in pending_
  std::vector<std::string> pending_;

  // Guest side: the local players seated (or joining) elsewhere, by their link (Peer::id()).
  std::unordered_map<std::uint64_t, Peer*> guests_;
  // Host side: seats held for players of other processes, by (guest, boot, link).
  std::unordered_map<std::uint64_t, std::shared_ptr<RemoteSeat>> seats_;
  std::unordered_map<std::string, std::uint64_t> seatKeys_;
  std::int64_t forwarded_ = 0;
  std::int64_t delivered_ = 0;
};

}  // namespace server
