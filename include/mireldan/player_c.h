#ifndef MIRELDAN_PLAYER_C_H
#define MIRELDAN_PLAYER_C_H
/* mireldan's module player for C and other languages: the same player as
 * mireldan/player.h, behind an opaque handle.
 *
 *   char error[128];
 *   mireldan_replay_options replay = {MIRELDAN_REPLAY_TRACKER, 70, 0.0};
 *   mireldan_player* player =
 *       mireldan_player_create_with_options(MIRELDAN_RENDER, 44100, &replay, error, sizeof error);
 *   if (!player) { fprintf(stderr, "%s\n", error); return 1; }
 *   if (mireldan_player_load_file(player, "song.mod") != MIRELDAN_LOADED) ...
 *   mireldan_player_set_loop_count(player, 1);
 *   mireldan_player_start(player);
 *   while ((got = mireldan_player_render(player, frames, 1024)) > 0) ...
 *   mireldan_player_destroy(player);
 *
 * Threads: every call on a handle may come from any thread; the calls run
 * one at a time, each whole, and render holds the others off while it
 * renders. The exceptions: create may run anywhere at any time, and destroy
 * must be the last call on its handle, made when no other call on it is
 * running. Players rendering (MIRELDAN_RENDER) share nothing: calls on
 * different handles may run at the same time. Players on the audio device
 * share the device: make, start and destroy them from one thread.
 *
 * Errors: no call crashes on a NULL handle or a NULL pointer, nor lets a C++
 * exception out; each says so in its return value (below, call by call). A
 * call on a handle after its destroy is undefined. */
#include <mireldan/version.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MIRELDAN_C_API
#else
#define MIRELDAN_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mireldan_player mireldan_player;

enum mireldan_output {
  MIRELDAN_AUDIO_DEVICE = 0, /* real time on the default audio device */
  MIRELDAN_RENDER = 1,       /* mireldan_player_render pulls the sound */
};

/* The values of mireldan::LoadResult. */
enum mireldan_load_result {
  MIRELDAN_LOADED = 0,
  MIRELDAN_FILE_DID_NOT_OPEN = 1,
  MIRELDAN_FILE_TOO_SHORT = 2,
  MIRELDAN_NOT_ENOUGH_MEMORY = 3,
  MIRELDAN_NOT_A_MODULE = 4,
  MIRELDAN_UNKNOWN_LAYOUT = 5,
  MIRELDAN_SAMPLES_DID_NOT_FIT = 6,
  MIRELDAN_NO_PLAYER = 7,        /* also: the handle is NULL */
  MIRELDAN_INVALID_ARGUMENT = 8, /* the path is NULL, or the bytes with a size: nothing changes */
};

/* What the calls that neither make, load nor render return. */
enum mireldan_error {
  MIRELDAN_OK = 0,
  MIRELDAN_ERROR_NO_HANDLE = -1,     /* the handle is NULL */
  MIRELDAN_ERROR_NULL_ARGUMENT = -2, /* a pointer the call reads or fills is NULL */
  MIRELDAN_ERROR_FAILED = -3,        /* the library failed inside: out of memory */
  MIRELDAN_ERROR_NOT_A_NUMBER = -4,  /* a time that is no number (NaN) */
};

/* How modules are played (mireldan::ReplayOptions). mireldan_player_create
 * plays the seed replay, at 100 % and 0 dB, as it always has; a module from a
 * tracker plays as its tracker plays it with MIRELDAN_REPLAY_TRACKER (modplay's
 * default, with stereo_percent 70). */
enum mireldan_replay_mode {
  MIRELDAN_REPLAY_SEED = 0,    /* as the intro plays its own song */
  MIRELDAN_REPLAY_TRACKER = 1, /* as the classic trackers play modules */
};

#define MIRELDAN_MIN_RATE_HZ 8000
#define MIRELDAN_MAX_RATE_HZ 192000
#define MIRELDAN_FULL_MUSIC_VOLUME 64
#define MIRELDAN_EFFECT_SAMPLE_FULL 0xFFFF
/* The gain's bound either way: beyond it a 16-bit output is all silence or
 * all clipping. */
#define MIRELDAN_MAX_GAIN_DB 96.0
/* The most frames a render takes: more would not fit in memory in any of the
 * render formats. */
