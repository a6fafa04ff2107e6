// What a backend draws with. The director visits the running scene every frame in drawing order
// and each node tells the renderer what it looks like; the headless renderer only records the
// order, a window backend puts pixels on screen.
#pragma once

#include "engine/types.h"

namespace engine {

class Node;
class Texture2D;  // pictures are defined by the widgets library

class Renderer {
 public:
  virtual ~Renderer() = default;

  virtual void beginFrame() {}
  virtual void endFrame() {}
  // Every visible node of the running scene, in drawing order, before it draws itself.
  virtual void nodeVisited(const Node&, const AffineTransform& /*world*/) {}
  // A filled rectangle of the given size at the node's origin, under the world transform.
  virtual void drawRect(const AffineTransform& /*world*/, const Size& /*size*/,
                        const Color4B& /*color*/) {}
  // The part `source` (in texture pixels) of a picture, stretched to `size` at the node's
  // origin, tinted and faded by `color`.
  virtual void drawTexture(const Texture2D& /*texture*/, const Rect& /*source*/,
                           const AffineTransform& /*world*/, const Size& /*size*/,
                           const Color4B& /*color*/, bool /*flipX*/, bool /*flipY*/) {}
  // Until the matching popClip, nothing is drawn outside the rectangle (0, 0, size) under the
  // world transform (its axis-aligned bounds on screen). Clips nest by intersection.
  virtual void pushClip(const AffineTransform& /*world*/, const Size& /*size*/) {}
  virtual void popClip() {}
};

}  // namespace engine
