/*
 * Runs a small Socket.IO server on the loopback interface, over plain or TLS WebSocket, which
 * answers events with replies chosen by a test. One background thread runs the io_context and
 * handles the connections; calls that send or disconnect post their work to it and return before
 * it is done. An incoming frame is logged, decoded as Engine.IO and then Socket.IO, and an event
 * is looked up among the replies. The logs, replies and last request target are shared with the
 * test thread under mutex_. A reply must be registered before its event arrives, or the event goes
 * unanswered.
 */
#include "scripted_server.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "protocol/engine_io.h"
#include "protocol/socket_io.h"

namespace testnet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// State of the io thread. The work guard keeps run() from returning while nothing is pending, and
// conns holds the owning pointers that keep open connections alive. Once the thread runs, conns
// and nextSid are touched just from its handlers, so they need no lock.
struct ScriptedServer::Io {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::ssl::context tls{asio::ssl::context::tls_server};
  std::set<std::shared_ptr<Conn>> conns;
  int nextSid = 1;
};

// Hides whether a connection uses TLS, so both kinds fit in one set. leave() says goodbye and
// closes in order, while drop() cuts the socket without a word.
class ScriptedServer::Conn : public std::enable_shared_from_this<Conn> {
 public:
  virtual ~Conn() = default;
  virtual void start() = 0;
  virtual void send(std::string frame) = 0;
  virtual void leave() = 0;
  virtual void drop() = 0;
};

namespace {

// A self-signed certificate for 127.0.0.1 and its key, both PEM.
struct SelfSigned {
  std::string cert;
  std::string key;
};

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  return std::string(data, static_cast<std::size_t>(n));
}

SelfSigned makeCertificate() {
  SelfSigned out;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which the extensions below require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Starting an hour in the past lets the certificate pass when clocks differ slightly.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  // The alternative name carries the IP address that a client checks against the host it dialled.
  // CA:TRUE lets the certificate act as its own trust anchor.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
      // X509_add_ext stores a copy, so the extension is still ours to free.
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
  }
  // Signing comes last because the signature covers the names, dates and extensions set above.
  X509_sign(x, key, EVP_sha256());
  BIO* certBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(certBio, x);
  out.cert = bioText(certBio);
  BIO* keyBio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
  out.key = bioText(keyBio);
  BIO_free(certBio);
  BIO_free(keyBio);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace

// One client connection: optional TLS handshake, HTTP upgrade request, WebSocket accept, then a
// read loop beside a queue of writes. Its handlers run on the single io thread, so the flags need
// no lock. Each pending operation captures a shared pointer, which keeps the object alive until
// its handler has run.
template <bool Tls>
class ServerConn final : public ScriptedServer::Conn {
  using NextLayer =
      std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

 public:
  // pingTimer_ takes its executor from ws_, so ws_ must stay declared before it.
  ServerConn(ScriptedServer& server, tcp::socket socket, asio::ssl::context& tls)
      : server_(server), ws_(makeStream(std::move(socket), tls)), pingTimer_(ws_.get_executor()) {}

