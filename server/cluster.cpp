#include "server/cluster.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "server/log.h"
#include "server/server.h"

namespace server {

namespace {

// A process beats every second on the shared channel; its account keys are refreshed every
// tenth beat and expire after kPresenceTtl when it dies.
constexpr int kKeyRefreshBeats = 10;
constexpr int kPresenceTtl = 30;
// Room numbers: process k of the world numbers its rooms k * kBlockSize + 1, +2, ...
constexpr int kBlockSize = 100000;
constexpr int kBlocks = 21000;  // so that every number fits the wire's 32 bits
constexpr int kBlockTtl = 60;

// ARGV[1] PREFIX:block:, ARGV[2] the instance, ARGV[3] the TTL, ARGV[4] how many blocks. The
// block this instance held before, else the first free one; -1 when every one is taken.
const char* const kClaimBlock =
    "local n = tonumber(ARGV[4]) "
    "for k = 0, n - 1 do if redis.call('GET', ARGV[1] .. k) == ARGV[2] then "
    "redis.call('SET', ARGV[1] .. k, ARGV[2], 'EX', ARGV[3]) return k end end "
    "for k = 0, n - 1 do if redis.call('SET', ARGV[1] .. k, ARGV[2], 'NX', 'EX', ARGV[3]) then "
    "return k end end return -1";
// KEYS[1] the block's key, ARGV[1] the instance, ARGV[2] the TTL: 0 when another took it.
const char* const kKeepBlock =
    "local v = redis.call('GET', KEYS[1]) "
    "if v == ARGV[1] or not v then redis.call('SET', KEYS[1], ARGV[1], 'EX', ARGV[2]) return 1 end "
    "return 0";

// KEYS[1] the account's key; ARGV[1] "INSTANCE\t", ARGV[2] the value, ARGV[3] the TTL. A
// heartbeat never takes back a key a newer login on another process wrote.
const char* const kRefresh =
    "local v = redis.call('GET', KEYS[1]) "
    "if (not v) or string.sub(v, 1, string.len(ARGV[1])) == ARGV[1] then "
    "redis.call('SET', KEYS[1], ARGV[2], 'EX', ARGV[3]) end return 1";
// KEYS[1] the account's key; ARGV[1] "INSTANCE\t": deleted only while it is this process's.
const char* const kForget =
    "local v = redis.call('GET', KEYS[1]) "
    "if v and string.sub(v, 1, string.len(ARGV[1])) == ARGV[1] then "
    "redis.call('DEL', KEYS[1]) end return 1";
// Every account key and its value, flattened. Run only when a process (re)subscribes.
const char* const kSnapshot =
    "local out = {} local cursor = '0' repeat "
    "local r = redis.call('SCAN', cursor, 'MATCH', ARGV[1] .. '*', 'COUNT', 1000) "
    "cursor = r[1] for _, k in ipairs(r[2]) do local v = redis.call('GET', k) "
    "if v then out[#out + 1] = k out[#out + 1] = v end end until cursor == '0' return out";

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class F>
std::string json(F&& members) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  w.StartObject();
  members(w);
  w.EndObject();
  return buf.GetString();
}

}  // namespace

Cluster::Cluster(Server& server, RedisAddress address, std::string instance, std::string prefix)
    : server_(server),
      instance_(std::move(instance)),
      prefix_(prefix),
      roomsChannel_(prefix + ":rooms"),
      keyPrefix_(prefix + ":user:"),
      presenceChannel_(prefix + ":presence"),
      processPrefix_(prefix + ":p:"),
      ownChannel_(processPrefix_ + instance_),
      boot_(std::random_device{}() * 0x100000000ull + std::random_device{}()),
      beat_(server.io()),
      retry_(server.io()) {
  link_ = std::make_unique<RedisLink>(
      server.io(), address, std::vector<std::string>{presenceChannel_, ownChannel_, roomsChannel_},
      [this](const std::string& channel, const std::string& payload) {
        onMessage(channel, payload);
      },
      [this] { onSubscribed(); });
  if (instance_.find_first_of(" \t\r\n") != std::string::npos)
    throw std::runtime_error("an instance name without spaces, please: \"" + instance_ + "\"");
  roomBlock_ = claimBlock(address);
}

