/*
 * Builds layers the size of the visible area and colour layers that draw themselves as one
 * rectangle. The LayerColor initialisers all end in the one taking a width and height, which runs
 * Layer::init() first and then replaces the size it set. A layer whose initialiser fails is
 * deleted and null is returned.
 */
#include "engine/layer.h"

#include "engine/director.h"
#include "engine/renderer.h"

namespace engine {

Layer* Layer::create() { return createAutoreleased<Layer>(); }

bool Layer::init() {
  setIgnoreAnchorPointForPosition(true);
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setContentSize(Director::getInstance()->getVisibleSize());
  return true;
}

LayerColor* LayerColor::create() { return createAutoreleased<LayerColor>(); }

LayerColor* LayerColor::create(const Color4B& color) {
  auto* layer = new LayerColor();
  if (layer->initWithColor(color)) {
    layer->autorelease();
    return layer;
  }
  delete layer;
  return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
  auto* layer = new LayerColor();
  if (layer->initWithColor(color, width, height)) {
    layer->autorelease();
    return layer;
  }
  delete layer;
  return nullptr;
}

bool LayerColor::init() { return initWithColor(Color4B(0, 0, 0, 0)); }

bool LayerColor::initWithColor(const Color4B& color) {
  Size size = Director::getInstance()->getVisibleSize();
  return initWithColor(color, size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
  // Named with its class because init() is virtual: a plain call would reach LayerColor::init()
  // and come back here without end.
  if (!Layer::init()) return false;
  setColor(Color3B(color.r, color.g, color.b));
  setOpacity(color.a);
  setContentSize(Size(width, height));
  return true;
}

void LayerColor::draw(Renderer& renderer, const AffineTransform& transform) {
  // Uses the displayed values, not the layer's own colour and opacity.
  renderer.drawRect(transform, getContentSize(),
                    Color4B(getDisplayedColor(), getDisplayedOpacity()));
}

}  // namespace engine
