// The console's listener, its HTTP connections, sessions, and the streams of live views.
#include "server/console/console.h"

#include <rapidjson/document.h>

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <fstream>
#include <stdexcept>

#include "server/console/console_assets.h"
#include "server/log.h"
#include "server/play/rooms.h"
#include "server/secrets.h"

namespace server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Login sets this cookie, each session lookup reads it and logout clears it, so all three must use
// the same name.
constexpr const char* kCookie = "cardhall_admin";
constexpr auto kSessionIdle = std::chrono::hours(8);
constexpr auto kSessionLife = std::chrono::hours(24);
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr std::size_t kStreamBacklog = 4 << 20;  // bytes a slow page may fall behind
constexpr int kLoginFailures = 5;                // per address and minute
constexpr auto kTableStep = std::chrono::milliseconds(200);
constexpr auto kOverviewStep = std::chrono::seconds(1);

// The page names only its own files; nothing may be framed or fetched from elsewhere.
constexpr const char* kSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

// Takes the first line only and strips trailing CR, spaces and tabs, so a file with CRLF endings
// gives the same token. Leading blanks stay part of it. An empty first line returns an empty
// string, which onStart takes as no token; a file that cannot be opened throws.
std::string readTokenFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the admin token file " + path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

// Returns a copy of the value of the first cookie called exactly `name`, or an empty string. From
// "a=1; cardhall_admin=xyz" the second part loses its leading space, has '=' at index 14, the
// length of the name, and gives "xyz".
std::string cookieValue(const std::string& header, const std::string& name) {
  std::size_t p = 0;
  while (p < header.size()) {
    std::size_t end = header.find(';', p);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + p, end - p);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The length test keeps the index below in range. The '=' test rejects a longer name that
    // merely begins with this one, such as "cardhall_admin2".
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    p = end + 1;
  }
  return {};
}

std::string statusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
  }
  // A status without a case above still gets a non-empty reason, so the status line stays well
  // formed.
  return "Status";
}

}  // namespace

// jsonString supplies the quotes and the escaping, so a message may hold any text, an exception's
// included.
Console::Reply jsonError(int status, const std::string& message) {
  return {status, "application/json", "{\"error\":" + jsonString(message) + "}", {}};
}

// ---------------------------------------------------------------------------------------
// One HTTP connection: requests one after another, or a stream of events once it asked for
// one.

class ConsoleConnection : public std::enable_shared_from_this<ConsoleConnection> {
 public:
  // The timer takes its executor from socket_, since the parameter has been moved from by then.
  // This relies on socket_ being declared before timer_.
  ConsoleConnection(Console& console, tcp::socket socket)
      : console_(console), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

  void start() { readRequest(); }

  int watchRoom() const { return watchRoom_; }
  // The last table and overview texts sent to this page. Console compares new ones with them and
  // skips a push that would repeat what the page already shows.
  std::string lastTable;
  std::string lastOverview;

  // Queues an event; a page too far behind is dropped (EventSource connects again).
  void push(std::string chunk) {
    // Does nothing once closed, so Console may push to a stream that has gone but is not yet out
    // of its list.
    if (closed_) return;
    queued_ += chunk.size();
    // The sum includes the chunk being written and the new one: exactly 4194304 bytes pass, one
    // more closes the connection and the chunk is not queued.
    if (queued_ > kStreamBacklog) return close();
    out_.push_back(std::move(chunk));
    // With a write running, its completion handler picks the chunk up. Starting a second
    // async_write here could mix the bytes of two chunks on the socket.
    if (!writing_) writeNext();
  }
  bool open() const { return !closed_; }
  // May be called repeatedly and from within push. It leaves Console's lists alone, because
  // Console may be looping over them; the closed flag is what tick later uses to drop the stream.
  // Closing the socket ends pending operations with an error, and their handlers then release
  // their hold on this object.
  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

