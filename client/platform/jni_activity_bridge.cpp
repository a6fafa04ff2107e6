/*
 * Carries the bridge's calls into static Java methods and brings the advert callback back out.
 * callText and callVoid take the same path: env finds the thread's JNIEnv, StaticMethod resolves
 * the target, and a Java exception is cleared after the call. Nothing looked up is kept between
 * calls. In the other direction, the registered entry and the exported function both end in
 * nativeShowAd.
 */
#include "client/platform/jni_activity_bridge.h"

#if __has_include(<jni.h>)

#include <utility>

#include "engine/log.h"

namespace client {

namespace {

// JNI descriptors for no arguments with a String or void result; a Java method declared otherwise
// is not found.
constexpr const char* kTextSignature = "()Ljava/lang/String;";
constexpr const char* kVoidSignature = "()V";

// Drops a pending Java exception so that the next JNI call is legal; true if there was one.
bool clearException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// A class and static method lookup whose local reference is released on every path.
class StaticMethod {
 public:
  StaticMethod(JNIEnv* env, const std::string& className, const char* name, const char* sig)
      : env_(env) {
    cls_ = env_->FindClass(className.c_str());
    if (!cls_) {
      // A failed lookup leaves a Java error pending, which must go before other JNI calls are
      // made.
      clearException(env_);
      engine::log("ActivityBridge: class %s not found", className.c_str());
      return;
    }
    id_ = env_->GetStaticMethodID(cls_, name, sig);
    if (!id_) {
      clearException(env_);
      engine::log("ActivityBridge: method %s.%s%s not found", className.c_str(), name, sig);
    }
  }
  ~StaticMethod() {
    // A native thread that stays attached has no return to Java to free its local references, so
    // they would pile up.
    if (cls_) env_->DeleteLocalRef(cls_);
  }
  StaticMethod(const StaticMethod&) = delete;
  StaticMethod& operator=(const StaticMethod&) = delete;

  // Tests the method and not the class, since the class may be found while the method is missing.
  explicit operator bool() const { return id_ != nullptr; }
  jclass cls() const { return cls_; }
  jmethodID id() const { return id_; }

 private:
  JNIEnv* env_;
  jclass cls_ = nullptr;
  jmethodID id_ = nullptr;
};

// Takes a code point up to 0x10FFFF that is no surrogate; toUtf8 sees to both. U+D55C takes the
// three-byte branch and gives ED 95 9C.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void JNICALL nativeShowAdEntry(JNIEnv*, jclass, jboolean shown) {
  nativeShowAd(shown != JNI_FALSE);
}

}  // namespace

JniActivityBridge::JniActivityBridge(JavaVM* vm, std::string className)
    : vm_(vm), className_(std::move(className)) {}

// A JNIEnv belongs to one thread, so it is asked for on each call and not stored.
JNIEnv* JniActivityBridge::env() {
  if (!vm_) return nullptr;
  void* env = nullptr;
  jint state = vm_->GetEnv(&env, JNI_VERSION_1_6);
  if (state == JNI_EDETACHED) {
    // A thread of ours calling the activity; it stays attached like the engine's own threads.
    if (vm_->AttachCurrentThread(&env, nullptr) != JNI_OK) return nullptr;
  } else if (state != JNI_OK) {
    return nullptr;
  }
  return static_cast<JNIEnv*>(env);
}

std::string JniActivityBridge::toUtf8(JNIEnv* env, jstring text) {
  std::string out;
  if (!text) return out;
  jsize length = env->GetStringLength(text);
  // The units need not end in a zero, so the loop relies on length alone.
  const jchar* units = env->GetStringChars(text, nullptr);
  if (!units) {
    clearException(env);
    return out;
  }
  out.reserve(static_cast<size_t>(length));
  for (jsize i = 0; i < length; ++i) {
    uint32_t unit = units[i];
    // The bound is tested before units[i + 1] is read, so a high surrogate at the very end counts
    // as a lone one.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      uint32_t low = units[++i];
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the ++i above has already consumed the
      // low half.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, unit);
    }
  }
  env->ReleaseStringChars(text, units);
  return out;
}

std::string JniActivityBridge::callText(const char* method) {
  JNIEnv* e = env();
  if (!e) return std::string();
  StaticMethod m(e, className_, method, kTextSignature);
  if (!m) return std::string();
  auto result = static_cast<jstring>(e->CallStaticObjectMethod(m.cls(), m.id()));
  // Must come before toUtf8, whose string calls are not allowed while an exception is pending.
  if (clearException(e)) {
    engine::log("ActivityBridge: %s threw", method);
    if (result) e->DeleteLocalRef(result);
    return std::string();
  }
  std::string text = toUtf8(e, result);
  // A Java null has already become "" and holds no reference to release.
  if (result) e->DeleteLocalRef(result);
  return text;
}

void JniActivityBridge::callVoid(const char* method) {
  JNIEnv* e = env();
  if (!e) return;
  StaticMethod m(e, className_, method, kVoidSignature);
  if (!m) return;
  e->CallStaticVoidMethod(m.cls(), m.id());
  if (clearException(e)) engine::log("ActivityBridge: %s threw", method);
}

bool JniActivityBridge::registerNatives() {
  JNIEnv* e = env();
  if (!e) return false;
  jclass cls = e->FindClass(className_.c_str());
  if (!cls) {
    clearException(e);
    return false;
  }
  JNINativeMethod methods[] = {
      {const_cast<char*>("nativeShowAd"), const_cast<char*>("(Z)V"),
       reinterpret_cast<void*>(&nativeShowAdEntry)},
  };
  // The table is only read during this call, so it can live on the stack.
  bool ok = e->RegisterNatives(cls, methods, 1) == JNI_OK;
  if (!ok) clearException(e);
  e->DeleteLocalRef(cls);
  return ok;
}

// The name the JVM looks for when our library was loaded with System.loadLibrary.
extern "C" JNIEXPORT void JNICALL Java_com_cardhall_AppActivity_nativeShowAd(JNIEnv*, jclass,
                                                                             jboolean shown) {
  // The exported name spells out package, class and method, so it has to change together with
  // kActivityClass.
  nativeShowAd(shown != JNI_FALSE);
}

}  // namespace client

#endif  // __has_include(<jni.h>)
