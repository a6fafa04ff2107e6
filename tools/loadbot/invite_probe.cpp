// cardhall-invite-probe: the latency of an invitation from a player on one server process to
// a friend on another. PAIRS inviters, each with a room of his own on one process, and
// their friends on the next process of the list; once every inviter sees his friend online,
// the invitations go one at a time, each timed from its send to its arrival (2017).
#include <rapidjson/document.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/engine_io.h"
#include "protocol/message_id.h"
#include "protocol/messages.h"
#include "protocol/socket_io.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace msg = protocol::msg;

// One player on a blocking connection: enough for a probe that waits for one event at a time.
class Client {
 public:
  Client(net::io_context& io, int port) : ws_(io) {
    tcp::resolver r(io);
    net::connect(ws_.next_layer(), r.resolve("127.0.0.1", std::to_string(port)));
    ws_.next_layer().set_option(tcp::no_delay(true));
    ws_.handshake("127.0.0.1", "/socket.io/?EIO=4&transport=websocket");
    ws_.text(true);
  }

  template <protocol::schema::Record M>
  void emit(const M& m) {
    auto ev = protocol::sio::encodeWrittenEvent(msg::idText(M::kId), protocol::schema::encode(m));
    if (ev.ok()) write("4" + *ev);
  }
  // The argument of the next event `id`; Engine.IO open and pings are answered on the way.
  std::string expect(int id) {
    for (;;) {
      beast::flat_buffer buf;
      ws_.read(buf);
      auto pkt = protocol::eio::decode(beast::buffers_to_string(buf.data()));
      if (!pkt.ok()) continue;
      if (pkt->type == protocol::eio::Type::Open) write("40");
      if (pkt->type == protocol::eio::Type::Ping) write("3");
      if (pkt->type != protocol::eio::Type::Message) continue;
      auto sio = protocol::sio::decode(pkt->data);
      if (sio.ok() && sio->type == protocol::sio::Type::Connect && id == 0) return "";
      if (sio.ok() && sio->type == protocol::sio::Type::Event &&
          std::atoi(sio->event.c_str()) == id)
        return sio->arg;
    }
  }
  std::int64_t login(const std::string& device) {
    expect(0);
    emit(msg::LoginRequest{device});
    rapidjson::Document d;
    d.Parse(expect(msg::kLoginReply).c_str());
    return d["msg"]["user"]["user_seq"].GetInt64();
  }

 private:
  void write(const std::string& text) { ws_.write(net::buffer(text)); }
  beast::websocket::stream<tcp::socket> ws_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> ports;
  int pairs = 100;
  std::string tag = "probe";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pairs" && i + 1 < argc) {
      pairs = std::atoi(argv[++i]);
    } else if (a == "--tag" && i + 1 < argc) {
      tag = argv[++i];
    } else if (a.find_first_not_of("0123456789") == std::string::npos) {
      ports.push_back(std::atoi(a.c_str()));
    } else {
      std::fprintf(stderr, "usage: cardhall-invite-probe [--pairs N] [--tag T] PORT PORT...\n");
      return 2;
    }
  }
  if (ports.size() < 2 || pairs < 1) {
    std::fprintf(stderr, "cardhall-invite-probe: two server ports or more, and --pairs >= 1\n");
    return 2;
  }
  try {
    net::io_context io;
    std::vector<std::unique_ptr<Client>> inviters, friends;
    std::vector<std::int64_t> friendSeqs;
    for (int i = 0; i < pairs; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) % ports.size();
      inviters.push_back(std::make_unique<Client>(io, ports[at]));
      inviters.back()->login(tag + "-i" + std::to_string(i));
      friends.push_back(std::make_unique<Client>(io, ports[(at + 1) % ports.size()]));
      friendSeqs.push_back(friends.back()->login(tag + "-f" + std::to_string(i)));
      inviters.back()->emit(msg::RegFriendRequest{friendSeqs.back()});
      inviters.back()->expect(msg::kRegFriendReply);
      inviters.back()->emit(msg::MakeRoomRequest{1, 0, false, false, 4});
      inviters.back()->expect(msg::kMakeRoomReply);
    }
    // Presence travels on its own: wait until each inviter is offered his friend.
    for (int i = 0; i < pairs; ++i) {
      const auto until = Clock::now() + std::chrono::seconds(10);
      for (;;) {
        inviters[i]->emit(msg::LoginFriendListRequest{});
        rapidjson::Document d;
        d.Parse(inviters[i]->expect(msg::kLoginFriendListReply).c_str());
        if (d["msg"]["list"].Size() > 0) break;
        if (Clock::now() > until) {
          std::fprintf(stderr, "cardhall-invite-probe: friend %d never seen online\n", i);
          return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::vector<double> ms;
    for (int i = 0; i < pairs; ++i) {
      const auto t0 = Clock::now();
      inviters[i]->emit(msg::InviteRoomRequest{friendSeqs[i], std::nullopt, std::nullopt});
      friends[i]->expect(msg::kInviteRoomNotice);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto pick = [&](double q) {
      return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("cross-process invitation ms: median %.2f p99 %.2f (%zu invitations)\n", pick(0.5),
                pick(0.99), ms.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cardhall-invite-probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