 private:
  // Begins one request. The pending handlers hold shared_from_this and so keep the connection
  // alive between requests; the 30 seconds therefore also bound how long a kept-alive connection
  // may sit idle.
  void readRequest() {
    // A Beast parser serves a single message, so each request needs a fresh one. buffer_ is kept,
    // because it may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(64 * 1024);
    timer_.expires_after(kRequestTimeout);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelling the timer completes the wait with an error, so only a real expiry closes the
      // connection.
      if (!ec) self->close();
    });
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRequest(ec); });
  }

  // Turns a finished read into a call of Console::handle. The timer is stopped first, so neither a
  // slow answer nor a long-lived stream is cut by the request timeout.
  void onRequest(beast::error_code ec) {
    timer_.cancel();
    if (closed_) return;
    if (ec) {
      if (ec == http::error::body_limit)
        return respond(jsonError(413, "the request is too large"), false);
      // A peer that hung up, or a read ended by our own close, has nobody to answer and is closed
      // quietly. Other errors, such as a header above 8 KiB, get a 400 and then the close.
      if (ec != http::error::end_of_stream && ec != net::error::eof &&
          ec != net::error::operation_aborted)
        return respond(jsonError(400, "not an HTTP request"), false);
      return close();
    }
    auto& req = parser_->get();
    Console::Asked a;
    a.method = std::string(req.method_string());
    a.target = std::string(req.target());
    a.body = req.body();
    a.cookie = std::string(req[http::field::cookie]);
    a.csrf = std::string(req["X-CSRF-Token"]);
    a.contentType = std::string(req[http::field::content_type]);
    a.origin = std::string(req[http::field::origin]);
    a.host = std::string(req[http::field::host]);
    beast::error_code e2;
    // The overload with an error code does not throw when the peer has already gone.
    a.from = socket_.remote_endpoint(e2).address();
    const bool keep = req.keep_alive();
    bool stream = false;
    auto self = shared_from_this();
    try {
      // The reply may come after handle returns, from a view that answers later; the captured
      // `self` keeps the connection alive until then. No new request is read before that reply is
      // written, so answers keep the order of the requests.
      console_.handle(a, &stream, &watchRoom_,
                      [self, keep](Console::Reply r) { self->respond(std::move(r), keep); });
    } catch (const std::exception& e) {
      LOG_ERROR("admin console: %s %s failed: %s", a.method.c_str(), a.target.c_str(), e.what());
      respond(jsonError(500, std::string("the server failed: ") + e.what()), false);
      return;
    }
    // Set when handle accepted a stream request. It has then sent no reply, and watchRoom_ already
    // holds the room that streamStart reads.
    if (stream) startStream();
  }

  // Writes a whole response, then reads the next request or closes. A reply that arrives after the
  // connection closed is dropped.
  void respond(Console::Reply r, bool keep) {
    if (closed_) return;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + statusText(r.status) +
                       "\r\nContent-Type: " + r.contentType +
                       "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n" +
                       kSecurityHeaders;
    if (!r.setCookie.empty()) head += "Set-Cookie: " + r.setCookie + "\r\n";
    head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // The write outlives this call, so the handler shares ownership of the text; a local string
    // would leave the buffer dangling.
    auto text = std::make_shared<std::string>(head + r.body);
    net::async_write(socket_, net::buffer(*text),
                     [self = shared_from_this(), text, keep](beast::error_code ec, std::size_t) {
                       if (ec || !keep) return self->close();
                       self->readRequest();
                     });
  }

  // The header has no Content-Length, as the body ends only with the connection. It is pushed
  // first so that it precedes all events, and the opening state is queued before addStream, whose
  // first tick may already push updates.
  void startStream() {
    std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n") +
                       kSecurityHeaders + "Connection: keep-alive\r\n\r\n";
    push(std::move(head));
    push(console_.streamStart(*this));
    console_.addStream(shared_from_this());
    watchClose();
  }

  // A page sends nothing more on its stream: any read that ends is the page going.
  void watchClose() {
    socket_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              // Bytes that do arrive are thrown away and the read starts again.
                              // Without a read pending, a page that left would go unnoticed until
                              // a write failed.
                              if (ec) return self->close();
                              self->watchClose();
                            });
  }

  // Sends the queue one chunk at a time, each completion starting the next, until the queue is
  // empty and writing_ drops so that push can start it again.
  void writeNext() {
    if (out_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    // The chunk stays at the front until its write ends. Appending to a deque does not move its
    // elements, so the buffer remains valid while push adds more.
    net::async_write(socket_, net::buffer(out_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                       if (ec) return self->close();
                       // Only written bytes leave the count, so queued_ covers the chunk in flight
                       // as well as those waiting.
                       self->queued_ -= n;
                       self->out_.pop_front();
                       self->writeNext();
                     });
  }

  Console& console_;
  tcp::socket socket_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::deque<std::string> out_;
  std::size_t queued_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  // Room whose table this page follows; 0 means none.
  int watchRoom_ = 0;
  char sink_[256];
};

