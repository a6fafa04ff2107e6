#pragma once
// What the application shell needs of the one server connection. GameNetwork implements
// it; the shell holds the connection through this interface, so that its lifecycle
// sequences can be tested with a stand-in.

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/ref.h"
#include "protocol/schema.h"

namespace engine {
class EventDispatcher;
}

namespace client {

class NetworkLink : public engine::Ref {
 public:
  // connectState values.
  static constexpr int32_t kStateNormal = 0;
  static constexpr int32_t kStateBackground = 2;  ///< closed by us: the app went to the background
  static constexpr int32_t kStateReconnecting = 3;  ///< reopened after coming back

  // Opens the connection (again) and registers the message handlers.
  virtual void connect() = 0;
  // Closes the connection if one is open.
  virtual void disconnect() = 0;
  // Runs the network until what was sent has gone out and a close asked for has finished,
  // for at most `limit`: the frame loop that normally does it stops in the background.
  virtual void finishSending(std::chrono::milliseconds limit) = 0;
  // Sends one message now, or holds it until the connection is open and logged in.
  // (An implementation that overrides the text form adds `using NetworkLink::sendData;` to
  // keep the numeric one visible.)
  virtual void sendData(const std::string& id, const std::string& json) = 0;
  void sendData(int32_t id, const std::string& json) { sendData(std::to_string(id), json); }
  // Every message goes out through its schema: one exact text per message.
  template <class Message>
  void send(const Message& message) {
    sendData(Message::kId, protocol::schema::encode(message));
  }

  // The socket is open (it may not be logged in yet).
  virtual bool isConnected() const = 0;
  virtual int32_t getConnectState() const = 0;
  virtual void setConnectState(int32_t state) = 0;

  // Where the message handlers post their custom events.
  virtual engine::EventDispatcher* getEventDispatcher() = 0;

 protected:
  NetworkLink() = default;
};

}  // namespace client
