/*
 * Tracks the most recently constructed application; destroying an older one leaves the pointer
 * alone, since only the current one clears it.
 */
#include "engine/application.h"

#include "engine/log.h"

namespace engine {

namespace {
Application* g_application = nullptr;
}

Application::Application() {
  if (g_application) log("Application: a second application replaces the first");
  g_application = this;
}

Application::~Application() {
  if (g_application == this) g_application = nullptr;
}

Application* Application::getInstance() { return g_application; }

}  // namespace engine