int Cluster::claimBlock(const RedisAddress& address) {
  const std::string prefix = prefix_ + ":block:";
  RedisReply r = redisOnce(address, {"EVAL", kClaimBlock, "0", prefix, instance_,
                                     std::to_string(kBlockTtl), std::to_string(kBlocks)});
  int block = r.ok ? static_cast<int>(r.integer) : -1;
  if (block < 0) {
    // Serving beats refusing: numbers from a hash of the name rarely meet another's.
    block = static_cast<int>(std::hash<std::string>{}(instance_) % (kBlocks - 1)) + 1;
    LOG_ERROR(
        "redis: no share of room numbers claimed (%s); using %d, which another process "
        "may use too",
        r.ok ? "every one is taken" : r.error.c_str(), block);
  } else {
    blockKey_ = prefix + std::to_string(block);
  }
  logf("rooms: numbers from %d", block * kBlockSize + 1);
  return block;
}

Cluster::~Cluster() { stop(); }

void Cluster::start() { heartbeat(); }

void Cluster::stop() {
  if (stopped_) return;
  beat_.cancel();
  retry_.cancel();
  for (const auto& [seq, l] : local_) forget(seq);
  local_.clear();
  // The others need not wait for the silence: this run's rooms and seats end now.
  publish("bye", 0, nullptr);
  stopped_ = true;
  link_->stop();
}

void Cluster::publishTo(const std::string& instance, std::string payload) {
  if (!stopped_) link_->command({"PUBLISH", processPrefix_ + instance, std::move(payload)});
}

void Cluster::publishRooms(std::string payload) {
  if (!stopped_) link_->command({"PUBLISH", roomsChannel_, std::move(payload)});
}

void Cluster::command(RedisLink::Command argv, RedisLink::Done done) {
  if (!stopped_) link_->command(std::move(argv), std::move(done));
}

const std::string* Cluster::hostOfRoom(int idx) const {
  auto it = blockOwners_.find(idx / kBlockSize);
  if (it == blockOwners_.end() || !processes_.count(it->second)) return nullptr;
  return &it->second;
}

std::uint64_t Cluster::bootOf(const std::string& instance) const {
  if (instance == instance_) return boot_;
  auto it = processes_.find(instance);
  return it == processes_.end() ? 0 : it->second.boot;
}

void Cluster::declareGone(const std::string& instance, std::uint64_t boot) {
  for (auto it = remote_.begin(); it != remote_.end();)
    it = it->second.instance == instance && it->second.boot == boot ? remote_.erase(it)
                                                                    : std::next(it);
  for (const auto& h : gone_) h(instance, boot);
}

// INSTANCE \t BOOT \t 0|1 (at a table).
std::string Cluster::presenceValue(bool inRoom) const {
  return instance_ + "\t" + std::to_string(boot_) + (inRoom ? "\t1" : "\t0");
}

void Cluster::heardFrom(const std::string& instance, std::uint64_t boot, std::int64_t now) {
  Process& p = processes_[instance];
  p.heard = now;
  if (p.boot == boot) return;
  const std::uint64_t old = p.boot;
  p.boot = boot;
  for (auto it = remote_.begin(); it != remote_.end();)
    it = it->second.instance == instance && it->second.boot != boot ? remote_.erase(it)
                                                                    : std::next(it);
  if (old != 0) declareGone(instance, old);
}

void Cluster::publish(const char* type, std::int64_t seq, const Local* l) {
  link_->command({"PUBLISH", presenceChannel_, json([&](auto& w) {
                    w.Key("t");
                    w.String(type);
                    if (seq) {
                      w.Key("u");
                      w.Int64(seq);
                    }
                    w.Key("i");
                    w.String(instance_.c_str());
                    w.Key("b");
                    w.Uint64(boot_);
                    w.Key("k");
                    w.Int(roomBlock_);
                    if (l) {
                      w.Key("s");
                      w.Uint64(l->serial);
                      w.Key("r");
                      w.Bool(l->inRoom);
                    }
                  })});
}

void Cluster::loggedIn(std::int64_t seq, bool inRoom) {
  if (stopped_) return;
  Local& l = local_[seq];
  l = Local{++serials_, false, inRoom};
  remote_.erase(seq);
  // The key first: a process that hears the announcement and then rebuilds finds it.
  link_->command({"SET", key(seq), presenceValue(inRoom), "EX", std::to_string(kPresenceTtl)});
  publish("on", seq, &l);
}

void Cluster::seated(std::int64_t seq, bool inRoom) {
  auto it = local_.find(seq);
  if (stopped_ || it == local_.end() || it->second.inRoom == inRoom) return;
  it->second.inRoom = inRoom;
  link_->command({"EVAL", kRefresh, "1", key(seq), instance_ + "\t", presenceValue(inRoom),
                  std::to_string(kPresenceTtl)});
  publish("seat", seq, &it->second);
}

