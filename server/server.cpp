/*
 * Ties the process together: opens the store and the optional cluster, tracks connections and
 * logins, and passes each client message to a handler. A connection goes through track(),
 * onOpen(), onEvent() for its messages and onClose(). accepted_ holds weak references to tracked
 * peers, peers_ the opened ones, and online_ the one current connection of each account, whose
 * changes cluster_ is told. While a store call is under way for a peer its messages wait in
 * held.events, and resume() hands them on in order. The maps have no lock, so these calls belong
 * on one thread.
 */
#include "server/server.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "protocol/error_code.h"
#include "protocol/message_id.h"
#include "protocol/socket_io.h"
#include "server/address_filter.h"
#include "server/cluster.h"
#include "server/listener.h"
#include "server/log.h"
#include "server/open_storage.h"
#include "server/pg_storage.h"
#include "server/secrets.h"
#include "server/web_root.h"

namespace server {

namespace net = boost::asio;

namespace {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, which the bytes of UTF-8 text are where char is
  // signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// `json` must already be written JSON. A text that cannot be encoded throws std::logic_error
// instead of giving an empty frame.
ws::Frame eventFrame(int id, std::string_view json) {
  auto text = protocol::sio::encodeWrittenEvent(protocol::msg::idText(id), json);
  if (!text)
    throw std::logic_error("cannot encode event " + std::to_string(id) + ": " + text.error());
  return ws::makeText({"4", *text});
}

Server::Server(net::io_context& io, Settings settings) : io_(io), settings_(std::move(settings)) {
  // Opened here first so that a store that cannot be reached or migrated stops the start.
  direct_ = openStorage(settings_);
  int lanes = settings_.store_lanes;
  // Zero or less means choose here: 4 lanes for PostgreSQL, 1 for another store.
  if (lanes <= 0) lanes = isPostgresUrl(settings_.db) ? 4 : 1;
  // The function holds its own copy of the settings and opens a new storage at each call, so the
  // worker does not share direct_.
  store_ = std::make_unique<StoreWorker>(
      io_, [s = settings_] { return openStorage(s, /*quiet=*/true); }, lanes);
  events_.watchErrors();
  salt_ = loadOrCreateSalt(deviceSaltPath(settings_));
  if (!settings_.forbidden_words.empty()) {
    std::ifstream in(settings_.forbidden_words);
    if (!in)
      throw std::runtime_error("cannot read the forbidden-words file " + settings_.forbidden_words);
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
      size_t b = line.find_first_not_of(" \t");
      // A blank line must be skipped: an empty word is found in every nickname and would forbid
      // them all. "  Foo " is kept as "foo".
      if (b == std::string::npos || line[b] == '#') continue;
      forbiddenWords_.push_back(lowerAscii(line.substr(b)));
    }
  }
  metricsFilter_ = std::make_unique<AddressFilter>(
      parseCidrList(settings_.metrics_allow).value_or(std::vector<Cidr>{}));
  if (!settings_.web_root.empty()) {
    webRoot_ = std::make_unique<WebRoot>(settings_.web_root);
    logf("serving the page from %s", webRoot_->folder().c_str());
  }
  if (!settings_.redis.empty()) {
    RedisAddress a;
    if (!parseRedisUrl(settings_.redis, a))
      throw std::runtime_error("not a redis://HOST:PORT URL: " + settings_.redis);
    cluster_ = std::make_unique<Cluster>(*this, a, instanceName(settings_), settings_.redis_prefix);
    logf("presence: Redis %s, instance %s", settings_.redis.c_str(), cluster_->instance().c_str());
  }
  registerHandlers(*this);
}

Server::~Server() {
  // Its last answers would reach modules that are gone: end it first.
  store_.reset();
}

Storage& Server::storage() {
  // Opened again on demand, so a call made while direct_ is empty also waits for the connection.
  if (!direct_) direct_ = openStorage(settings_, /*quiet=*/true);
  return *direct_;
}

void Server::start() {
  // Stakes of games left unfinished are paid back before this process takes players, as its
  // listener comes up last.
  if (int n = storage().refundUnfinished()) logf("refunded the stakes of %d unfinished game(s)", n);
  probeTimer_ = std::make_unique<net::steady_timer>(io_);
  // Needs probeTimer_, which it sets again at the end of each round.
  probeStore();
  if (!settings_.tls_cert.empty()) {
    tls_ = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    // With these versions off, TLS 1.2 is the lowest a client can use.
    tls_->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                      net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                      net::ssl::context::no_tlsv1_1);
    tls_->use_certificate_chain_file(settings_.tls_cert);
    tls_->use_private_key_file(settings_.tls_key, net::ssl::context::pem);
  }
  // Modules start before the cluster and the listener, so they are ready when the first connection
  // comes in.
  for (Module* m : order_) m->onStart();
  if (cluster_) cluster_->start();
  fitConnectionsToDescriptors(settings_);
  auto address = net::ip::make_address(settings_.host);
  listener_ = std::make_shared<Listener>(*this, net::ip::tcp::endpoint(address, settings_.port),
                                         tls_.get());
  listener_->run();
  logf("listening on %s:%u%s", settings_.host.c_str(), listener_->port(), tls_ ? " (tls)" : "");
}