  void start() override {
    if constexpr (Tls) {
      ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                       [self = shared()](beast::error_code ec) {
                                         if (ec) return self->end();
                                         self->readRequest();
                                       });
    } else {
      readRequest();
    }
  }

 private:
  static websocket::stream<NextLayer> makeStream(tcp::socket socket, asio::ssl::context& tls) {
    if constexpr (Tls) {
      return websocket::stream<NextLayer>(std::move(socket), tls);
    } else {
      (void)tls;
      return websocket::stream<NextLayer>(std::move(socket));
    }
  }

  // Works only once a shared_ptr owns the object, which is why the first read is begun in start()
  // and not in the constructor.
  std::shared_ptr<ServerConn> shared() {
    return std::static_pointer_cast<ServerConn>(shared_from_this());
  }

  // Reads the upgrade request by hand instead of leaving it to the WebSocket layer, so that its
  // target, path and query, can be kept for lastTarget().
  void readRequest() {
    auto self = shared();
    beast::http::async_read(ws_.next_layer(), buffer_, request_,
                            [self](beast::error_code ec, std::size_t) {
                              if (ec) return self->end();
                              {
                                std::lock_guard lock(self->server_.mutex_);
                                self->server_.lastTarget_ = std::string(self->request_.target());
                              }
                              self->ws_.async_accept(self->request_, [self](beast::error_code ec) {
                                if (ec) return self->end();
                                self->onAccepted();
                              });
                            });
  }

 public:
  void send(std::string frame) override {
    // Frames for a closed connection are dropped silently. Otherwise they queue up, because the
    // stream allows one write at a time.
    if (closed_) return;
    outbox_.push_back(std::move(frame));
    if (!writing_) writeNext();
  }

  void leave() override {
    // "41" is an Engine.IO message (4) holding a Socket.IO disconnect (1). The close waits for the
    // queue to drain, so the client gets this frame first.
    send("41");
    closeAfterWrites_ = true;
    if (!writing_) closeNow();
  }

  void drop() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    end();
  }

 private:
  void onAccepted() {
    server_.open_++;
    protocol::eio::OpenInfo info;
    info.sid = "eio" + std::to_string(server_.io_->nextSid++);
    info.pingInterval = server_.options_.pingInterval;
    info.pingTimeout = server_.options_.pingTimeout;
    // The open packet has to be the first frame: it gives the client its session id, such as eio1,
    // and the ping times.
    send(protocol::eio::encodeOpen(info));
    schedulePing();
    readNext();
  }

  // Sends a ping and arms itself again until the connection ends. Pongs are merely counted; a
  // missing one does not close the connection here.
  void schedulePing() {
    if (!server_.options_.sendPings || closed_) return;
    pingTimer_.expires_after(std::chrono::milliseconds(server_.options_.pingInterval));
    pingTimer_.async_wait([self = shared()](beast::error_code ec) {
      if (ec || self->closed_) return;
      self->server_.pingsSent_++;
      self->send("2");
      self->schedulePing();
    });
  }

  void readNext() {
    ws_.async_read(in_, [self = shared()](beast::error_code ec, std::size_t) {
      if (ec) return self->end();
      std::string text = beast::buffers_to_string(self->in_.data());
      // async_read appends to the buffer, so the frame is removed before the next read or the two
      // would run together.
      self->in_.consume(self->in_.size());
      self->onFrame(text);
      if (!self->closed_) self->readNext();
    });
  }

  // Decodes in two layers: in 42["1000",{}] the 4 marks an Engine.IO message and the 2 a Socket.IO
  // event. A frame that fails to decode is still in the log but gets no answer.
  void onFrame(const std::string& text) {
    server_.record(text);
    auto eio = protocol::eio::decode(text);
    if (!eio) return;
    if (eio->type == protocol::eio::Type::Pong) {
      server_.pongs_++;
      return;
    }
    if (eio->type == protocol::eio::Type::Close) return closeNow();
    if (eio->type != protocol::eio::Type::Message) return;
    auto sio = protocol::sio::decode(eio->data);
    if (!sio) return;
    switch (sio->type) {
      case protocol::sio::Type::Connect:
        if (server_.options_.refuseNamespace) {
          // Refuses the namespace but leaves the WebSocket open, so the client sees a connect
          // error and not a lost connection.
          send("4" + protocol::sio::encodeConnectError("Not authorized"));
          return;
        }
        server_.connects_++;
        send("40{\"sid\":\"sio" + std::to_string(server_.connects_.load()) + "\"}");
        return;
      case protocol::sio::Type::Disconnect:
        return closeNow();
      case protocol::sio::Type::Event: {
        Received in{sio->event, sio->arg};
        for (const Received& out : server_.answer(in)) {
          auto text = protocol::sio::encodeEvent(out.event, out.arg);
          if (text) send("4" + *text);
        }
        return;
      }
      default:
        return;
    }
  }

  void writeNext() {
    writing_ = true;
    ws_.text(true);
    // The buffer refers to the queued string, so it stays at the front until the write completes.
    // Appending to a deque does not move its elements, so send() may add frames meanwhile.
    ws_.async_write(asio::buffer(outbox_.front()),
                    [self = shared()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) return self->end();
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) return self->writeNext();
                      if (self->closeAfterWrites_) self->closeNow();
                    });
  }

  void closeNow() {
    // A leave() and a close from the client can both lead here; closeSent_ keeps a second
    // async_close from starting.
    if (closed_ || closeSent_) return;
    closeSent_ = true;
    ws_.async_close(websocket::close_code::normal,
                    [self = shared()](beast::error_code) { self->end(); });
  }

  void end() {
    // Failed reads, failed writes and a finished close can all arrive for one connection, so just
    // the first has any effect.
    if (closed_) return;
    closed_ = true;
    pingTimer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    server_.open_--;
    // Gives up the set's owning pointer. The caller still holds another one, which keeps the
    // object alive until this returns.
    server_.io_->conns.erase(shared_from_this());
  }

  ScriptedServer& server_;
  websocket::stream<NextLayer> ws_;
  asio::steady_timer pingTimer_;
  beast::flat_buffer buffer_;
  beast::flat_buffer in_;
  beast::http::request<beast::http::string_body> request_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
  bool closeAfterWrites_ = false;
  bool closeSent_ = false;
  bool closed_ = false;
};

ScriptedServer::ScriptedServer() : ScriptedServer(Options{}) {}

