// The operator console: /admin on a listener of its own (--admin-port, loopback unless
// --admin-bind), a page shipped in the binary, live views over server-sent events, and a few
// actions written to the store's audit log. It runs on the server's I/O thread like the rest,
// so it reads rooms, replicas and presence directly; with no page open it costs one metrics
// sample every few seconds.
//
// Access: the token (a setting or --admin-token-file; none built in, and without one the
// console is off), compared in constant time and never logged, buys a session cookie
// (HttpOnly, SameSite=Strict); every action is a POST carrying the session's CSRF token.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "server/server.h"

namespace server {

class ConsoleConnection;

// The /metrics figures of the last hour, one sample every kStep.
class MetricsHistory {
 public:
  static constexpr std::chrono::seconds kStep{5};
  static constexpr std::size_t kSamples = 720;
  static constexpr std::size_t kMaxSeries = 48;

  // Reads one Prometheus text: every sample without labels, up to kMaxSeries names.
  void add(std::int64_t at, const std::string& prometheusText);
  // {"t":[...],"series":{"name":[...]}}; counters (names ending in _total) as a rate per
  // second between samples. Only the samples after `after` (unix seconds) when it is set.
  std::string json(std::int64_t after = 0) const;

 private:
  std::deque<std::int64_t> at_;
  std::map<std::string, std::deque<double>> series_;
};

struct ConsoleSession {
  std::string who;  // the operator's name and address, for the audit log
  std::string csrf;
  std::chrono::steady_clock::time_point created, used;
};

class Console : public Module {
 public:
  explicit Console(Server& server);
  ~Console() override;

  void onStart() override;
  void onStop() override;
  std::uint16_t port() const { return port_; }
  bool enabled() const { return acceptor_ != nullptr; }

  // Everything below is for ConsoleConnection.
  struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string setCookie;
  };
  struct Asked {
    std::string method, target, body, cookie, csrf, contentType, origin, host;
    boost::asio::ip::address from;
  };
  using Respond = std::function<void(Reply)>;
  // Answers through `respond`, at once or after its store calls; sets *stream (and answers
  // nothing) for a stream the connection must keep.
  void handle(const Asked& a, bool* stream, int* watchRoom, Respond respond);
  // Stream connections: what goes to them at once, and where later events go.
  std::string streamStart(ConsoleConnection& c);
  void addStream(const std::shared_ptr<ConsoleConnection>& c);

  // Views (console_views.cpp), each a JSON text.
  std::string overviewJson() const;
  std::string tableJson(int roomIdx) const;  // "null" when the room has no game
  std::string eventsJson(std::int64_t afterSeq) const;
  void gameLog(std::int64_t gameId, Respond respond);
  void ticketFlow(Respond respond);
  void auditLog(Respond respond);
  void account(const std::string& query, Respond respond);

 private:
  // A store call: job(Storage&) on the store worker, in the lane of `key` (an account's
  // user_seq keeps it in order with that account's other calls), then done(value or null,
  // error) on this thread.
  template <class Job, class Done>
  void withStore(std::uint64_t key, Job job, Done done);

  // Actions (console_actions.cpp): each checks its arguments, acts, audits, and answers.
  // `who` is the session's operator.
  void bar(std::string who, const std::string& body, bool barred, Respond respond);
  void closeRoom(std::string who, const std::string& body, Respond respond);
  void tickets(std::string who, const std::string& body, Respond respond);
  void audited(std::string who, const char* action, const std::string& target,
               const std::string& detail, int status, const std::string& result, Respond respond);

  Reply login(const Asked& a);
  ConsoleSession* session(const Asked& a);
  bool loginThrottled(const boost::asio::ip::address& from);
  void accept();
  void tick();
  void sample();
  void pushStreams();

  Server& server_;
  std::string tokenHash_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::uint16_t port_ = 0;
  std::map<std::string, ConsoleSession> sessions_;  // by cookie value
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::map<boost::asio::ip::address, Failures> failures_;
  std::vector<std::shared_ptr<ConsoleConnection>> streams_;    // held until they close
  std::vector<std::weak_ptr<ConsoleConnection>> connections_;  // all, to close at the stop
  MetricsHistory history_;
  boost::asio::steady_timer sampleTimer_;
  boost::asio::steady_timer tickTimer_;
  bool ticking_ = false;
  bool stopped_ = false;
  std::int64_t lastSample_ = 0;
  std::int64_t lastEventSeq_ = 0;
  std::chrono::steady_clock::time_point lastOverview_;
};

void registerConsole(Server& server);

// Shared by the console's files: a JSON string literal (escaped), a decoded query parameter
// ("" when absent), an error reply {"error": message}.
std::string jsonString(std::string_view s);
std::string queryParam(const std::string& target, const std::string& name);
Console::Reply jsonError(int status, const std::string& message);

template <class Job, class Done>
void Console::withStore(std::uint64_t key, Job job, Done done) {
  server_.store().post(key, std::move(job), [done = std::move(done)](auto& result) mutable {
    done(result.ok() ? &*result : nullptr, result.error());
  });
}

}  // namespace server