void Server::stop() {
  // Set first: from here on track() closes a new connection and probeStore() no longer sets its
  // timer.
  stopping_ = true;
  if (listener_) listener_->stop();
  // Strong references keep the peers alive through the loop below, and going over a separate list
  // means that whatever goAway() sets off cannot disturb the iteration.
  std::vector<std::shared_ptr<Peer>> all;
  for (auto& [id, weak] : accepted_)
    if (auto p = weak.lock()) all.push_back(std::move(p));
  accepted_.clear();
  for (auto& p : all) p->goAway();
  for (Module* m : order_) m->onStop();
  if (cluster_) cluster_->stop();
  if (probeTimer_) probeTimer_->cancel();
}

void Server::shutdown(std::function<void()> done) {
  // A second call ends the wait: the deadline becomes now, so checkDrain() goes straight to the
  // refunds. Its own `done` is dropped and the first caller's is used.
  if (draining_) {
    drainUntil_ = std::chrono::steady_clock::now();
    return checkDrain();
  }
  draining_ = true;
  drained_ = std::move(done);
  if (listener_) listener_->stop();
  // Goes through microseconds so that fractions count: 1.5 seconds become 1,500,000.
  drainUntil_ = std::chrono::steady_clock::now() +
                std::chrono::microseconds(static_cast<std::int64_t>(settings_.drain_seconds * 1e6));
  drainTimer_ = std::make_unique<net::steady_timer>(io_);
  // With no game running, this stops the server and calls `done` before shutdown() returns.
  checkDrain();
}

void Server::checkDrain() {
  int running = 0;
  for (Module* m : order_) running += m->gamesRunning();
  if (running > 0 && std::chrono::steady_clock::now() < drainUntil_) {
    // Games end on a move, so looking a few times a second is soon enough.
    drainTimer_->expires_after(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), drainUntil_ - std::chrono::steady_clock::now()));
    drainTimer_->async_wait([this](const boost::system::error_code& ec) {
      if (!ec) checkDrain();
    });
    return;
  }
  // When a second shutdown() cuts the wait short the timer is still pending; cancelled, its
  // handler gets an error code and does not look again.
  drainTimer_->cancel();
  int refunded = 0;
  for (Module* m : order_) {
    // Caught for each module, so that one failure keeps neither the others from refunding nor
    // stop() from running.
    try {
      refunded += m->refundRunningGames();
    } catch (const std::exception& e) {
      LOG_ERROR("refunds at stop failed (the next start refunds them): %s", e.what());
    }
  }
  if (refunded > 0) logf("refunded the fees of %d game(s) that could not finish", refunded);
  stop();
  if (auto done = std::move(drained_)) done();
}

