/*
 * Counts references inside the object and parks hand-overs in one process-wide pool: autorelease()
 * only queues the pointer, and the matching release() comes when the pool drains.
 */
#include "engine/ref.h"

#include <algorithm>
#include <cassert>

namespace engine {

Ref::~Ref() = default;

void Ref::retain() {
  assert(refCount_ > 0 && "retain of a released object");
  ++refCount_;
}

void Ref::release() {
  assert(refCount_ > 0 && "release of a released object");
  if (--refCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
  AutoreleasePool::getInstance().add(this);
  return this;
}

AutoreleasePool& AutoreleasePool::getInstance() {
  // Never destroyed: objects may still be autoreleased while statics are torn down.
  static AutoreleasePool* pool = new AutoreleasePool();
  return *pool;
}

void AutoreleasePool::drain() {
  std::vector<Ref*> batch;
  // Swapping first leaves objects_ empty, so a destructor that autoreleases appends to the fresh
  // list and cannot invalidate the loop.
  batch.swap(objects_);
  for (Ref* object : batch) object->release();
}

bool AutoreleasePool::contains(const Ref* object) const {
  return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

}  // namespace engine