ScriptedServer::ScriptedServer(Options options) : options_(options), io_(std::make_unique<Io>()) {
  // Port 0 lets the system pick a free port, and the real number is read back after binding.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  io_->acceptor.open(ep.protocol());
  io_->acceptor.set_option(asio::socket_base::reuse_address(true));
  io_->acceptor.bind(ep);
  io_->acceptor.listen();
  port_ = io_->acceptor.local_endpoint().port();
  if (options_.tls) {
    SelfSigned cert = makeCertificate();
    io_->tls.use_certificate_chain(asio::buffer(cert.cert));
    io_->tls.use_private_key(asio::buffer(cert.key), asio::ssl::context::pem);
    // The process id and port in the name keep servers running side by side from overwriting each
    // other's certificate. A client can load this file to trust the server.
    certificatePath_ = (std::filesystem::temp_directory_path() /
                        ("cardhall-test-cert-" + std::to_string(::getpid()) + "-" +
                         std::to_string(port_) + ".pem"))
                           .string();
    std::ofstream(certificatePath_) << cert.cert;
  }

  // The function refers to itself through a weak pointer, since a strong one would form a cycle
  // that is never freed. The thread's lambda holds the strong pointer until run() returns.
  auto accept = std::make_shared<std::function<void()>>();
  *accept = [this, weak = std::weak_ptr<std::function<void()>>(accept)] {
    io_->acceptor.async_accept([this, weak](beast::error_code ec, tcp::socket socket) {
      // Closing the acceptor ends up here, and the loop stops because it is not armed again.
      if (ec) return;
      std::shared_ptr<Conn> conn;
      if (options_.tls) {
        conn = std::make_shared<ServerConn<true>>(*this, std::move(socket), io_->tls);
      } else {
        conn = std::make_shared<ServerConn<false>>(*this, std::move(socket), io_->tls);
      }
      io_->conns.insert(conn);
      conn->start();
      if (auto next = weak.lock()) (*next)();
    });
  };
  // The accept loop keeps itself alive through the io_context's handlers.
  asio::post(io_->io, [accept] { (*accept)(); });
  thread_ = std::thread([this, accept] { io_->io.run(); });
}

ScriptedServer::~ScriptedServer() {
  asio::post(io_->io, [this] {
    beast::error_code ec;
    io_->acceptor.close(ec);
    // drop() erases the connection from conns, so the loop walks a copy.
    auto conns = io_->conns;
    for (auto& c : conns) c->drop();
    io_->work.reset();
    io_->io.stop();
  });
  // Handlers use this object, so the thread must have ended before the members go away.
  thread_.join();
  if (!certificatePath_.empty()) std::filesystem::remove(certificatePath_);
}

std::string ScriptedServer::url() const {
  return (options_.tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port_);
}

// Replaces an earlier reply to the same event; a test may do this while the server runs.
void ScriptedServer::on(const std::string& event, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[event] = std::move(reply);
}

void ScriptedServer::reply(const std::string& event, const std::string& replyEvent,
                           const std::string& replyArg) {
  on(event, [replyEvent, replyArg](const Received&) {
    return std::vector<Received>{{replyEvent, replyArg}};
  });
}

void ScriptedServer::sendEvent(const std::string& event, const std::string& arg) {
  auto text = protocol::sio::encodeEvent(event, arg);
  // The 4 wraps the Socket.IO text as an Engine.IO message. If the event cannot be encoded,
  // nothing is sent.
  if (text) sendFrame("4" + *text);
}

void ScriptedServer::sendFrame(const std::string& frame) {
  asio::post(io_->io, [this, frame] {
    // send() does not erase from conns, so no copy is needed here.
    for (auto& c : io_->conns) c->send(frame);
  });
}

void ScriptedServer::disconnectAll() {
  asio::post(io_->io, [this] {
    auto conns = io_->conns;
    for (auto& c : conns) c->leave();
  });
}

void ScriptedServer::dropAll() {
  asio::post(io_->io, [this] {
    auto conns = io_->conns;
    for (auto& c : conns) c->drop();
  });
}

void ScriptedServer::record(const std::string& frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(frame);
  auto eio = protocol::eio::decode(frame);
  if (!eio || eio->type != protocol::eio::Type::Message) return;
  auto sio = protocol::sio::decode(eio->data);
  if (sio && sio->type == protocol::sio::Type::Event) events_.push_back({sio->event, sio->arg});
}

std::vector<Received> ScriptedServer::answer(const Received& in) {
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    auto it = replies_.find(in.event);
    if (it == replies_.end()) return {};
    reply = it->second;
  }
  // The reply is copied out and called with the lock released, so it may itself use on() or
  // events() without blocking. It runs on the io thread.
  return reply(in);
}

std::vector<Received> ScriptedServer::events() const {
  std::lock_guard lock(mutex_);
  // Hands out a copy, because the io thread may append as soon as the lock is released.
  return events_;
}

std::vector<std::string> ScriptedServer::eventNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& e : events_) names.push_back(e.event);
  return names;
}

std::vector<std::string> ScriptedServer::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

int ScriptedServer::pongs() const { return pongs_; }
int ScriptedServer::pingsSent() const { return pingsSent_; }
int ScriptedServer::connectsAccepted() const { return connects_; }
int ScriptedServer::openConnections() const { return open_; }

std::string ScriptedServer::lastTarget() const {
  std::lock_guard lock(mutex_);
  return lastTarget_;
}

// Empties the two logs, while the counters, replies and last target keep their values.
void ScriptedServer::clearLog() {
  std::lock_guard lock(mutex_);
  events_.clear();
  frames_.clear();
}

}  // namespace testnet
