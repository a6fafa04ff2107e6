/*
 * Answers the game's platform calls without a phone. Every call is first logged and recorded by
 * name; the queries then answer from the settings, a lazily loaded identifier or a random token.
 * The full-screen advert alone has a delayed effect: a scheduler timer, tied to this object, that
 * ends in nativeShowAd.
 */
#include "client/platform/desktop_activity_bridge.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "client/platform/device_id.h"
#include "engine/director.h"
#include "engine/headless/headless_app.h"
#include "engine/log.h"
#include "engine/scheduler.h"

namespace client {

namespace {
constexpr const char* kAdTimer = "desktop_show_ad";
}

DesktopSettings DesktopSettings::fromEnvironment() {
  DesktopSettings s;
  // Unset keeps the default; a set value other than "1", even an empty one, turns the store build
  // off.
  if (const char* v = std::getenv("CARDHALL_ONE_STORE")) s.oneStore = std::string(v) == "1";
  // An empty value counts as unset, so "1.0.0" stays.
  if (const char* v = std::getenv("CARDHALL_APP_VERSION"); v && *v) s.appVersion = v;
  const char* dir = std::getenv("CARDHALL_CONFIG_DIR");
  s.configDir = (dir && *dir) ? std::filesystem::path(dir) : defaultConfigDir();
  return s;
}

DesktopActivityBridge::DesktopActivityBridge(DesktopSettings settings)
    : settings_(std::move(settings)) {}

DesktopActivityBridge::~DesktopActivityBridge() {
  // Drops an advert report still waiting, so none arrives after the bridge is gone.
  engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
}

void DesktopActivityBridge::record(const char* call) {
  engine::log("ActivityBridge: %s", call);
  engine::headless::recordPlatformCall(call);
}

std::string DesktopActivityBridge::isOneStore() {
  record("isOneStore");
  return settings_.oneStore ? "1" : "0";
}

std::string DesktopActivityBridge::getAppVersion() {
  record("getAppVersion");
  return settings_.appVersion;
}

std::string DesktopActivityBridge::getUUID() {
  record("getUUID");
  // A failed load returns "" and so is not cached: the next call tries again.
  if (deviceId_.empty()) deviceId_ = loadOrCreateDeviceId(settings_.configDir);
  return deviceId_;
}

std::string DesktopActivityBridge::getPushID() {
  record("getPushID");
  // No push service on the desktop: a token of the same shape, fresh per registration.
  std::string token = randomUuid();
  // Dropping the 4 dashes leaves 32 of 36 characters, 40 with the prefix.
  token.erase(std::remove(token.begin(), token.end(), '-'), token.end());
  return "desktop-" + token;
}

void DesktopActivityBridge::moveUpgrade() { record("moveUpgrade requested"); }

void DesktopActivityBridge::showAd() { record("showAd"); }

void DesktopActivityBridge::hideAd() { record("hideAd"); }

void DesktopActivityBridge::showAdA() {
  record("showAdA");
  // The lambda captures nothing; this is passed as the target so that the destructor can cancel
  // the timer.
  engine::Director::getInstance()->getScheduler()->schedule([](float) { nativeShowAd(true); },
                                                            static_cast<const void*>(this), 0.0f,
                                                            0u, settings_.adDelay, false, kAdTimer);
}

void DesktopActivityBridge::kakaoLink() {
  record("kakaoLink requested");
  // KakaoTalk shares from the phone's app; the desktop says so rather than do nothing.
  if (settings_.tell) settings_.tell(kKakaoOnPhone);
}

}  // namespace client
