#pragma once
// What the page supplies to the program: where frames and sound go, and the
// two waits, which hand the browser back its thread until the page resumes
// the program (the program's stack is kept meanwhile).
#include <cstdint>

extern "C" {
// width x height RGBA pixels, shown from `start` until `end` (picoseconds);
// the indices and the 256 colours (8-bit RGB) they stand for beside them.
void web_show_frame(const uint8_t* rgba, int width, int height, double start, double end, int effect_mode,
                    const uint8_t* indices, const uint8_t* colours);
// `count` frames of 16-bit stereo, left first, at 48 kHz.
void web_play_sound(const int16_t* frames, int count);
// Returns when the page is ready for the show to go past `until`.
void web_pace(double until);
// Returns when the page lets the show go on after the keyboard's poll `poll`.
void web_hold(uint32_t poll);
// The player's live view: the song as loaded (the 31 sample names one a
// line), then where it stands, each channel's volume level (0..63) among
// them (32, the song's channels first), and the pattern around the playing row, one row a line, as the sound
// reaches `at` seconds of the track.
void web_show_song(const char* title, int channels, int song_length, double total_seconds, const char* samples);
void web_show_view(int position, int pattern, int row, int speed, int tempo, double elapsed_seconds,
                   const uint16_t* levels, double at, const char* rows);
}