// ---------------------------------------------------------------------------------------

Console::Console(Server& server)
    : server_(server), sampleTimer_(server.io()), tickTimer_(server.io()) {}

Console::~Console() = default;

// Opens the listener and starts the accept and sampling loops. A negative port or an empty token
// leaves the console off; a token file that cannot be read, a token under 16 characters or a
// failed bind throws.
void Console::onStart() {
  const Settings& s = server_.settings();
  if (s.admin_port < 0) return;
  std::string token = s.admin_token;
  // A token file, when named, wins over the token in the settings, even if the file's first line
  // is empty.
  if (!s.admin_token_file.empty()) token = readTokenFile(s.admin_token_file);
  if (token.empty()) {
    LOG_WARN("the operator console is off: it needs a token (--admin-token-file or admin-token)");
    return;
  }
  if (token.size() < 16)
    throw std::runtime_error("the admin token must have 16 characters or more");
  // Only the hash is kept; login hashes what it is given and compares the two.
  tokenHash_ = hashToken(token);
  acceptor_ = std::make_unique<tcp::acceptor>(server_.io());
  const tcp::endpoint at(net::ip::make_address(s.admin_bind),
                         static_cast<std::uint16_t>(s.admin_port));
  acceptor_->open(at.protocol());
  // Must be set before bind to have effect: it lets a restarted server take the port while old
  // connections still linger in TIME_WAIT.
  acceptor_->set_option(net::socket_base::reuse_address(true));
  acceptor_->bind(at);
  acceptor_->listen();
  // Read back from the socket, because port 0 asks the system to choose one.
  port_ = acceptor_->local_endpoint().port();
  logf("admin console on http://%s:%u/admin", s.admin_bind.c_str(), port_);
  if (!at.address().is_loopback())
    LOG_WARN("the admin console listens on %s in plain HTTP: reach it through TLS (a proxy)",
             s.admin_bind.c_str());
  accept();
  sample();
}

void Console::onStop() {
  // Set before anything is cancelled, so that handlers which still run afterwards see it and do
  // not start another accept, sample or tick.
  stopped_ = true;
  beast::error_code ec;
  if (acceptor_) acceptor_->close(ec);
  sampleTimer_.cancel();
  tickTimer_.cancel();
  // Every connection goes, so that the I/O loop can run out of work.
  for (auto& w : connections_)
    if (auto c = w.lock()) c->close();
  // connections_ holds weak pointers, but streams_ holds shared ones, which would keep closed
  // connections alive if they were not released here.
  connections_.clear();
  streams_.clear();
}

// Keeps one accept pending. A connection is owned by its own pending handlers; connections_ only
// watches it so that onStop can close it, and expired entries are swept as new connections come.
void Console::accept() {
  acceptor_->async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopped_) return;
    if (!ec) {
      auto c = std::make_shared<ConsoleConnection>(*this, std::move(socket));
      std::erase_if(connections_, [](const auto& w) { return w.expired(); });
      connections_.push_back(c);
      c->start();
    }
    // Out of descriptors: try again shortly rather than spin.
    if (ec == net::error::no_descriptors) {
      // The timer is captured by its own handler and so lives until it fires. The return skips the
      // accept at the end, which would otherwise start a second loop beside the delayed one.
      auto t = std::make_shared<net::steady_timer>(server_.io(), std::chrono::milliseconds(100));
      return t->async_wait([this, t](beast::error_code) {
        if (!stopped_) accept();
      });
    }
    accept();
  });
}

