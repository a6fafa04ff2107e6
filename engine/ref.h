// Intrusive reference counting in the "create, initialise, autorelease" style.
//
// A new Ref starts with a count of 1, owned by whoever called new. `T::create(...)` hands that
// reference to the autorelease pool, so the raw pointer it returns stays valid until the
// director drains the pool at the end of the frame; anything that wants to keep the object
// longer retains it (adding a node to a parent does). Main thread only: nothing here is locked.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

class Ref {
 public:
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  virtual ~Ref();

  void retain();
  // Deletes the object when the count reaches zero.
  void release();
  // Hands one reference to the current autorelease pool; returns this for chaining.
  Ref* autorelease();
  uint32_t getReferenceCount() const { return refCount_; }

 protected:
  Ref() = default;

 private:
  uint32_t refCount_ = 1;
};

// The pool the director drains at the end of each frame. A Ref autoreleased twice is released
// twice, like any other double hand-over.
class AutoreleasePool {
 public:
  static AutoreleasePool& getInstance();
  void add(Ref* object) { objects_.push_back(object); }
  // Releases everything added so far; objects autoreleased while draining wait for the next drain.
  void drain();
  bool contains(const Ref* object) const;
  std::size_t size() const { return objects_.size(); }

 private:
  std::vector<Ref*> objects_;
};

// A strong pointer that retains what it holds; the usual way for engine code and screens to keep
// a Ref beyond the frame.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}
  RefPtr(T* p) : ptr_(p) {
    if (ptr_) ptr_->retain();
  }
  RefPtr(const RefPtr& o) : RefPtr(o.ptr_) {}
  RefPtr(RefPtr&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
  template <class U>
  RefPtr(const RefPtr<U>& o) : RefPtr(o.get()) {}
  ~RefPtr() {
    if (ptr_) ptr_->release();
  }

  RefPtr& operator=(const RefPtr& o) {
    reset(o.ptr_);
    return *this;
  }
  RefPtr& operator=(RefPtr&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(ptr_, std::exchange(o.ptr_, nullptr));
      if (old) old->release();
    }
    return *this;
  }
  RefPtr& operator=(T* p) {
    reset(p);
    return *this;
  }

  void reset(T* p = nullptr) {
    if (p) p->retain();  // retain first: p may be the object we already hold
    T* old = std::exchange(ptr_, p);
    if (old) old->release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(const RefPtr& o) const { return ptr_ == o.ptr_; }
  bool operator==(const T* p) const { return ptr_ == p; }

 private:
  T* ptr_ = nullptr;
};

// Constructs T, runs its init(args...) and autoreleases it; on a failed init the object is
// released and null is returned. This is what each class's static create() uses.
template <class T, class... Args>
T* createAutoreleased(Args&&... args) {
  T* object = new T();
  if (object->init(std::forward<Args>(args)...)) {
    object->autorelease();
    return object;
  }
  delete object;
  return nullptr;
}

}  // namespace engine
