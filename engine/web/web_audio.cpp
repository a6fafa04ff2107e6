/*
 * Hands sound-effect calls on to the page's audio functions, keeping no state here and forcing
 * levels into range first.
 */
#include "engine/web/web_audio.h"

#include <algorithm>

#include "engine/web/web_api.h"

namespace engine {

void WebAudio::preload(const std::string& fullPath) { chw_audio_preload(fullPath.c_str()); }

bool WebAudio::play(unsigned int id, const std::string& fullPath, bool loop, float /*pitch*/,
                    float pan, float gain) {
  // A pan of -1.5 goes out as -1, but a gain of 1.5 stays 1.5: only its lower end is held.
  return chw_audio_play(id, fullPath.c_str(), loop ? 1 : 0, std::clamp(pan, -1.0f, 1.0f),
                        std::max(0.0f, gain)) != 0;
}

void WebAudio::stop(unsigned int id) { chw_audio_stop(id); }

void WebAudio::stopAll() { chw_audio_stop_all(); }

void WebAudio::setVolume(float volume) { chw_audio_volume(std::clamp(volume, 0.0f, 1.0f)); }

}  // namespace engine