// Runs from start to stop whether or not a page is open, so a newly opened page gets a history
// that reaches back before it.
void Console::sample() {
  if (stopped_) return;
  lastSample_ = static_cast<std::int64_t>(std::time(nullptr));
  history_.add(lastSample_, server_.renderMetrics());
  // The new sample goes to every open page.
  const std::string chunk = "event: metrics\ndata: " + history_.json(lastSample_ - 1) + "\n\n";
  for (auto& c : streams_) c->push(chunk);
  sampleTimer_.expires_after(MetricsHistory::kStep);
  sampleTimer_.async_wait([this](beast::error_code ec) {
    if (!ec) sample();
  });
}

void Console::addStream(const std::shared_ptr<ConsoleConnection>& c) {
  streams_.push_back(c);
  // One timer chain serves all streams. The flag stops a second page from starting another, and
  // tick clears it when the last page has gone.
  if (!ticking_) {
    ticking_ = true;
    tick();
  }
}

// Builds a new page's opening state in one chunk: the metrics history, overview, events and, if a
// room is watched, its table. It records the overview and table as sent, so the next tick repeats
// them only if they changed. The retry field tells EventSource to wait 2000 ms before
// reconnecting.
std::string Console::streamStart(ConsoleConnection& c) {
  c.lastOverview = overviewJson();
  std::string out = "retry: 2000\n\nevent: metrics\ndata: " + history_.json() + "\n\n";
  out += "event: overview\ndata: " + c.lastOverview + "\n\n";
  out += "event: events\ndata: " + eventsJson(0) + "\n\n";
  if (c.watchRoom()) {
    c.lastTable = tableJson(c.watchRoom());
    out += "event: table\ndata: " + c.lastTable + "\n\n";
  }
  return out;
}

// While a page is open: the watched tables five times a second when they changed, the
// overview each second, new events at once. Nothing runs while none is open.
void Console::tick() {
  // Closed streams are removed here, outside the loops that push, since a push may close its own
  // stream while streams_ is being walked.
  std::erase_if(streams_, [](const std::shared_ptr<ConsoleConnection>& c) { return !c->open(); });
  if (streams_.empty() || stopped_) {
    ticking_ = false;
    return;
  }
  pushStreams();
  tickTimer_.expires_after(kTableStep);
  tickTimer_.async_wait([this](beast::error_code ec) {
    if (!ec) tick();
  });
}

