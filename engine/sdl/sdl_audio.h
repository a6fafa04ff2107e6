// Sound effects through SDL2_mixer: each file is decoded once, each effect plays on a free
// channel at the effects volume times its gain, panned by its pan. SDL2_mixer has no pitch
// control, so the pitch is ignored (every caller plays at 1.0 anyway).
#pragma once

#include <map>
#include <string>

#include "engine/audio_engine.h"

struct Mix_Chunk;

namespace engine {

class SdlAudio : public AudioBackend {
 public:
  // Opens the default output device; ok() is false when there is none, and the host then runs
  // without sound (effects are still recorded by the audio engine).
  SdlAudio();
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  bool ok() const { return open_; }

  void preload(const std::string& fullPath) override;
  bool play(unsigned int id, const std::string& fullPath, bool loop, float pitch, float pan,
            float gain) override;
  void stop(unsigned int id) override;
  void stopAll() override;
  void setVolume(float volume) override;

  // Effects sounding now.
  int playingCount() const;
  // The mixer volume (0-128) of the channel playing that effect, or -1 when it is not playing.
  int channelVolume(unsigned int id) const;

 private:
  Mix_Chunk* chunk(const std::string& path);
  int channelOf(unsigned int id) const;
  static int mixerVolume(float volume, float gain);

  struct Playing {
    unsigned int id = 0;
    float gain = 1;
  };
  bool open_ = false;
  float volume_ = 1;
  std::map<std::string, Mix_Chunk*> chunks_;  // null: the file could not be decoded
  std::map<int, Playing> channels_;           // what each channel was last given
};

}  // namespace engine
