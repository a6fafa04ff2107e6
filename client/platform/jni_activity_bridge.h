#pragma once
// ActivityBridge over JNI: each call takes the current thread's JNIEnv (attaching the
// thread when needed), finds the activity class, looks the static method up by name and
// signature, calls it, converts a returned Java string to UTF-8 and releases every local
// reference. A missing class or method (or a Java exception) skips the call and yields "".

#include <string>

#if __has_include(<jni.h>)
#include <jni.h>

#include "client/platform/activity_bridge.h"

namespace client {

// The activity class as JNI names it.
inline constexpr const char* kActivityClass = "com/cardhall/AppActivity";

class JniActivityBridge : public ActivityBridge {
 public:
  explicit JniActivityBridge(JavaVM* vm, std::string className = kActivityClass);

  std::string isOneStore() override { return callText("isOneStore"); }
  std::string getAppVersion() override { return callText("getAppVersion"); }
  std::string getUUID() override { return callText("getUUID"); }
  std::string getPushID() override { return callText("getPushID"); }
  void moveUpgrade() override { callVoid("moveUpgrade"); }
  void showAd() override { callVoid("showAd"); }
  void hideAd() override { callVoid("hideAd"); }
  void showAdA() override { callVoid("showAdA"); }
  void kakaoLink() override { callVoid("kakaoLink"); }

  // Binds AppActivity.nativeShowAd(boolean) to nativeShowAd; needed when the JVM was not
  // started by System.loadLibrary of our library (an embedded JVM). Returns false when the
  // class or the method is missing.
  bool registerNatives();

  // Modified UTF-8 is not UTF-8 (surrogate pairs, embedded NUL), so strings are read as
  // UTF-16 and converted here; a lone surrogate becomes U+FFFD.
  static std::string toUtf8(JNIEnv* env, jstring text);

 private:
  JNIEnv* env();
  std::string callText(const char* method);
  void callVoid(const char* method);

  JavaVM* vm_;
  std::string className_;
};

}  // namespace client

#endif  // __has_include(<jni.h>)
