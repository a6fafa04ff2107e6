// Layers: full-screen containers that screens derive from, and a filled colour layer.
#pragma once

#include "engine/node.h"

namespace engine {

// Covers the visible area; its position places its bottom-left corner.
class Layer : public Node {
 public:
  static Layer* create();
  bool init() override;
};

// A layer filled with one colour; the colour's alpha becomes the layer's opacity. Like every
// node, its opacity reaches its children only with setCascadeOpacityEnabled(true).
class LayerColor : public Layer {
 public:
  static LayerColor* create();
  static LayerColor* create(const Color4B& color);
  static LayerColor* create(const Color4B& color, float width, float height);
  bool init() override;
  bool initWithColor(const Color4B& color);
  bool initWithColor(const Color4B& color, float width, float height);

  void changeWidth(float width) { setContentSize(Size(width, getContentSize().height)); }
  void changeHeight(float height) { setContentSize(Size(getContentSize().width, height)); }
  void changeWidthAndHeight(float width, float height) { setContentSize(Size(width, height)); }

  void draw(Renderer& renderer, const AffineTransform& transform) override;
};

}  // namespace engine
