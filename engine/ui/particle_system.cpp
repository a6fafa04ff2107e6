/*
 * Simulates and draws a stream of short-lived textured squares, set up from a particle file or
 * just a maximum count. Each update() emits new particles at a steady rate, then ages and moves
 * all live ones, and draw() paints what is left. Particle positions are relative to the node, so
 * moving the node carries the whole cloud along. Stopping ends only the emission: live particles
 * go on until their time runs out.
 */
#include "engine/ui/particle_system.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/ui/plist.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Upper limit on live particles, whatever count a file or caller asks for.
constexpr int kMaxParticles = 10000;

// A number from a particle file, with NaN and infinities read as the fallback.
float number(const PlistValue& dict, const char* key, float fallback) {
  // The limits also keep the result within the range of int, which the cast of maxParticles relies
  // on.
  double d = dict[key].asDouble(fallback);
  return std::isfinite(d) ? static_cast<float>(std::clamp(d, -1e7, 1e7)) : fallback;
}

float unit(float v) { return std::clamp(v, 0.f, 1.f); }

}  // namespace

// A file that can't be read still yields an object, not null: it is inactive and has a maximum of
// 0 particles.
ParticleSystem* ParticleSystem::create(const std::string& plist) {
  auto* p = new ParticleSystem();
  p->initWithFile(plist);
  p->autorelease();
  return p;
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int count) {
  auto* p = new ParticleSystem();
  p->initWithTotalParticles(count);
  p->autorelease();
  return p;
}

bool ParticleSystem::init() { return initWithTotalParticles(150); }

// Resets the count and the running state only; life, speed, colours and the other settings keep
// their values.
bool ParticleSystem::initWithTotalParticles(int count) {
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setTotalParticles(count);
  particles_.clear();
  active_ = true;
  elapsed_ = emitCounter_ = 0;
  return true;
}

// Lowering the maximum removes no live particles. update() just emits none until enough of them
// have expired.
void ParticleSystem::setTotalParticles(int n) { totalParticles_ = std::clamp(n, 0, kMaxParticles); }

