// One finger on the screen, in design coordinates (y up, origin bottom left).
#pragma once

#include "engine/ref.h"
#include "engine/types.h"

namespace engine {

class Touch : public Ref {
 public:
  Touch() = default;

  int getId() const { return id_; }
  Vec2 getLocation() const { return location_; }
  Vec2 getPreviousLocation() const { return previous_; }
  Vec2 getStartLocation() const { return start_; }
  // From the previous location to this one.
  Vec2 getDelta() const { return location_ - previous_; }

  // A new touch starts at location; later calls move it.
  void setTouchInfo(int id, const Vec2& location, bool starting);

 private:
  int id_ = 0;
  Vec2 location_;
  Vec2 previous_;
  Vec2 start_;
};

}  // namespace engine
