#pragma once
// Tags and drawing orders every screen shares.

namespace client {

namespace screen {

inline constexpr int kIntroSceneTag = 0;   ///< the first scene
inline constexpr int kMainLayerTag = 1;    ///< each scene's main layer
inline constexpr int kLoadingTag = 32766;  ///< a loading overlay inside the main layer
inline constexpr int kDialogTag = 32767;   ///< a dialog the connection opens over the scene
inline constexpr int kDialogZ = 32767;     ///< its drawing order, and a screen's confirmations
inline constexpr int kMessageZ = 32766;    ///< a message dialog a screen opens itself
// The window-sized item under a dialog's buttons that swallows every other touch.
inline constexpr int kTouchBlockerTag = 32765;

// Design resolution: 800 x 480, or 852 x 480 on screens at least this wide, where every
// layout shifts right by kWideXOffset.
inline constexpr float kDesignWidth = 800;
inline constexpr float kWideDesignWidth = 852;
inline constexpr float kDesignHeight = 480;
inline constexpr float kWideAspect = 1.775f;
inline constexpr int kWideXOffset = 26;

}  // namespace screen

}  // namespace client
