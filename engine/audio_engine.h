// Sound effects. The engine keeps the effects volume and looks files up; a backend plays them.
// Without a backend, effects are only recorded (what the headless host reads).
#pragma once

#include <string>
#include <vector>

namespace engine {

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void preload(const std::string& fullPath) = 0;
  // Returns false when the sound could not be played.
  virtual bool play(unsigned int id, const std::string& fullPath, bool loop, float pitch, float pan,
                    float gain) = 0;
  virtual void stop(unsigned int id) = 0;
  virtual void stopAll() = 0;
  virtual void setVolume(float volume) = 0;
};

struct PlayedEffect {
  unsigned int id = 0;
  std::string file;  // the name asked for
  bool loop = false;
  float pitch = 1;
  float pan = 0;
  float gain = 1;
  float volume = 1;    // the effects volume at that moment
  bool found = false;  // whether the file exists in the search path
};

class AudioEngine {
 public:
  static AudioEngine* getInstance();

  void preloadEffect(const std::string& file);
  // Returns the effect's id (never 0). A missing file is logged once and returns 0.
  unsigned int playEffect(const std::string& file, bool loop = false, float pitch = 1.0f,
                          float pan = 0.0f, float gain = 1.0f);
  void stopEffect(unsigned int id);
  void stopAllEffects();
  // Clamped to 0..1.
  void setEffectsVolume(float volume);
  float getEffectsVolume() const { return volume_; }

  // Not owned; null leaves only the record.
  void setBackend(AudioBackend* backend);
  AudioBackend* getBackend() const { return backend_; }

  // Every playEffect call since the last clear, including missing files.
  const std::vector<PlayedEffect>& playedEffects() const { return played_; }
  const std::vector<std::string>& preloadedEffects() const { return preloaded_; }
  void clearRecord();
  // Back to the initial state: volume 1, no backend, nothing recorded.
  void reset();

 private:
  AudioEngine() = default;
  std::string resolve(const std::string& file);

  AudioBackend* backend_ = nullptr;
  float volume_ = 1;
  unsigned int nextId_ = 1;
  std::vector<PlayedEffect> played_;
  std::vector<std::string> preloaded_;
};

}  // namespace engine