void Cluster::loggedOut(std::int64_t seq) {
  if (stopped_ || local_.erase(seq) == 0) return;
  forget(seq);
}

void Cluster::forget(std::int64_t seq) {
  link_->command({"EVAL", kForget, "1", key(seq), instance_ + "\t"});
  publish("off", seq, nullptr);
}

const Cluster::Remote* Cluster::remote(std::int64_t seq) const {
  auto it = remote_.find(seq);
  return it == remote_.end() ? nullptr : &it->second;
}

bool Cluster::sendTo(std::int64_t to, const char* type, const Fields& body) {
  const Remote* r = remote(to);
  if (!r || stopped_) return false;
  WriterPool pool;
  WriterBuffer buf(&pool);
  Writer w(buf, &pool);
  w.StartObject();
  w.Key("t");
  w.String(type);
  w.Key("to");
  w.Int64(to);
  w.Key("i");
  w.String(instance_.c_str(), static_cast<rapidjson::SizeType>(instance_.size()));
  w.Key("m");
  w.StartObject();
  if (body) body(w);
  w.EndObject();
  w.EndObject();
  link_->command(
      {"PUBLISH", processPrefix_ + r->instance, std::string(buf.GetString(), buf.GetSize())});
  return true;
}

void Cluster::onMessage(const std::string& channel, const std::string& payload) {
  if (channel == roomsChannel_) {
    if (rooms_) rooms_(payload);
    return;
  }
  if (channel == ownChannel_ && !payload.empty() && payload[0] != '{') {
    if (line_) line_(payload);
    return;
  }
  rapidjson::Document d;
  d.Parse(payload.data(), payload.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("t") || !d["t"].IsString()) {
    LOG_WARN("redis: a message on %s that is not ours (%zu bytes)", channel.c_str(),
             payload.size());
    return;
  }
  if (channel == presenceChannel_) return onPresence(d);
  auto h = handlers_.find(d["t"].GetString());
  if (h == handlers_.end() || !d.HasMember("to") || !d["to"].IsInt64() || !d.HasMember("m") ||
      !d["m"].IsObject()) {
    LOG_WARN("redis: an unknown message \"%s\" for this process", d["t"].GetString());
    return;
  }
  const std::string from = d.HasMember("i") && d["i"].IsString() ? d["i"].GetString() : "";
  h->second(d["to"].GetInt64(), d["m"], from);
}

void Cluster::onPresence(const rapidjson::Document& d) {
  if (!d.HasMember("i") || !d["i"].IsString() || !d.HasMember("b") || !d["b"].IsUint64()) return;
  const std::string inst = d["i"].GetString();
  const std::uint64_t boot = d["b"].GetUint64();
  const std::string type = d["t"].GetString();
  if (inst != instance_) {
    if (type == "bye") {
      auto p = processes_.find(inst);
      if (p != processes_.end() && p->second.boot == boot) {
        processes_.erase(p);
        declareGone(inst, boot);
      }
      return;
    }
    heardFrom(inst, boot, steadyMs());
    if (d.HasMember("k") && d["k"].IsInt() && d["k"].GetInt() >= 0 && d["k"].GetInt() < kBlocks)
      blockOwners_[d["k"].GetInt()] = inst;
  }
  if (type == "hb" || type == "bye" || !d.HasMember("u") || !d["u"].IsInt64()) return;
  const std::int64_t seq = d["u"].GetInt64();
  const bool inRoom = d.HasMember("r") && d["r"].IsBool() && d["r"].GetBool();
  auto mine = local_.find(seq);
  if (inst == instance_) {
    if (type == "on" && mine != local_.end() && d.HasMember("s") && d["s"].IsUint64() &&
        d["s"].GetUint64() == mine->second.serial)
      mine->second.heard = true;
    return;
  }
  auto far = remote_.find(seq);
  if (type == "off") {
    if (far != remote_.end() && far->second.instance == inst) remote_.erase(far);
    return;
  }
  if (type == "seat" && far != remote_.end() && far->second.instance != inst) return;
  remote_[seq] = Remote{inst, boot, inRoom};
  // A login here that is already in the shared order is older than this one: it goes. One
  // not yet heard is newer, and the other process ends its own when it hears ours.
  if (type == "on" && mine != local_.end() && mine->second.heard) {
    logf("user %lld logged in on %s; closing the connection here", static_cast<long long>(seq),
         inst.c_str());
    server_.endLocalLogin(seq);
  }
}

