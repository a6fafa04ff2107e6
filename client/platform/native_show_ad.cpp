#include "client/platform/activity_bridge.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/log.h"

namespace client {

void nativeShowAd(bool) {
  engine::log("nativeShowAd");
  // The advertising SDK calls from a thread of its own; listeners only ever run on the
  // main thread, so the post always goes through the director's hand-over queue.
  engine::Director::getInstance()->performFunctionInMainThread([] {
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(kShowAdEvent);
  });
}

}  // namespace client
