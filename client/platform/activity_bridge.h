#pragma once
// The app's Java activity as the game sees it: the store build, device identity, push
// registration, app version, the update page, advertising and KakaoTalk sharing.
// Two implementations: JniActivityBridge (Android, through JNI) and DesktopActivityBridge
// (desktop and headless clients). Texts are UTF-8; a call that cannot reach the activity
// yields the empty text.

#include <string>

namespace client {

class ActivityBridge {
 public:
  virtual ~ActivityBridge() = default;

  virtual std::string isOneStore() = 0;     ///< "1" on the ONE store build
  virtual std::string getAppVersion() = 0;  ///< compared with the server's version
  virtual std::string getUUID() = 0;    ///< device identifier: the account's login, never log it
  virtual std::string getPushID() = 0;  ///< push-notification id
  virtual void moveUpgrade() = 0;       ///< opens the app's update page
  virtual void showAd() = 0;            ///< banner on
  virtual void hideAd() = 0;            ///< banner off
  virtual void showAdA() = 0;           ///< full-screen ad; reported back through nativeShowAd
  virtual void kakaoLink() = 0;         ///< starts a KakaoTalk share
};

// The name of the custom event posted when a full-screen advertisement has been shown.
inline constexpr const char* kShowAdEvent = "show_ad";

// The activity's advertisement callback, from any thread: logs, then hands over to the
// engine's main thread, which posts kShowAdEvent. The argument is not used.
void nativeShowAd(bool shown);

}  // namespace client