// Builds each text at most once per step and hands it to the streams that need it. The event
// position and overview time are shared by all streams; what was last sent is kept per stream.
void Console::pushStreams() {
  const std::int64_t seq = server_.events().lastSeq();
  std::string events;
  if (seq != lastEventSeq_) {
    events = "event: events\ndata: " + eventsJson(lastEventSeq_) + "\n\n";
    lastEventSeq_ = seq;
  }
  const auto now = Clock::now();
  // Stays empty while the overview is not due. With steps of 200 ms it is rebuilt on about every
  // fifth one.
  std::string overview;
  if (now - lastOverview_ >= kOverviewStep) {
    lastOverview_ = now;
    overview = overviewJson();
  }
  // Tables rendered in this step, by room: ten pages on one room cost one rendering, and all ten
  // compare against the same text.
  std::map<int, std::string> tables;
  for (auto& c : streams_) {
    if (!events.empty()) c->push(events);
    if (!overview.empty() && overview != c->lastOverview) {
      c->lastOverview = overview;
      c->push("event: overview\ndata: " + overview + "\n\n");
    }
    if (int room = c->watchRoom()) {
      auto it = tables.find(room);
      if (it == tables.end()) it = tables.emplace(room, tableJson(room)).first;
      if (it->second != c->lastTable) {
        c->lastTable = it->second;
        c->push("event: table\ndata: " + it->second + "\n\n");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Requests

bool Console::loginThrottled(const net::ip::address& from) {
  auto it = failures_.find(from);
  if (it == failures_.end()) return false;
  if (Clock::now() - it->second.since > std::chrono::minutes(1)) {
    failures_.erase(it);
    return false;
  }
  return it->second.count >= kLoginFailures;
}

// Checks the throttle first, so a refused address costs no parsing or hashing and its refused
// tries are not counted. Malformed requests are not counted either; only a wrong token is.
Console::Reply Console::login(const Asked& a) {
  if (loginThrottled(a.from))
    return jsonError(429, "too many wrong tokens from this address; wait a minute");
  rapidjson::Document d;
  d.Parse(a.body.data(), a.body.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("token") || !d["token"].IsString())
    return jsonError(400, "send {\"token\": \"...\", \"name\": \"...\"}");
  std::string name = "admin";
  if (d.HasMember("name")) {
    if (!d["name"].IsString()) return jsonError(400, "the name must be text");
    name = d["name"].GetString();
  }
  // The name goes into the log and into the session's `who`. As '@' is not allowed in it, the
  // first '@' in `who` separates name and address.
  if (name.empty() || name.size() > 32 ||
      name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
          std::string::npos)
    return jsonError(400, "the name: 1-32 letters, digits, '.', '_' or '-'");
  // Built with the explicit length, because a JSON string may contain a NUL that would otherwise
  // cut the token short.
  const std::string given(d["token"].GetString(), d["token"].GetStringLength());
  // Hashes of equal length: the comparison's time says nothing about the token.
  if (!constantTimeEqual(hashToken(given), tokenHash_)) {
    auto& f = failures_[a.from];
    if (f.count == 0) f.since = Clock::now();
    ++f.count;
    logf("admin console: a wrong token from %s", a.from.to_string().c_str());
    return jsonError(401, "wrong token");
  }
  failures_.erase(a.from);
  // Sessions that ran out go when a new one comes.
  const auto now = Clock::now();
  std::erase_if(sessions_, [&](const auto& kv) {
    return now - kv.second.used > kSessionIdle || now - kv.second.created > kSessionLife;
  });
  const std::string id = randomHex(32);
  ConsoleSession& s = sessions_[id];
  s.who = name + "@" + a.from.to_string();
  s.csrf = randomHex(32);
  s.created = s.used = now;
  logf("admin console: %s logged in", s.who.c_str());
  Reply r{200,
          "application/json",
          "{\"who\":" + jsonString(s.who) + ",\"csrf\":" + jsonString(s.csrf) + "}",
          {}};
  // HttpOnly keeps the session id from the page's scripts, and the path limits the cookie to
  // /admin. The CSRF token travels in the reply body instead, as the script must send it back in a
  // header.
  r.setCookie = std::string(kCookie) + "=" + id + "; Path=/admin; HttpOnly; SameSite=Strict";
  return r;
}

// Finds the caller's session and marks it used, or returns null if there is none or it ran out.
// Requests every hour move the 8-hour idle limit along, but the session still ends 24 hours after
// login. The pointer refers into sessions_ and is valid only until that entry is erased.
ConsoleSession* Console::session(const Asked& a) {
  const std::string id = cookieValue(a.cookie, kCookie);
  if (id.empty()) return nullptr;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  const auto now = Clock::now();
  if (now - it->second.used > kSessionIdle || now - it->second.created > kSessionLife) {
    sessions_.erase(it);
    return nullptr;
  }
  it->second.used = now;
  return &it->second;
}

// Routes one request. It either calls respond, directly or through the view or action it hands it
// to, or sets *stream and leaves the answer to the connection. The order matters: page files and
// login need no session, everything after them does, and actions also need the CSRF token.
void Console::handle(const Asked& a, bool* stream, int* watchRoom, Respond respond) {
  const std::string path = a.target.substr(0, a.target.find('?'));
  const bool get = a.method == "GET" || a.method == "HEAD";
  const bool post = a.method == "POST";
  if (path == "/admin" || path == "/admin/" || path == "/admin/index.html") {
    if (!get) return respond(jsonError(405, "GET only"));
    return respond({200, "text/html; charset=utf-8", std::string(console_assets::kIndexHtml), {}});
  }
  if (path == "/admin/console.js" && get)
    return respond(
        {200, "text/javascript; charset=utf-8", std::string(console_assets::kConsoleJs), {}});
  if (path == "/admin/console.css" && get)
    return respond({200, "text/css; charset=utf-8", std::string(console_assets::kConsoleCss), {}});
  if (path.rfind("/admin/api/", 0) != 0)
    return respond(jsonError(404, "no such page; the console is /admin"));
  // 11 is the length of "/admin/api/", so "/admin/api/login" leaves "login".
  const std::string api = path.substr(11);
  if (!get && !post) return respond(jsonError(405, "GET or POST only"));
  // A form of another site cannot post JSON with our header; the Origin, when a browser
  // sends one, must be this console's.
  if (post) {
    if (a.contentType.rfind("application/json", 0) != 0)
      return respond(jsonError(400, "actions are JSON (Content-Type: application/json)"));
    if (!a.origin.empty() && a.origin != "http://" + a.host && a.origin != "https://" + a.host)
      return respond(jsonError(403, "a request from another site"));
  }
  if (api == "login") {
    if (!post) return respond(jsonError(405, "POST only"));
    return respond(login(a));
  }
  ConsoleSession* s = session(a);
  if (!s) return respond(jsonError(401, "log in first"));
  // Both sides are hashed so that the compared values have equal length. The empty test refuses a
  // missing header before that.
  if (post && (a.csrf.empty() || !constantTimeEqual(hashToken(a.csrf), hashToken(s->csrf))))
    return respond(jsonError(403, "the page's CSRF token is missing or wrong; reload the page"));
  if (get) {
    // Lets a reloaded page, which still has the cookie but lost its variables, get its CSRF token
    // back without a new login.
    if (api == "session")
      return respond({200,
                      "application/json",
                      "{\"who\":" + jsonString(s->who) + ",\"csrf\":" + jsonString(s->csrf) + "}",
                      {}});
    if (api == "stream") {
      const std::string room = queryParam(a.target, "room");
      int n = 0;
      if (!room.empty()) {
        auto [p, ec] = std::from_chars(room.data(), room.data() + room.size(), n);
        // The number must fill the whole parameter: "12x" stops at the 'x' and is refused, as is a
        // value too large for int. A missing room or 0 opens a stream without a table.
        if (ec != std::errc() || p != room.data() + room.size() || n < 0)
          return respond(jsonError(400, "room: a room number"));
      }
      *watchRoom = n;
      *stream = true;
      return;
    }
    if (api == "game") {
      const std::string id = queryParam(a.target, "id");
      long long n = 0;
      auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
      // Unlike a room, a game has no "none" value, so an empty id and 0 are refused along with
      // text that is not wholly a number.
      if (id.empty() || ec != std::errc() || p != id.data() + id.size() || n <= 0)
        return respond(jsonError(400, "id: a game number"));
      return gameLog(n, std::move(respond));
    }
    if (api == "tickets") return ticketFlow(std::move(respond));
    if (api == "audit") return auditLog(std::move(respond));
    if (api == "account") return account(queryParam(a.target, "q"), std::move(respond));
    return respond(jsonError(404, "no such view"));
  }
  if (api == "logout") {
    // Logged before the erase, because `s` points into the entry that is about to go.
    logf("admin console: %s logged out", s->who.c_str());
    sessions_.erase(cookieValue(a.cookie, kCookie));
    Reply r{200, "application/json", "{\"ok\":true}", {}};
    // Max-Age=0 makes the browser drop the cookie; name and path must match those set at login, or
    // it would keep the old one.
    r.setCookie = std::string(kCookie) + "=; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=0";
    return respond(std::move(r));
  }
  // Actions get the session's `who`, not a name from the request body, so the operator named is
  // the one who logged in.
  if (api == "bar") return bar(s->who, a.body, true, std::move(respond));
  if (api == "unbar") return bar(s->who, a.body, false, std::move(respond));
  if (api == "close-room") return closeRoom(s->who, a.body, std::move(respond));
  if (api == "tickets") return tickets(s->who, a.body, std::move(respond));
  respond(jsonError(404, "no such action"));
}

void registerConsole(Server& server) { server.addModule(std::make_unique<Console>(server)); }

}  // namespace server
