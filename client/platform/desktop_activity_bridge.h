#pragma once
// ActivityBridge for the desktop and headless clients: the store build and app version come
// from settings, the device identifier from a private file (device_id.h), and the activity's
// side effects (update page, share, adverts) are logged and recorded with the headless host.

#include <filesystem>
#include <functional>
#include <string>

#include "client/platform/activity_bridge.h"

namespace client {

// What the desktop answers the share button with.
inline constexpr const char* kKakaoOnPhone = "카카오톡 공유는 휴대폰에서만 할 수 있습니다.";

struct DesktopSettings {
  bool oneStore = false;             ///< act as the ONE store build
  std::string appVersion = "1.0.0";  ///< compared with the server's version
  std::filesystem::path configDir;   ///< where the device identifier is kept
  float adDelay = 0.5f;              ///< seconds from showAdA to its nativeShowAd report
  // Says something to the player (a dialog over the running screen); unset, only the log.
  std::function<void(const std::string&)> tell;

  // CARDHALL_ONE_STORE ("1"), CARDHALL_APP_VERSION and CARDHALL_CONFIG_DIR override the
  // defaults; the config folder defaults to defaultConfigDir().
  static DesktopSettings fromEnvironment();
};

class DesktopActivityBridge : public ActivityBridge {
 public:
  explicit DesktopActivityBridge(DesktopSettings settings = DesktopSettings::fromEnvironment());
  ~DesktopActivityBridge() override;
  DesktopActivityBridge(const DesktopActivityBridge&) = delete;
  DesktopActivityBridge& operator=(const DesktopActivityBridge&) = delete;

  std::string isOneStore() override;
  std::string getAppVersion() override;
  std::string getUUID() override;
  std::string getPushID() override;
  void moveUpgrade() override;
  void showAd() override;
  void hideAd() override;
  // Like a real activity, reports the shown advert through nativeShowAd adDelay seconds later.
  void showAdA() override;
  void kakaoLink() override;

  const DesktopSettings& settings() const { return settings_; }

 private:
  void record(const char* call);

  DesktopSettings settings_;
  std::string deviceId_;  ///< cached after the first read; never logged
};

}  // namespace client