#define MIRELDAN_MAX_RENDER_FRAMES (SIZE_MAX / 8)

typedef struct mireldan_replay_options {
  int mode;           /* a mireldan_replay_mode */
  int stereo_percent; /* 0: both sides the same .. 100: the card's pans as they are */
  double gain_db;     /* -MIRELDAN_MAX_GAIN_DB .. MIRELDAN_MAX_GAIN_DB */
} mireldan_replay_options;

typedef struct mireldan_status {
  int module_loaded;
  int music_playing;
  int song_ended;
  int paused;
  uint16_t loops_played;
  uint16_t channel_count;
  uint16_t song_length;
  uint16_t position;
  uint16_t pattern;
  uint16_t row;
  uint16_t speed;
  uint16_t ticks_per_second;
  uint32_t timer_periods;
  uint16_t channel_levels[32]; /* each channel's volume 0..63, the first channel_count of them */
  uint16_t effect_sample_count;
  uint32_t effect_card_top;
  uint32_t module_card_top;
  uint16_t ticks_per_second_tenths; /* ticks_per_second in tenths: 126 BPM is 504 */
  double position_seconds;          /* into the song as its plan counts it */
  double song_seconds;              /* one pass, as the replay chosen plays it */
} mireldan_status;

typedef struct mireldan_module_info {
  int result;        /* a mireldan_load_result: what a load would say now */
  char message[128]; /* why not, in words; empty when it would load */
  char title[21];
  uint16_t channel_count;
  uint16_t song_length;
  double song_seconds;   /* one pass through the song */
  uint16_t sample_count; /* 31, or 15 for the older layout */
  char sample_names[31][23];
} mireldan_module_info;

typedef struct mireldan_effect_sample {
  const uint8_t* bytes;
  uint16_t length;
  uint16_t volume; /* 0..63 */
  uint16_t loop_start;
  uint16_t loop_length; /* 0: the whole sample */
  int unsigned_bytes;   /* 0x80 is silence instead of 0 */
} mireldan_effect_sample;

/* A player, or NULL with the reason in error (cut to error_size, which may be
 * 0) when rate_hz is outside MIRELDAN_MIN_RATE_HZ..MIRELDAN_MAX_RATE_HZ, the
 * output is neither of mireldan_output, or memory ran out. It plays the seed
 * replay. Any thread. */
MIRELDAN_C_API mireldan_player* mireldan_player_create(int output, int rate_hz, char* error, size_t error_size);
/* The same with the replay, stereo separation and gain of replay: NULL also
 * when replay is NULL or a field of it is outside its range. Any thread. */
MIRELDAN_C_API mireldan_player* mireldan_player_create_with_options(int output, int rate_hz,
                                                                    const mireldan_replay_options* replay, char* error,
                                                                    size_t error_size);
/* The last call on the handle; NULL does nothing. */
MIRELDAN_C_API void mireldan_player_destroy(mireldan_player* player);

/* Load a module (a file of at most 8 MiB): a mireldan_load_result. A refused
 * module leaves none loaded. MIRELDAN_NO_PLAYER for a NULL handle,
 * MIRELDAN_INVALID_ARGUMENT for a NULL path, or NULL bytes with a size (NULL
 * and 0 is an empty file), MIRELDAN_NOT_ENOUGH_MEMORY when memory ran out.
 * Any thread, one call at a time. */
MIRELDAN_C_API int mireldan_player_load_file(mireldan_player* player, const char* path);
MIRELDAN_C_API int mireldan_player_load_bytes(mireldan_player* player, const uint8_t* bytes, size_t size);
/* Why the last load was refused, in words, cut to size: a mireldan_error
 * (message may be NULL when size is 0). Any thread. */
MIRELDAN_C_API int mireldan_player_load_message(mireldan_player* player, char* message, size_t size);
/* What a load would say, the header and the length, without loading; the
 * music goes on. The result as the loads give it, and in info unless info
 * is NULL. Any thread. */
MIRELDAN_C_API int mireldan_player_check_file(mireldan_player* player, const char* path, mireldan_module_info* info);
MIRELDAN_C_API int mireldan_player_check_bytes(mireldan_player* player, const uint8_t* bytes, size_t size,
                                               mireldan_module_info* info);

