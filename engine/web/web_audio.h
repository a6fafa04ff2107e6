// Sound effects through the browser's Web Audio: each file is decoded once by the browser,
// each effect plays at the effects volume times its gain, panned by its pan. The pitch is
// ignored, as on the desktop (every caller plays at 1.0).
#pragma once

#include <string>

#include "engine/audio_engine.h"

namespace engine {

class WebAudio : public AudioBackend {
 public:
  void preload(const std::string& fullPath) override;
  bool play(unsigned int id, const std::string& fullPath, bool loop, float pitch, float pan,
            float gain) override;
  void stop(unsigned int id) override;
  void stopAll() override;
  void setVolume(float volume) override;
};

}  // namespace engine
