// Particle effects read from particle .plist files (gravity emitters): particles are emitted at
// emissionRate (maxParticles / particleLifespan unless the file says) for `duration` seconds
// (-1: until stopped), each living its lifespan, moving from the emitter with its speed and
// angle under gravity while size and colour ease from start to finish values.
//
// With auto-remove on, the system removes itself from its parent once it has stopped and its
// last particle has died. A missing or unreadable file gives a system that is already finished
// (so an auto-removed effect just goes away); the log names the file.
//
// The simulation runs on the node's update and a seeded source, so a test that advances time
// sees the same particles every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/ui/texture.h"

namespace engine {

// Colour with float channels in [0, 1], as particle files write them.
struct ParticleColor {
  float r = 1, g = 1, b = 1, a = 1;
};

class ParticleSystem : public Node {
 public:
  static constexpr float DURATION_INFINITY = -1;

  enum class PositionType { FREE, RELATIVE, GROUPED };

  struct Particle {
    Vec2 position;  // relative to the emitter
    Vec2 velocity;
    float size = 0, deltaSize = 0;
    ParticleColor color, deltaColor;
    float rotation = 0, deltaRotation = 0;
    float timeToLive = 0;
  };

  static ParticleSystem* create(const std::string& plist);
  static ParticleSystem* createWithTotalParticles(int count);
  bool init() override;
  bool initWithFile(const std::string& plist);
  bool initWithTotalParticles(int count);

  void setAutoRemoveOnFinish(bool remove) { autoRemove_ = remove; }
  bool isAutoRemoveOnFinish() const { return autoRemove_; }
  // Stops emitting; the living particles finish their lives.
  void stopSystem();
  // Starts again from nothing.
  void resetSystem();
  bool isActive() const { return active_; }
  // Stopped and without particles.
  bool isFinished() const { return !active_ && particles_.empty(); }
  int getParticleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& getParticles() const { return particles_; }

  void setDuration(float d) { duration_ = d; }
  float getDuration() const { return duration_; }
  void setTotalParticles(int n);
  int getTotalParticles() const { return totalParticles_; }
  void setEmissionRate(float rate) { emissionRate_ = rate; }
  float getEmissionRate() const { return emissionRate_; }
  void setLife(float life) { life_ = life; }
  float getLife() const { return life_; }
  void setLifeVar(float v) { lifeVar_ = v; }
  void setSpeed(float s) { speed_ = s; }
  void setSpeedVar(float v) { speedVar_ = v; }
  void setAngle(float a) { angle_ = a; }
  void setAngleVar(float v) { angleVar_ = v; }
  void setGravity(const Vec2& g) { gravity_ = g; }
  void setPosVar(const Vec2& v) { posVar_ = v; }
  void setStartSize(float s) { startSize_ = s; }
  void setStartSizeVar(float v) { startSizeVar_ = v; }
  void setEndSize(float s) { endSize_ = s; }
  void setStartColor(const ParticleColor& c) { startColor_ = c; }
  void setEndColor(const ParticleColor& c) { endColor_ = c; }
  void setPositionType(PositionType t) { positionType_ = t; }
  PositionType getPositionType() const { return positionType_; }

  // The picture every particle shows; from the file's textureFileName unless set.
  void setTexture(Texture2D* texture) { texture_ = texture; }
  Texture2D* getTexture() const { return texture_.get(); }

  void onEnter() override;
  void onExit() override;
  void update(float dt) override;
  void draw(Renderer& renderer, const AffineTransform& transform) override;

 private:
  void emit();
  float jitter(float var);

  std::vector<Particle> particles_;
  RefPtr<Texture2D> texture_;
  bool autoRemove_ = false;
  bool active_ = true;
  float elapsed_ = 0;
  float emitCounter_ = 0;
  float duration_ = DURATION_INFINITY;
  int totalParticles_ = 100;
  float emissionRate_ = 10;
  float life_ = 1, lifeVar_ = 0;
  float speed_ = 100, speedVar_ = 0;
  float angle_ = 90, angleVar_ = 0;
  Vec2 gravity_;
  Vec2 posVar_;
  float startSize_ = 16, startSizeVar_ = 0, endSize_ = 16, endSizeVar_ = 0;
  float startSpin_ = 0, endSpin_ = 0;
  ParticleColor startColor_{1, 1, 1, 1}, endColor_{1, 1, 1, 0};
  PositionType positionType_ = PositionType::GROUPED;
  uint64_t seed_ = 0x9e3779b97f4a7c15ull;
};

// The usual name for the drawn kind; there is only one.
using ParticleSystemQuad = ParticleSystem;

}  // namespace engine