bool ParticleSystem::initWithFile(const std::string& plist) {
  initWithTotalParticles(0);
  active_ = false;  // stays finished unless the file reads
  std::string path = resolveDataFile(plist);
  if (path.empty()) {
    log("ParticleSystem: particle file '%s' not found", plist.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  PlistValue d = parsePlist(text.str(), &error);
  if (!d.isDict()) {
    log("ParticleSystem: '%s' is not a particle file: %s", plist.c_str(), error.c_str());
    return false;
  }
  setTotalParticles(static_cast<int>(number(d, "maxParticles", 0)));
  duration_ = number(d, "duration", DURATION_INFINITY);
  // Any negative duration means endless, as does a missing one.
  if (duration_ < 0) duration_ = DURATION_INFINITY;
  life_ = std::max(0.f, number(d, "particleLifespan", 1));
  lifeVar_ = number(d, "particleLifespanVariance", 0);
  angle_ = number(d, "angle", 90);
  angleVar_ = number(d, "angleVariance", 0);
  speed_ = number(d, "speed", 0);
  speedVar_ = number(d, "speedVariance", 0);
  gravity_ = Vec2(number(d, "gravityx", 0), number(d, "gravityy", 0));
  posVar_ = Vec2(number(d, "sourcePositionVariancex", 0), number(d, "sourcePositionVariancey", 0));
  startSize_ = std::max(0.f, number(d, "startParticleSize", 16));
  startSizeVar_ = number(d, "startParticleSizeVariance", 0);
  endSize_ = number(d, "finishParticleSize", startSize_);
  if (endSize_ < 0) endSize_ = startSize_;  // -1: keep the start size
  endSizeVar_ = number(d, "finishParticleSizeVariance", 0);
  startSpin_ = number(d, "rotationStart", 0);
  endSpin_ = number(d, "rotationEnd", 0);
  startColor_ = {unit(number(d, "startColorRed", 1)), unit(number(d, "startColorGreen", 1)),
                 unit(number(d, "startColorBlue", 1)), unit(number(d, "startColorAlpha", 1))};
  // The default final alpha is 0, so particles fade out unless the file says otherwise.
  endColor_ = {unit(number(d, "finishColorRed", 1)), unit(number(d, "finishColorGreen", 1)),
               unit(number(d, "finishColorBlue", 1)), unit(number(d, "finishColorAlpha", 0))};
  // Without a rate in the file, one is chosen that keeps the system about full: 100 particles
  // living 2 seconds give 50 a second. A life of 0 gives rate 0 and so no emission, which also
  // avoids the division.
  emissionRate_ = d.has("emissionRate") ? number(d, "emissionRate", 0)
                                        : (life_ > 0 ? totalParticles_ / life_ : 0);
  std::string textureName = d["textureFileName"].asString();
  if (!textureName.empty()) {
    // The texture is looked up beside the particle file: "fx/snow.plist" naming "snow.png" loads
    // "fx/snow.png". With no slash the folder is empty.
    std::size_t slash = plist.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : plist.substr(0, slash + 1);
    texture_ = TextureCache::getInstance().addImage(folder + textureName);
  }
  active_ = true;
  return true;
}

void ParticleSystem::stopSystem() {
  active_ = false;
  emitCounter_ = 0;
}

// The random seed isn't reset, so a restarted effect continues the number sequence instead of
// repeating its first run.
void ParticleSystem::resetSystem() {
  active_ = true;
  elapsed_ = 0;
  emitCounter_ = 0;
  particles_.clear();
}

// Returns a value from -var up to var, by which a setting is varied. Every call advances the seed,
// even with var 0, so adding or removing a call changes all later particles.
float ParticleSystem::jitter(float var) {
  // xorshift64*: fixed by the seed, the same on every platform.
  seed_ ^= seed_ >> 12;
  seed_ ^= seed_ << 25;
  seed_ ^= seed_ >> 27;
  uint64_t r = seed_ * 2685821657736338717ull;
  // The top 24 bits fit a float exactly, so u can't round up to 1. With u = 0.75 and var = 10 the
  // result is 5.
  float u = static_cast<float>(r >> 40) / static_cast<float>(1ull << 24);  // [0, 1)
  return var * (u * 2 - 1);
}

// The caller checks that there is room. Each rate of change is the whole difference divided by the
// lifetime, so size and colour reach their end values just as the particle expires: 16 to 4 over 2
// seconds is -6 a second.
void ParticleSystem::emit() {
  Particle p;
  // The lower bound keeps the divisions by timeToLive below away from zero, even for a life of 0
  // or a large negative variation.
  p.timeToLive = std::max(0.01f, life_ + jitter(lifeVar_));
  p.position = Vec2(jitter(posVar_.x), jitter(posVar_.y));
  // Degrees to radians, counted from the x axis: 90 sends the particle along +y.
  float a = (angle_ + jitter(angleVar_)) * kPi / 180;
  float s = speed_ + jitter(speedVar_);
  p.velocity = Vec2(std::cos(a) * s, std::sin(a) * s);
  p.size = std::max(0.f, startSize_ + jitter(startSizeVar_));
  float end = std::max(0.f, endSize_ + jitter(endSizeVar_));
  p.deltaSize = (end - p.size) / p.timeToLive;
  p.color = startColor_;
  p.deltaColor = {
      (endColor_.r - startColor_.r) / p.timeToLive, (endColor_.g - startColor_.g) / p.timeToLive,
      (endColor_.b - startColor_.b) / p.timeToLive, (endColor_.a - startColor_.a) / p.timeToLive};
  p.rotation = startSpin_;
  p.deltaRotation = (endSpin_ - startSpin_) / p.timeToLive;
  particles_.push_back(p);
}

// Updates are scheduled only between onEnter() and onExit(), so particles and elapsed time stand
// still while the node is out of the scene.
void ParticleSystem::onEnter() {
  Node::onEnter();
  scheduleUpdate();
}

void ParticleSystem::onExit() {
  unscheduleUpdate();
  Node::onExit();
}

void ParticleSystem::update(float dt) {
  // Written as a negation so that NaN is rejected along with negative steps.
  if (!(dt >= 0) || !std::isfinite(dt)) return;
  if (active_) {
    elapsed_ += dt;
    if (emissionRate_ > 0) {
      float interval = 1 / emissionRate_;
      // Time left over carries to the next frame: at 50 a second the interval is 0.02, so a step
      // of 0.05 emits two particles and keeps 0.01.
      emitCounter_ += dt;
      // Limits the loop after a long step: 10 seconds at 50 a second would be 500 passes, but with
      // a maximum of 100 it ends after 100.
      int budget = totalParticles_;
      while (emitCounter_ >= interval && budget-- > 0) {
        if (static_cast<int>(particles_.size()) < totalParticles_) emit();
        // Subtracted even when the system is full, so emissions missed for lack of room aren't
        // saved up for later.
        emitCounter_ -= interval;
      }
      if (emitCounter_ > interval) emitCounter_ = interval;  // never a burst after a stall
    }
    // Checked after emitting, so the step that reaches the duration still adds its particles.
    if (duration_ != DURATION_INFINITY && elapsed_ >= duration_) stopSystem();
  }
  for (auto it = particles_.begin(); it != particles_.end();) {
    // Particles emitted in this same update are aged by the full step too.
    it->timeToLive -= dt;
    if (it->timeToLive <= 0) {
      it = particles_.erase(it);
      continue;
    }
    // Velocity changes before position, so gravity acts within the same step: from rest, gravity
    // -100 and dt 0.1 give velocity -10 and a move of -1.
    it->velocity += gravity_ * dt;
    it->position += it->velocity * dt;
    it->size = std::max(0.f, it->size + it->deltaSize * dt);
    // Held to 0..1 because draw() multiplies by 255 and casts to a byte.
    it->color = {
        unit(it->color.r + it->deltaColor.r * dt), unit(it->color.g + it->deltaColor.g * dt),
        unit(it->color.b + it->deltaColor.b * dt), unit(it->color.a + it->deltaColor.a * dt)};
    it->rotation += it->deltaRotation * dt;
    ++it;
  }
  // Removal may drop the last reference to this object, so keep holds one until the call has
  // returned. This has to stay the last step, as the object may be gone once keep is released.
  if (autoRemove_ && isFinished() && getParent()) {
    RefPtr<ParticleSystem> keep(this);
    removeFromParentAndCleanup(true);
  }
}

void ParticleSystem::draw(Renderer& renderer, const AffineTransform& transform) {
  // Without a texture nothing is drawn, though the simulation still runs.
  if (!texture_) return;
  Size t = texture_->getContentSize();
  uint8_t opacity = getDisplayedOpacity();
  for (const Particle& p : particles_) {
    if (p.size <= 0) continue;
    Color4B c(static_cast<uint8_t>(p.color.r * 255), static_cast<uint8_t>(p.color.g * 255),
              static_cast<uint8_t>(p.color.b * 255), static_cast<uint8_t>(p.color.a * opacity));
    // Shifts by half the size so that the square is centred on the particle: position (10, 0) and
    // size 16 put its corner at (2, -8). A texture that isn't square is stretched to fit.
    AffineTransform at = transform * AffineTransform::translation(p.position.x - p.size / 2,
                                                                  p.position.y - p.size / 2);
    renderer.drawTexture(*texture_, Rect(0, 0, t.width, t.height), at, Size(p.size, p.size), c,
                         false, false);
  }
}

}  // namespace engine
