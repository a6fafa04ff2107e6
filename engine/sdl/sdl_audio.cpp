/*
 * Plays effects on a fixed set of mixer channels, with a map from channel to the effect it was
 * last given standing in for handles. Playing decodes through a cache by path, takes a free
 * channel and records id and gain there; stopping and volume changes search that record. When the
 * device did not open, calls do nothing or report nothing playing.
 */
#include "engine/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace engine {

namespace {
constexpr int kChannels = 16;
}

SdlAudio::SdlAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log("SdlAudio: no audio: %s", SDL_GetError());
    return;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    log("SdlAudio: cannot open the audio device: %s", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_AllocateChannels(kChannels);
  open_ = true;
}

SdlAudio::~SdlAudio() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  for (auto& [path, c] : chunks_)
    if (c) Mix_FreeChunk(c);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SdlAudio::chunk(const std::string& path) {
  auto it = chunks_.find(path);
  if (it != chunks_.end()) return it->second;
  Mix_Chunk* c = Mix_LoadWAV(path.c_str());
  if (!c) log("SdlAudio: cannot decode '%s': %s", path.c_str(), Mix_GetError());
  // A failed decode is stored as null too, so a bad file is logged and tried once.
  chunks_[path] = c;
  return c;
}

void SdlAudio::preload(const std::string& fullPath) {
  if (open_) chunk(fullPath);
}

int SdlAudio::mixerVolume(float volume, float gain) {
  // The product is clamped, not the gain: volume 0.5 with gain 0.5 gives 32, with gain 4 the full
  // 128.
  float v = std::clamp(volume * gain, 0.0f, 1.0f);
  return static_cast<int>(std::lround(v * MIX_MAX_VOLUME));
}

bool SdlAudio::play(unsigned int id, const std::string& fullPath, bool loop, float /*pitch*/,
                    float pan, float gain) {
  if (!open_) return false;
  Mix_Chunk* c = chunk(fullPath);
  if (!c) return false;
  int channel = Mix_PlayChannel(-1, c, loop ? -1 : 0);
  if (channel < 0) return false;  // every channel busy: this effect is dropped
  // A NaN would pass through the clamp and reach lround, whose result is then unspecified.
  if (!std::isfinite(gain)) gain = 1;
  Mix_Volume(channel, mixerVolume(volume_, gain));
  float p = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
  // Panning only lowers the far side: pan 0.5 gives left 128, right 255.
  auto left = static_cast<Uint8>(std::lround(255 * (1 - std::max(p, 0.0f))));
  auto right = static_cast<Uint8>(std::lround(255 * (1 + std::min(p, 0.0f))));
  Mix_SetPanning(channel, left, right);
  channels_[channel] = Playing{id, gain};
  return true;
}

int SdlAudio::channelOf(unsigned int id) const {
  // Entries outlive their effects until the channel is reused, hence the check that it still
  // plays.
  for (const auto& [channel, p] : channels_)
    if (p.id == id && Mix_Playing(channel)) return channel;
  return -1;
}

void SdlAudio::stop(unsigned int id) {
  if (!open_) return;
  int channel = channelOf(id);
  if (channel >= 0) Mix_HaltChannel(channel);
}

void SdlAudio::stopAll() {
  if (open_) Mix_HaltChannel(-1);
}

void SdlAudio::setVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  if (!open_) return;
  for (const auto& [channel, p] : channels_)
    if (Mix_Playing(channel)) Mix_Volume(channel, mixerVolume(volume_, p.gain));
}

int SdlAudio::playingCount() const { return open_ ? Mix_Playing(-1) : 0; }

int SdlAudio::channelVolume(unsigned int id) const {
  int channel = open_ ? channelOf(id) : -1;
  // Volume -1 queries without changing it.
  return channel < 0 ? -1 : Mix_Volume(channel, -1);
}

}  // namespace engine
