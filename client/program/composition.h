#pragma once
// The composition root: the one place that knows every screen module. Each scene a factory
// makes carries its screen's name, which is how the autopilot tells where it is.

#include <optional>

#include "client/app/screens.h"

namespace engine {
class Scene;
}

namespace client {

class AppDelegate;

void registerScreens(AppDelegate& app);

// The screen a scene was made for, when a registered factory made it.
std::optional<Screen> screenOf(const engine::Scene* scene);

}  // namespace client
