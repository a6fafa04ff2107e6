/*
 * Resolves effect names to paths, logs each request in played_ and passes it to the backend if one
 * is set. The volume lives here, so it outlasts a change of backend.
 */
#include "engine/audio_engine.h"

#include <algorithm>

#include "engine/file_utils.h"

namespace engine {

AudioEngine* AudioEngine::getInstance() {
  static AudioEngine* instance = new AudioEngine();
  return instance;
}

std::string AudioEngine::resolve(const std::string& file) {
  return FileUtils::getInstance()->fullPathForFilename(file);  // logs a miss once
}

void AudioEngine::preloadEffect(const std::string& file) {
  preloaded_.push_back(file);
  std::string path = resolve(file);
  if (!path.empty() && backend_) backend_->preload(path);
}

unsigned int AudioEngine::playEffect(const std::string& file, bool loop, float pitch, float pan,
                                     float gain) {
  std::string path = resolve(file);
  PlayedEffect record;
  record.file = file;
  record.loop = loop;
  record.pitch = pitch;
  record.pan = pan;
  record.gain = gain;
  record.volume = volume_;
  record.found = !path.empty();
  // Only found files use up an id; a miss keeps the record's default of 0.
  if (record.found) record.id = nextId_++;
  // Recorded before the backend is asked, so a play it refuses still appears with its id although
  // the caller gets 0.
  played_.push_back(record);
  if (!record.found) return 0;
  if (backend_ && !backend_->play(record.id, path, loop, pitch, pan, gain)) return 0;
  return record.id;
}

void AudioEngine::stopEffect(unsigned int id) {
  // Ignores 0, the result of a failed playEffect.
  if (backend_ && id) backend_->stop(id);
}

void AudioEngine::stopAllEffects() {
  if (backend_) backend_->stopAll();
}

void AudioEngine::setEffectsVolume(float volume) {
  // For example, 1.5 becomes 1 and -0.2 becomes 0.
  volume_ = volume >= 0 ? std::min(volume, 1.0f) : 0.0f;  // NaN reads as silent
  if (backend_) backend_->setVolume(volume_);
}

void AudioEngine::setBackend(AudioBackend* backend) {
  backend_ = backend;
  if (backend_) backend_->setVolume(volume_);
}

void AudioEngine::clearRecord() {
  played_.clear();
  preloaded_.clear();
}

void AudioEngine::reset() {
  backend_ = nullptr;
  volume_ = 1;
  nextId_ = 1;
  clearRecord();
}

}  // namespace engine
