// The JNI bridge against a real JVM running the activity's stand-in classes.
#if defined(CARDHALL_HAVE_JVM)

#include "client/platform/jni_activity_bridge.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/headless/headless_app.h"
#include "engine/log.h"

using namespace client;

// The JVM keeps its own allocations until the process ends; they are not ours to find.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\nleak:libjava.so\nleak:libjli.so\n";
}

namespace {

// One JVM per process (the JVM cannot be created twice), started on first use.
JavaVM* testVm() {
  static JavaVM* vm = [] {
    std::string classPath = std::string("-Djava.class.path=") + CARDHALL_JAVA_CLASSES;
    JavaVMOption options[] = {
        {const_cast<char*>(classPath.c_str()), nullptr},
        {const_cast<char*>("-Xrs"), nullptr},  // leave the process's signals to the test
        {const_cast<char*>("-Xint"), nullptr},
        // Reports misuse, and local references piling up past a frame's capacity, on stdout.
        {const_cast<char*>("-Xcheck:jni"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
      return static_cast<JavaVM*>(nullptr);
    }
    return created;
  }();
  return vm;
}

JNIEnv* testEnv() {
  void* env = nullptr;
  testVm()->AttachCurrentThread(&env, nullptr);
  return static_cast<JNIEnv*>(env);
}

// Calls a String-returning static test hook of AppActivity directly.
std::string callHook(const char* name) {
  JNIEnv* env = testEnv();
  jclass cls = env->FindClass(kActivityClass);
  jmethodID id = env->GetStaticMethodID(cls, name, "()Ljava/lang/String;");
  auto s = static_cast<jstring>(env->CallStaticObjectMethod(cls, id));
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  std::string text = JniActivityBridge::toUtf8(env, s);
  env->DeleteLocalRef(s);
  env->DeleteLocalRef(cls);
  return text;
}

class JniBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testVm(), nullptr) << "the JVM did not start";
    callHook("takeCalls");
  }
};

TEST_F(JniBridgeTest, EveryMethodReachesTheActivity) {
  JniActivityBridge bridge(testVm());
  EXPECT_EQ(bridge.isOneStore(), "1");
  EXPECT_EQ(bridge.getAppVersion(), "1.0.7");
  EXPECT_EQ(bridge.getUUID(), "기기-\U0001F0A1-42");
  EXPECT_EQ(bridge.getPushID(), "") << "a null Java string is the empty text";
  bridge.moveUpgrade();
  bridge.showAd();
  bridge.hideAd();
  bridge.showAdA();
  bridge.kakaoLink();
  EXPECT_EQ(callHook("takeCalls"),
            "isOneStore,getAppVersion,getUUID,getPushID,moveUpgrade,showAd,hideAd,showAdA,"
            "kakaoLink");
}

TEST_F(JniBridgeTest, MissingClassOrMethodIsSkippedAndYieldsEmptyText) {
  engine::LogCapture log;
  JniActivityBridge partial(testVm(), "com/cardhall/PartialActivity");
  EXPECT_EQ(partial.isOneStore(), "0");
  EXPECT_EQ(partial.getAppVersion(), "") << "same name, other signature";
  EXPECT_EQ(partial.getUUID(), "") << "the method threw";
  EXPECT_EQ(partial.getPushID(), "") << "no such method";
  partial.showAd();
  partial.hideAd();
  partial.kakaoLink();

  JniActivityBridge missing(testVm(), "com/cardhall/NoSuchActivity");
  EXPECT_EQ(missing.isOneStore(), "");
  EXPECT_EQ(missing.getUUID(), "");
  missing.showAdA();
  EXPECT_FALSE(missing.registerNatives());

  // The JVM is still usable: no exception was left pending.
  JniActivityBridge real(testVm());
  EXPECT_EQ(real.isOneStore(), "1");
  EXPECT_TRUE(log.contains("NoSuchActivity")) << "a missing class is logged by name";
  EXPECT_TRUE(log.contains("PartialActivity.getPushID")) << "a missing method too";
}

TEST_F(JniBridgeTest, ThreadsOfOursAreAttachedOnDemand) {
  JniActivityBridge bridge(testVm());
  std::string version;
  std::thread worker([&] {
    version = bridge.getAppVersion();
    testVm()->DetachCurrentThread();
  });
  worker.join();
  EXPECT_EQ(version, "1.0.7");
}

TEST_F(JniBridgeTest, AdCallbackFromAJavaThreadIsPostedOnTheMainThread) {
  engine::headless::HeadlessApp host;
  std::vector<std::thread::id> heard;
  engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
      kShowAdEvent, [&](engine::EventCustom*) { heard.push_back(std::this_thread::get_id()); });
  JniActivityBridge bridge(testVm());
  ASSERT_TRUE(bridge.registerNatives());

  JNIEnv* env = testEnv();
  jclass cls = env->FindClass(kActivityClass);
  jmethodID fire = env->GetStaticMethodID(cls, "showAdFromOtherThread", "()V");
  ASSERT_NE(fire, nullptr);
  env->CallStaticVoidMethod(cls, fire);
  ASSERT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(cls);

  EXPECT_TRUE(heard.empty()) << "nothing is posted on the activity's thread";
  host.step();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::this_thread::get_id());
}

TEST_F(JniBridgeTest, CallsReleaseTheirLocalReferences) {
  // A thread of ours never returns to Java, so whatever a call fails to release stays in its
  // one local frame; the checking JVM reports a frame that outgrows its capacity.
  JniActivityBridge bridge(testVm());
  JniActivityBridge partial(testVm(), "com/cardhall/PartialActivity");
  ::testing::internal::CaptureStdout();
  std::thread worker([&] {
    for (int i = 0; i < 40; ++i) {
      bridge.isOneStore();
      bridge.getUUID();
      bridge.getPushID();
      bridge.showAd();
      partial.getUUID();    // throws
      partial.getPushID();  // missing
    }
    bridge.registerNatives();
    testVm()->DetachCurrentThread();
  });
  worker.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("exceeds capacity"), std::string::npos) << out;
  EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
}

TEST_F(JniBridgeTest, NoVmYieldsEmptyText) {
  JniActivityBridge bridge(nullptr);
  EXPECT_EQ(bridge.isOneStore(), "");
  bridge.showAd();
  EXPECT_FALSE(bridge.registerNatives());
}

}  // namespace

#endif  // CARDHALL_HAVE_JVM
