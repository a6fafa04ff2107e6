// The game server: listens, owns the storage, the dispatcher, presence and metrics, and
// the game modules (lobby, rooms, play) that plug into it. Everything runs on the one
// thread that runs the io_context, so handlers and modules need no locks.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "server/dispatcher.h"
#include "server/events.h"
#include "server/metrics.h"
#include "server/peer.h"
#include "server/settings.h"
#include "server/storage.h"
#include "server/store_worker.h"

namespace server {

class Listener;
class AddressFilter;
class Cluster;

// A part of the server with state of its own (rooms, games). Modules hear about peers that
// go away, are started after the storage is ready, and may add to /metrics.
class Module {
 public:
  virtual ~Module() = default;
  virtual void onStart() {}
  // The peer's connection is closing; it is still logged in and still in `state`'s room.
  virtual void onPeerClosed(Peer&) {}
  virtual void writeMetrics(std::string&) {}
  // The server is stopping: cancel timers so that the io_context can run out of work.
  virtual void onStop() {}
  // A graceful stop waits while games run, then refunds and closes those still running
  // (returning how many it refunded).
  virtual int gamesRunning() const { return 0; }
  virtual int refundRunningGames() { return 0; }
};

class WebRoot;

class Server {
 public:
  // Opens (and migrates) the store settings.db names, and starts the store worker on it.
  Server(boost::asio::io_context& io, Settings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Refunds unfinished games, starts the modules and listens. Throws on a bad setting
  // (unreadable word list or TLS files) or when the address cannot be bound.
  void start();
  // Stops listening and closes every connection; the io_context then runs out of work.
  void stop();
  // The graceful stop: stops listening and starting games, lets running games go on for
  // settings().drain_seconds, refunds the fees of those that have not finished, then
  // stop(); `done` runs after it. Called again while draining, it waits no more.
  void shutdown(std::function<void()> done);
  bool draining() const { return draining_; }
  std::uint16_t port() const;

  boost::asio::io_context& io() { return io_; }
  const Settings& settings() const { return settings_; }
  // The page's folder (--web-root), or null.
  const WebRoot* webRoot() const { return webRoot_.get(); }
  // Every storage call of a handler goes through here (ask() for a message's own calls).
  StoreWorker& store() { return *store_; }
  // A connection of its own on the calling thread, for the start (refunds) and for tests and
  // tools. It waits for the database: never on a path that serves players.
  Storage& storage();
  Dispatcher& dispatcher() { return dispatcher_; }
  Metrics& metrics() { return metrics_; }
  // Desyncs, removals, floods and errors, for the operator console.
  EventLog& events() { return events_; }

  // Runs job(Storage&) on the store worker, in the lane of the sender's account, then
  // done(Request&, value) on this thread with a Request that answers the same message. Until
  // then the sender's later messages wait (Peer::held), so one connection's messages are
  // handled in the order sent. A store failure is answered with -2 and logged, and done does
  // not run; nor does it for a peer whose connection closed meanwhile.
  template <class Job, class Done>
  void ask(Request& req, Job job, Done done);

  // What /readyz answers: whether this process can serve a login now, or a one-word reason
  // why not ("draining", "storage", "redis"). The storage part is a probe on the worker,
  // at most about a second old.
  const char* unreadyReason() const;
  // What /healthz answers: null while the process itself serves, or why not ("stopping",
  // "stuck": a store call has run for over a minute, so the worker no longer answers).
  const char* deadReason() const;

  // Sending. `send` counts the message for /metrics and queues it on the peer.
  void send(Peer& peer, int id, const ws::Frame& frame);
  void send(Peer& peer, int id, int err, const Fields& fields = {});

  // Presence: the peer an account is logged in on here, or null.
  Peer* online(std::int64_t userSeq) const;
  const std::unordered_map<std::int64_t, Peer*>& onlinePeers() const { return online_; }
  // Whether the account is logged in on any process (this one, or with --redis another), and
  // at a table.
  struct Presence {
    bool online = false;
    bool inRoom = false;
  };
  Presence presence(std::int64_t userSeq) const;
  // Marks the peer logged in as `account`; an older connection of the same account is
  // closed, here at once and on another process when it hears of this login.
  void login(Peer& peer, const Account& account);
  // Ends the connection of a login that a newer one replaced.
  void endLocalLogin(std::int64_t userSeq);
  // The room handlers call it when a peer sat down or stood up, for the other processes.
  void noteSeat(Peer& peer);
  // What a player seated at another process's room sends for it goes to `forward` (which
  // returns false for what is handled here after all).
  void setForwarder(std::function<bool(Peer&, int id, std::string_view arg)> forward) {
    forward_ = std::move(forward);
  }
  // Every module's onPeerClosed, for a seat held for another process that ends.
  void leaveEverything(Peer& peer) { tellClosed(peer); }
  // Presence and delivery across processes; null without --redis.
  Cluster* cluster() const { return cluster_.get(); }

  // Modules. add() keeps it; get<T>() finds it again (null when absent).
  template <class T>
  T* module() const {
    auto it = modules_.find(std::type_index(typeid(T)));
    return it == modules_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T& addModule(std::unique_ptr<T> m) {
    T& ref = *m;
    order_.push_back(m.get());
    modules_[std::type_index(typeid(T))] = std::move(m);
    return ref;
  }

  // The wall clock (seconds), replaceable by tests; today() is the local calendar day.
  std::time_t now() const { return clock_ ? clock_() : std::time(nullptr); }
  void setClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  std::string today() const;

  // Salted hash of a device identifier.
  std::string deviceHash(std::string_view deviceId) const;
  // True when the nickname contains a banned word (ASCII letters compared without case).
  bool forbidden(std::string_view nickname) const;

  // Transport hooks. track() is called for every accepted connection, so stop() can end
  // those still in their HTTP request as well.
  void track(const std::shared_ptr<Peer>& peer);
  void onOpen(Peer& peer);
  void onEvent(Peer& peer, std::string_view name, std::string_view argJson);
  void onClose(Peer& peer);
  std::string renderMetrics() const;
  // /metrics is for this host and the networks of --metrics-allow.
  bool metricsAllowed(const boost::asio::ip::address& from,
                      const boost::asio::ip::address& local) const;
  std::uint64_t nextPeerId() { return ++peerIds_; }

 private:
  void tellClosed(Peer& peer);
  void checkDrain();
  void handle(Peer& peer, std::string_view name, std::string_view argJson);
  // Handles the messages that waited for the peer's store calls, until one waits again.
  void resume(Peer& peer);
  // The answer of an ask(): runs `fn` with a Request for message `id`, or replies -2.
  void answer(Peer& peer, int id, int replyId, const std::string* failure,
              const std::function<void(Request&)>& fn);
  void probeStore();

  boost::asio::io_context& io_;
  Settings settings_;
  std::unique_ptr<Storage> direct_;
  std::unique_ptr<StoreWorker> store_;
  // The readiness probe (probeStore): its last answer and whether one is out since when.
  bool storeUp_ = true;
  bool probing_ = false;
  std::chrono::steady_clock::time_point probeSent_;
  std::uint64_t probes_ = 0;
  std::unique_ptr<boost::asio::steady_timer> probeTimer_;
  Dispatcher dispatcher_;
  Metrics metrics_;
  EventLog events_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::shared_ptr<Listener> listener_;
  std::unique_ptr<Cluster> cluster_;
  std::unordered_map<std::int64_t, Peer*> online_;
  std::unordered_map<std::uint64_t, Peer*> peers_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Peer>> accepted_;
  std::size_t pruneAt_ = 1024;
  bool stopping_ = false;
  bool draining_ = false;
  std::chrono::steady_clock::time_point drainUntil_;
  std::unique_ptr<boost::asio::steady_timer> drainTimer_;
  std::function<void()> drained_;
  std::unique_ptr<AddressFilter> metricsFilter_;
  std::unique_ptr<WebRoot> webRoot_;
  std::unordered_map<std::type_index, std::unique_ptr<Module>> modules_;
  std::vector<Module*> order_;
  std::function<std::time_t()> clock_;
  std::function<bool(Peer&, int, std::string_view)> forward_;
  std::string salt_;
  std::vector<std::string> forbiddenWords_;
  std::uint64_t peerIds_ = 0;
};

template <class Job, class Done>
void Server::ask(Request& req, Job job, Done done) {
  std::shared_ptr<Peer> peer = req.peer.shared_from_this();
  ++peer->held.storeCalls;
  const std::uint64_t key = req.peer.state.loggedIn()
                                ? static_cast<std::uint64_t>(req.peer.state.user_seq)
                                : req.peer.id();
  store_->post(key, std::move(job),
               [this, weak = std::weak_ptr<Peer>(peer), id = req.id, replyId = req.replyId,
                done = std::move(done)](auto& result) mutable {
                 std::shared_ptr<Peer> p = weak.lock();
                 if (!p) return;
                 --p->held.storeCalls;
                 if (p->open())
                   answer(*p, id, replyId, result.ok() ? nullptr : &result.error(),
                          [&](Request& again) { done(again, *result); });
                 resume(*p);
               });
}

// Registers every area's handlers; defined in handlers.cpp.
void registerHandlers(Server& server);

}  // namespace server