std::uint16_t Server::port() const { return listener_ ? listener_->port() : 0; }

void Server::send(Peer& peer, int id, const ws::Frame& frame) {
  metrics_.messageOut(id);
  peer.deliver(frame);
}

void Server::send(Peer& peer, int id, int err, const Fields& fields) {
  // Only codes other than 0 count as errors; the message itself is counted by the send() this goes
  // on to.
  if (err != 0) metrics_.error(err);
  send(peer, id, eventFrame(id, envelopeJson(err, fields)));
}

Peer* Server::online(std::int64_t userSeq) const {
  auto it = online_.find(userSeq);
  return it == online_.end() ? nullptr : it->second;
}

Server::Presence Server::presence(std::int64_t userSeq) const {
  // A login on this process is asked first and wins over what the cluster has heard.
  if (const Peer* p = online(userSeq)) return {true, p->state.inRoom()};
  if (cluster_)
    if (const Cluster::Remote* r = cluster_->remote(userSeq)) return {true, r->inRoom};
  return {};
}

void Server::login(Peer& peer, const Account& account) {
  // An account has one connection here and the newest wins. Logging in again on the same
  // connection must not close it.
  if (Peer* old = online(account.user_seq); old && old != &peer) {
    logf("user %lld logged in again; closing connection %llu",
         static_cast<long long>(account.user_seq), static_cast<unsigned long long>(old->id()));
    // The old connection leaves its room and presence now, not when its close completes.
    tellClosed(*old);
    // With its state reset the old peer no longer counts as logged in, so its onClose() does not
    // tell the modules a second time or touch the new login in online_.
    old->state = PeerState{};
    old->close();
  }
  peer.state.user_seq = account.user_seq;
  peer.state.nickname = account.nickname;
  online_[account.user_seq] = &peer;
  if (cluster_) cluster_->loggedIn(account.user_seq, peer.state.inRoom());
}

// Ends a login as login() does for a replaced connection, but with no successor: the entry goes
// and the cluster is told. An account that is not logged in here is ignored.
void Server::endLocalLogin(std::int64_t userSeq) {
  auto it = online_.find(userSeq);
  if (it == online_.end()) return;
  Peer* old = it->second;
  tellClosed(*old);
  old->state = PeerState{};
  old->close();
  // Erased by key, since the modules and close() have run since `it` was found and the iterator
  // may no longer hold.
  online_.erase(userSeq);
  if (cluster_) cluster_->loggedOut(userSeq);
}

void Server::noteSeat(Peer& peer) {
  peer.seatChanged();
  // Only the account's current connection reports its seat; a replaced one would overwrite what
  // the newer one reported.
  if (cluster_ && peer.state.loggedIn() && online(peer.state.user_seq) == &peer)
    cluster_->seated(peer.state.user_seq, peer.state.inRoom());
}

void Server::tellClosed(Peer& peer) {
  // A module that fails (a storage error) must still let the others and presence forget
  // the peer; the close paths run outside any handler that could catch it.
  for (Module* m : order_) {
    try {
      m->onPeerClosed(peer);
    } catch (const std::exception& e) {
      logf("user %lld: leaving failed: %s", static_cast<long long>(peer.state.user_seq), e.what());
    }
  }
}

