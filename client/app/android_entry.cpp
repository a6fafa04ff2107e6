// The native library's entry on Android: the activity loads us with System.loadLibrary, and
// the delegate must exist before the engine starts it.
#if __has_include(<jni.h>)

#include <jni.h>

#include <memory>

#include "client/app/app_delegate.h"
#include "client/platform/jni_activity_bridge.h"
#include "engine/log.h"

namespace client {

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  engine::log("JNI_OnLoad: creating the application delegate");
  auto activity = std::make_unique<JniActivityBridge>(vm);
  activity->registerNatives();
  // Lives until the process ends, as the engine's single application instance.
  static AppDelegate* app = new AppDelegate(std::move(activity));
  (void)app;
  return JNI_VERSION_1_6;
}

}  // namespace client

#endif
