// The functions the C++ side of the browser backend calls; each hands over to the page side
// (CH, in cardhall_pre.js).
mergeInto(LibraryManager.library, {
  chw_frame_size: function(w, h) {
    HEAP32[w >> 2] = CH.canvas ? CH.canvas.width : 800;
    HEAP32[h >> 2] = CH.canvas ? CH.canvas.height : 480;
  },
  chw_draw: function(commands, count) {
    CH.draw(HEAPF32, commands >> 2, count);
  },
  chw_pictures_changed: function() {
    var changed = CH.changed;
    CH.changed = false;
    return changed ? 1 : 0;
  },
  chw_picture_load: function(handle, path) {
    CH.loadPicture(handle, UTF8ToString(path));
  },
  chw_picture_free: function(handle) {
    CH.freePicture(handle);
  },
  chw_text_begin: function(handle, w, h, family, size, k, outline, r, g, b, a) {
    CH.beginText(handle, w, h, UTF8ToString(family), size, k, outline, r, g, b, a);
  },
  chw_text_line: function(text, x, y) {
    CH.textLine(UTF8ToString(text), x, y);
  },
  chw_text_end: function() {
    CH.endText();
  },
  chw_font_known: function(family) {
    return (UTF8ToString(family) in CH.fonts) ? 1 : 0;
  },
  chw_font_metrics: function(family, size, ascent, height, skip) {
    var m = CH.metrics(UTF8ToString(family), size);
    HEAPF32[ascent >> 2] = m[0];
    HEAPF32[height >> 2] = m[1];
    HEAPF32[skip >> 2] = m[2];
  },
  chw_measure: function(family, size, text) {
    return CH.measure(UTF8ToString(family), size, UTF8ToString(text));
  },
  chw_audio_preload: function(path) {
    CH.sound(UTF8ToString(path));
  },
  chw_audio_play: function(id, path, loop, pan, gain) {
    return CH.play(id, UTF8ToString(path), !!loop, pan, gain) ? 1 : 0;
  },
  chw_audio_stop: function(id) {
    CH.stop(id);
  },
  chw_audio_stop_all: function() {
    CH.stopAll();
  },
  chw_audio_volume: function(v) {
    CH.volume = v;
  },
  // One queued input event: its kind (0: none left), two numbers and a text.
  chw_next_event: function(x, y, text, capacity) {
    var e = CH.events.shift();
    if (!e) return 0;
    HEAPF32[x >> 2] = e[1];
    HEAPF32[y >> 2] = e[2];
    stringToUTF8(e[3] || '', text, capacity);
    return e[0];
  },
  chw_input_show: function(x, y, w, h) {
    CH.showInput(x, y, w, h);
  },
  chw_input_hide: function() {
    CH.hideInput();
  },
  chw_mark: function(name) {
    CH.mark(UTF8ToString(name));
  },
  chw_paused: function() {
    return window.cardhallPaused ? 1 : 0;
  },
  chw_exit: function(code) {
    CH.exit(code);
  },
});