void Cluster::onSubscribed() {
  if (stopped_) return;
  if (roomsSubscribed_) roomsSubscribed_();
  rebuilt_ = false;
  link_->command({"EVAL", kSnapshot, "0", keyPrefix_}, [this](const RedisReply& r) { rebuild(r); });
}

void Cluster::rebuild(const RedisReply& snapshot) {
  if (stopped_) return;
  if (!snapshot.ok) {
    // The first command after an outage often meets the old connection's end.
    LOG_WARN("redis: presence not read (%s); retrying", snapshot.error.c_str());
    retry_.expires_after(std::chrono::milliseconds(500));
    retry_.async_wait([this](const boost::system::error_code& ec) {
      if (!ec && link_->subscribed()) onSubscribed();
    });
    return;
  }
  rebuilt_ = true;
  const std::int64_t now = steadyMs();
  std::unordered_map<std::int64_t, Remote> fresh;
  std::vector<std::int64_t> replaced;
  const std::size_t prefix = keyPrefix_.size();
  for (std::size_t i = 0; i + 1 < snapshot.strings.size(); i += 2) {
    const std::string& k = snapshot.strings[i];
    const std::string& v = snapshot.strings[i + 1];
    const auto tab = v.find('\t'), tab2 = v.rfind('\t');
    if (k.size() <= prefix || tab == std::string::npos || tab2 == tab) continue;
    const std::int64_t seq = std::strtoll(k.c_str() + prefix, nullptr, 10);
    const std::string inst = v.substr(0, tab);
    const std::uint64_t boot = std::strtoull(v.c_str() + tab + 1, nullptr, 10);
    if (seq <= 0 || inst == instance_) continue;
    // A key of an earlier run of a process already heard again is left to expire.
    auto known = processes_.find(inst);
    if (known != processes_.end() && known->second.boot != boot) continue;
    if (known == processes_.end()) processes_[inst] = Process{now, boot};
    fresh[seq] = Remote{inst, boot, v.substr(tab2 + 1) == "1"};
    // Heartbeats never overwrite another process's key: one there came from a newer login.
    if (local_.count(seq)) replaced.push_back(seq);
  }
  remote_ = std::move(fresh);
  for (std::int64_t seq : replaced) {
    logf("user %lld logged in on another process meanwhile; closing the connection here",
         static_cast<long long>(seq));
    server_.endLocalLogin(seq);
  }
  // What this process announced while away may be lost: say it again, without ending
  // anyone's newer login, and take the logins here as heard.
  for (auto& [seq, l] : local_) {
    l.heard = true;
    link_->command({"EVAL", kRefresh, "1", key(seq), instance_ + "\t", presenceValue(l.inRoom),
                    std::to_string(kPresenceTtl)});
    publish("seat", seq, &l);
  }
}

void Cluster::heartbeat() {
  if (stopped_) return;
  if (!rebuilt_ && link_->subscribed()) onSubscribed();
  if (beats_++ % kKeyRefreshBeats == 0) {
    for (const auto& [seq, l] : local_)
      link_->command({"EVAL", kRefresh, "1", key(seq), instance_ + "\t", presenceValue(l.inRoom),
                      std::to_string(kPresenceTtl)});
    if (!blockKey_.empty())
      link_->command({"EVAL", kKeepBlock, "1", blockKey_, instance_, std::to_string(kBlockTtl)},
                     [this](const RedisReply& r) {
                       if (r.ok && r.integer == 0)
                         LOG_ERROR(
                             "redis: another process took this one's room numbers (%s) "
                             "while it was away",
                             blockKey_.c_str());
                     });
  }
  publish("hb", 0, nullptr);
  // A process not heard for the timeout is gone, and so are its players, rooms and seats.
  const std::int64_t now = steadyMs();
  const auto timeout = static_cast<std::int64_t>(server_.settings().cluster_timeout * 1000);
  std::vector<std::pair<std::string, std::uint64_t>> silent;
  for (auto it = processes_.begin(); it != processes_.end();) {
    if (now - it->second.heard > timeout) {
      silent.emplace_back(it->first, it->second.boot);
      it = processes_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [inst, boot] : silent) {
    logf("process %s not heard for %g s: taken for gone", inst.c_str(),
         server_.settings().cluster_timeout);
    declareGone(inst, boot);
  }
  for (auto it = remote_.begin(); it != remote_.end();)
    it = processes_.count(it->second.instance) ? std::next(it) : remote_.erase(it);
  beat_.expires_after(std::chrono::seconds(1));
  beat_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) heartbeat();
  });
}

}  // namespace server