/* The music: start from the first position (or again after the song's end),
 * stop and release the module, the passes before the song ends (0: never),
 * go on from a song position (seek_row: from a row of it; seek_seconds: from
 * the tick playing that far into the song's first pass, past its length the
 * song ends; before start, where it will start), pause and resume, and the
 * music's volume (0..MIRELDAN_FULL_MUSIC_VOLUME). Each returns a
 * mireldan_error. Any thread. */
MIRELDAN_C_API int mireldan_player_start(mireldan_player* player);
MIRELDAN_C_API int mireldan_player_stop(mireldan_player* player);
MIRELDAN_C_API int mireldan_player_set_loop_count(mireldan_player* player, uint16_t loops);
MIRELDAN_C_API int mireldan_player_seek(mireldan_player* player, uint16_t position);
MIRELDAN_C_API int mireldan_player_seek_row(mireldan_player* player, uint16_t position, uint16_t row);
MIRELDAN_C_API int mireldan_player_seek_seconds(mireldan_player* player, double seconds);
MIRELDAN_C_API int mireldan_player_pause(mireldan_player* player);
MIRELDAN_C_API int mireldan_player_resume(mireldan_player* player);
MIRELDAN_C_API int mireldan_player_set_music_volume(mireldan_player* player, uint16_t volume);

/* MIRELDAN_RENDER: the next frames, left and right interleaved (2 x frames
 * values). Returns frames while there is something to hear; at the song's
 * end the frames up to it (the rest silent) unless an effect sample still
 * sounds; 0, the buffer silent, when no music plays and no effect sample
 * sounds (nothing loaded, after stop, after the end). Any number of frames,
 * rendered in pieces; 0, the buffer untouched, for a NULL handle, a NULL
 * buffer or more than MIRELDAN_MAX_RENDER_FRAMES. Any thread; the other
 * calls wait for it. */
MIRELDAN_C_API size_t mireldan_player_render(mireldan_player* player, int16_t* stereo, size_t frames);
/* The same frames in the other formats, converted from those 16-bit stereo
 * ones, with the same return and errors: 32-bit float stereo, each value /
 * 32768 (-1 to just under 1); mono, the mean of left and right (16-bit
 * rounded toward zero, float exact), one value a frame. */
MIRELDAN_C_API size_t mireldan_player_render_float(mireldan_player* player, float* stereo, size_t frames);
MIRELDAN_C_API size_t mireldan_player_render_mono(mireldan_player* player, int16_t* mono, size_t frames);
MIRELDAN_C_API size_t mireldan_player_render_float_mono(mireldan_player* player, float* mono, size_t frames);
/* The render rate; 0 on the audio device, MIRELDAN_ERROR_NO_HANDLE for a NULL
 * handle. */
MIRELDAN_C_API int mireldan_player_rate_hz(mireldan_player* player);
/* A mireldan_error. */
MIRELDAN_C_API int mireldan_player_status(mireldan_player* player, mireldan_status* status);

/* Effect samples, registered before a module is loaded: the index, or
 * MIRELDAN_EFFECT_SAMPLE_FULL (also for a NULL handle or sample, or NULL
 * bytes with a length). The bytes are copied to card memory. Play and
 * unregister return a mireldan_error. Any thread. */
MIRELDAN_C_API uint16_t mireldan_player_register_effect(mireldan_player* player, const mireldan_effect_sample* sample);
MIRELDAN_C_API int mireldan_player_play_effect(mireldan_player* player, uint16_t index, uint16_t rate_hz, uint8_t pan,
                                               int loop);
MIRELDAN_C_API int mireldan_player_unregister_effect(mireldan_player* player);
/* The voices effect samples take turns on under the module loaded now: 12 up
 * to 20 channels, 32 less the channels past that, 0 at 32 (a play then does
 * nothing); MIRELDAN_ERROR_NO_HANDLE for a NULL handle. Any thread. */
MIRELDAN_C_API int mireldan_player_effect_voices(mireldan_player* player);

/* A mireldan_load_result in a few words ("not a module"); another value reads
 * "not a load result". Never NULL, never to be freed. Any thread. */
MIRELDAN_C_API const char* mireldan_load_result_string(int result);
/* The version of the library the program runs with, as
 * MIRELDAN_VERSION_NUMBER gives the header's own. Any thread. */
MIRELDAN_C_API uint32_t mireldan_version(void);

#ifdef __cplusplus
}
#endif

#endif
