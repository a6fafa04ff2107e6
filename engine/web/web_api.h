// The page side of the browser backend (cardhall_web.js), as the C++ side calls it.
#pragma once

extern "C" {
void chw_frame_size(int* width, int* height);
void chw_draw(const float* commands, int count);
int chw_pictures_changed();
void chw_picture_load(int handle, const char* path);
void chw_picture_free(int handle);
void chw_text_begin(int handle, int width, int height, const char* family, int size, float density,
                    int outline, int r, int g, int b, int a);
void chw_text_line(const char* text, float x, float y);
void chw_text_end();
int chw_font_known(const char* family);
// Results come back through the three pointers. FontService calls this only after chw_font_known
// has accepted the family.
void chw_font_metrics(const char* family, int size, float* ascent, float* height, float* skip);
double chw_measure(const char* family, int size, const char* text);
void chw_audio_preload(const char* path);
int chw_audio_play(unsigned int id, const char* path, int loop, float pan, float gain);
void chw_audio_stop(unsigned int id);
void chw_audio_stop_all();
void chw_audio_volume(float volume);
// Returns the kind of the next queued event, 0 when none is left. The point goes to x and y, and
// key names or typed text go to the buffer of capacity bytes.
int chw_next_event(float* x, float* y, char* text, int capacity);
// Takes canvas pixels, with y growing downwards from the top.
void chw_input_show(float x, float y, float width, float height);
void chw_input_hide();
void chw_mark(const char* name);
int chw_paused();
void chw_exit(int code);
}
