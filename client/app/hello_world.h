#pragma once
// The intro: artwork with a blinking "Loading....", the sound preloads, and the login chain.
// It creates the one connection, then follows "intro_changeview" (posted by the login replies)
// through the push-id registration and the shop catalogue, and replaces itself with the
// profile scene (no nickname yet) or the main board. The back key offers to quit.

#include <functional>

#include "engine/layer.h"

namespace engine {
class Label;
class Ref;
class Scene;
}  // namespace engine

namespace client {

class AppDelegate;
class NetworkLink;

class HelloWorld : public engine::Layer {
 public:
  // Makes the shared connection; the program's default connects to its --server URL.
  using ConnectionFactory = std::function<NetworkLink*(AppDelegate&)>;
  static void setConnectionFactory(ConnectionFactory factory);

  static constexpr float kConnectDelay = 0.2f;
  static constexpr float kOneStoreDelay = 2.0f;

  static engine::Scene* createScene();
  static HelloWorld* create();
  ~HelloWorld() override;
  bool init() override;
  void onEnter() override;

  void connect(float elapsed);
  void changeView(int mode);
  void sendPushId();
  void moveMain(float elapsed);
  void menuCloseCallback(engine::Ref* sender);
  void gameExit(engine::Ref* sender);

  bool needsNickname() const { return needNickname_; }

 private:
  void onChangeView(const char* step);
  void showExitConfirmation();

  engine::Label* loadingLabel_ = nullptr;
  AppDelegate* app_ = nullptr;
  bool needNickname_ = false;
  bool listening_ = false;  ///< the "intro_changeview" listener is registered
};

}  // namespace client
