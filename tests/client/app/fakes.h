#pragma once
// Stand-ins for the connection and the activity, recording what the shell asks of them.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/net/network_link.h"
#include "client/platform/activity_bridge.h"
#include "engine/director.h"

using namespace client;

class FakeNetwork : public NetworkLink {
 public:
  static FakeNetwork* create() {
    auto* n = new FakeNetwork();
    // Leaves the creation reference to the autorelease pool, so whoever needs the object for
    // longer has to retain it.
    n->autorelease();
    return n;
  }
  ~FakeNetwork() override { (*destroyed)++; }

  void connect() override { calls.push_back("connect"); }
  void disconnect() override { calls.push_back("disconnect"); }
  void finishSending(std::chrono::milliseconds) override { calls.push_back("finish"); }
  void sendData(const std::string& id, const std::string& json) override {
    // Id "7001" with body "{}" is recorded as "send 7001 {}".
    calls.push_back("send " + id + " " + json);
  }
  bool isConnected() const override { return connected; }
  int32_t getConnectState() const override { return state; }
  void setConnectState(int32_t s) override { state = s; }
  engine::EventDispatcher* getEventDispatcher() override {
    return engine::Director::getInstance()->getEventDispatcher();
  }

  std::vector<std::string> calls;
  int32_t state = kStateNormal;
  bool connected = true;
  // Shared so that a test can copy the pointer and still read the count once the object is gone.
  std::shared_ptr<int> destroyed = std::make_shared<int>(0);
};

class FakeActivity : public ActivityBridge {
 public:
  explicit FakeActivity(std::string oneStore = "0") : oneStore_(std::move(oneStore)) {}
  std::string isOneStore() override { return oneStore_; }
  std::string getAppVersion() override { return "1.0.0"; }
  std::string getUUID() override { return "fake-device"; }
  std::string getPushID() override {
    ++pushIdAsks;
    return "fake-push";
  }
  void moveUpgrade() override {}
  void showAd() override {}
  void hideAd() override {}
  void showAdA() override {}
  void kakaoLink() override { ++kakaoLinks; }

  int pushIdAsks = 0;
  int kakaoLinks = 0;

 private:
  std::string oneStore_;
};