// Year, month and day in the machine's local time zone; the ten characters and the terminator fit
// the buffer.
std::string Server::today() const {
  std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string Server::deviceHash(std::string_view deviceId) const {
  return hashDevice(salt_, deviceId);
}

// Matches anywhere in the name: the word "foo" forbids "xFOOx". The words were lowered when they
// were read, so only the nickname is lowered here.
bool Server::forbidden(std::string_view nickname) const {
  const std::string lower = lowerAscii(nickname);
  return std::any_of(forbiddenWords_.begin(), forbiddenWords_.end(),
                     [&](const std::string& w) { return lower.find(w) != std::string::npos; });
}

void Server::track(const std::shared_ptr<Peer>& peer) {
  if (stopping_) return peer->close();
  // onClose() does not touch accepted_, so expired entries are swept out here once the map reaches
  // pruneAt_. The next limit is twice what is left, but at least 1024: 1500 entries give 3000, 100
  // give 1024.
  if (accepted_.size() >= pruneAt_) {
    for (auto it = accepted_.begin(); it != accepted_.end();)
      it = it->second.expired() ? accepted_.erase(it) : std::next(it);
    pruneAt_ = std::max<std::size_t>(1024, 2 * accepted_.size());
  }
  accepted_[peer->id()] = peer;
}

void Server::onOpen(Peer& peer) {
  // A raw pointer: onClose() must take it out before the peer is destroyed, as renderMetrics()
  // follows it.
  peers_[peer.id()] = &peer;
  metrics_.connectionOpened();
}

void Server::onEvent(Peer& peer, std::string_view name, std::string_view argJson) {
  // A message that comes during a store call has to wait, or it would overtake the one still being
  // answered. With a backlog of 100, the 101st waiting message closes the connection.
  if (peer.held.storeCalls > 0) {
    if (peer.held.events.size() >= static_cast<std::size_t>(settings_.message_backlog)) {
      logf("connection %llu: %zu messages waiting for the store; closed",
           static_cast<unsigned long long>(peer.id()), peer.held.events.size());
      peer.held.events.clear();
      return peer.close();
    }
    peer.held.events.emplace_back(name, argJson);
    return;
  }
  handle(peer, name, argJson);
}

void Server::resume(Peer& peer) {
  // A handler may start another store call or close the connection, so all three conditions are
  // checked again before each message. What is left after a new store call waits for the next
  // resume().
  while (peer.held.storeCalls == 0 && !peer.held.events.empty() && peer.open()) {
    // Moved out before the pop, because handle() only takes views of the two texts.
    auto [name, arg] = std::move(peer.held.events.front());
    peer.held.events.pop_front();
    handle(peer, name, arg);
  }
  if (!peer.open()) peer.held.events.clear();
}

// Finishes a message once the store has answered. The Request is a new one with an empty argument,
// so `fn` must bring along what it needs from the client's message. A `failure` that is not null
// is answered with kSystem and `fn` is not called.
void Server::answer(Peer& peer, int id, int replyId, const std::string* failure,
                    const std::function<void(Request&)>& fn) {
  static const rapidjson::Value kEmpty(rapidjson::kObjectType);
  Request req(*this, peer, id, replyId, kEmpty);
  if (failure) {
    logf("message %d from user %lld: the store failed: %s", id,
         static_cast<long long>(peer.state.user_seq), failure->c_str());
    events_.add({.kind = "storage",
                 .room = peer.state.room_idx,
                 .user = peer.state.user_seq,
                 .text = "message " + std::to_string(id) + ": the store failed: " + *failure});
    return req.reply(protocol::err::kSystem);
  }
  try {
    fn(req);
  } catch (const std::exception& e) {
    logf("message %d from user %lld failed: %s", id, static_cast<long long>(peer.state.user_seq),
         e.what());
    // `fn` may have replied before it threw, and the client must not get a second reply.
    if (!req.replied()) req.reply(protocol::err::kSystem);
  }
}

void Server::probeStore() {
  if (stopping_) return;
  // One probe at a time: until it is answered probing_ stays true and probeSent_ keeps its start,
  // from which unreadyReason() measures the delay. The timer below goes on every second
  // regardless.
  if (!probing_) {
    probing_ = true;
    probeSent_ = std::chrono::steady_clock::now();
    // Round the lanes: each has a connection of its own.
    store_->post(
        probes_++, [](Storage& s) { s.ping(); },
        [this](StoreResult<Nothing>& r) {
          probing_ = false;
          // Logs only a change of state, so a long outage does not fill the log with one line a
          // second.
          if (r.ok() != storeUp_) {
            if (r.ok())
              logf("storage: reachable again");
            else
              LOG_WARN("storage: not reachable: %s", r.error().c_str());
          }
          storeUp_ = r.ok();
        });
  }
  probeTimer_->expires_after(std::chrono::seconds(1));
  probeTimer_->async_wait([this](const boost::system::error_code& ec) {
    if (!ec) probeStore();
  });
}

// Null means ready. The first reason that holds is given, so a draining server says so even when
// its store is down too.
const char* Server::unreadyReason() const {
  if (draining_ || stopping_) return "draining";
  // A probe that has waited this long is as good as a failed one.
  const bool late =
      probing_ && std::chrono::steady_clock::now() - probeSent_ > std::chrono::seconds(3);
  if (!storeUp_ || late) return "storage";
  if (cluster_ && !cluster_->linked()) return "redis";
  return nullptr;
}

// Null means alive. A failed probe, which makes the server unready, does not count here; a store
// call that has run for more than a minute does.
const char* Server::deadReason() const {
  if (stopping_) return "stopping";
  if (store_->longestRunning() > std::chrono::minutes(1)) return "stuck";
  return nullptr;
}

void Server::handle(Peer& peer, std::string_view name, std::string_view argJson) {
  // A game started now could not finish before the stop.
  if (draining_ && protocol::msg::parseId(name) == protocol::msg::kStart) {
    LOG_DEBUG("user %lld: start refused, the server is stopping",
              static_cast<long long>(peer.state.user_seq));
    return send(peer, protocol::msg::kStartReply, protocol::err::kSystem);
  }
  // For a player whose room is on another process forward_ is asked first; when it returns false,
  // or the name has no id that parseId() can read, the message goes to the local dispatcher.
  if (forward_ && !peer.state.host.empty()) {
    if (auto id = protocol::msg::parseId(name); id && forward_(peer, *id, argJson)) return;
  }
  dispatcher_.dispatch(*this, peer, name, argJson);
}

void Server::onClose(Peer& peer) {
  // A peer not in peers_ was not opened or has been closed already, so a repeated call does
  // nothing and the metric counts a close once.
  if (peers_.erase(peer.id()) == 0) return;
  metrics_.connectionClosed();
  if (peer.state.loggedIn()) {
    // Done while the peer is still in online_ and its state is whole, as the modules may need both
    // to clean up.
    tellClosed(peer);
    auto it = online_.find(peer.state.user_seq);
    // The entry may belong to a newer connection of the same account, which must stay logged in.
    if (it != online_.end() && it->second == &peer) {
      online_.erase(it);
      if (cluster_) cluster_->loggedOut(peer.state.user_seq);
    }
  }
  peer.state = PeerState{};
}

bool Server::metricsAllowed(const net::ip::address& from, const net::ip::address& local) const {
  return metricsFilter_->allows(from, local);
}

std::string Server::renderMetrics() const {
  return metrics_.render([this](std::string& out) {
    appendGauge(out, "cardhall_online_users", "Logged-in accounts.",
                static_cast<double>(online_.size()));
    std::size_t held = 0;
    // Added up at each rendering rather than kept as a running total.
    for (const auto& [id, p] : peers_) held += p->heldForWriting();
    appendGauge(out, "cardhall_write_queue_bytes",
                "Memory the connections' write queues hold (besides the frames).",
                static_cast<double>(held));
    if (cluster_)
      appendGauge(out, "cardhall_remote_users", "Accounts logged in on the other processes.",
                  static_cast<double>(cluster_->remoteCount()));
    for (Module* m : order_) m->writeMetrics(out);
  });
}

}  // namespace server
