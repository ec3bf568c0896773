/* The C interface misused: every call given a NULL handle, and every call
 * that takes a pointer given NULL, answers with its error value; a render of
 * more frames than any buffer holds writes nothing; replay options out of
 * range make no player. None of it may crash or, under AddressSanitizer,
 * touch memory it does not own.
 * Usage: c_misuse_test KEL_CHIP_MOD */
#include <math.h>
#include <mireldan/player_c.h>
#include <stdio.h>
#include <string.h>

/* Drives the C calls through a table of small wrappers, each giving one call a fixed set of bad or
   edge arguments behind a common signature. main runs the whole table twice, first with no handle
   and then on one rendering player, and compares each answer with the value the table holds for
   that pass. That one player lives through the second pass and the frame count checks, so main
   loads the module again when it is gone and restarts the song before each row. The option checks
   make and destroy players of their own. Every failed check adds to one counter, which decides the
   exit status. */
static int failures = 0;

/* A failed check is counted and printed, and the run goes on. The do-while makes it a single
   statement, so it can stand under an if without braces, as the load check in main does. The label
   is evaluated only on failure and may be text made at run time, such as an error buffer. */
#define CHECK(condition, what)                                                  \
  do {                                                                          \
    if (!(condition)) {                                                         \
      ++failures;                                                               \
      fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, what, #condition); \
    }                                                                           \
  } while (0)

enum { kRateHz = 44100 };

/* Each call with NULL for every pointer it takes. */
static long LoadFile(mireldan_player* p) { return mireldan_player_load_file(p, NULL); }
/* 1084 bytes reach just past a layout tag at 1080, so the length gives no cause for refusal and
   the NULL pointer alone has to be the reason. */
static long LoadBytes(mireldan_player* p) { return mireldan_player_load_bytes(p, NULL, 1084); }
/* With a length of 0 the pointer does not matter: the answer expected is that of a file too short,
   not that of an invalid argument. */
static long LoadNoBytes(mireldan_player* p) { return mireldan_player_load_bytes(p, NULL, 0); }
static long LoadMessage(mireldan_player* p) { return mireldan_player_load_message(p, NULL, 16); }
/* Zero bytes of room make a NULL buffer acceptable, so a player answers OK here where the 16-byte
   request is an error. */
static long LoadMessageNoRoom(mireldan_player* p) { return mireldan_player_load_message(p, NULL, 0); }
static long CheckFile(mireldan_player* p) { return mireldan_player_check_file(p, NULL, NULL); }
static long CheckBytes(mireldan_player* p) { return mireldan_player_check_bytes(p, NULL, 1084, NULL); }
static long Start(mireldan_player* p) { return mireldan_player_start(p); }
static long Stop(mireldan_player* p) { return mireldan_player_stop(p); }
static long LoopCount(mireldan_player* p) { return mireldan_player_set_loop_count(p, 1); }
static long Seek(mireldan_player* p) { return mireldan_player_seek(p, 0); }
static long SeekRow(mireldan_player* p) { return mireldan_player_seek_row(p, 0, 16); }
static long SeekSeconds(mireldan_player* p) { return mireldan_player_seek_seconds(p, 1.5); }
/* NaN compares false with every number, so limits tested by comparison can let it through; it has
   an error value of its own, while -1e300 is accepted. */
static long SeekNoNumber(mireldan_player* p) { return mireldan_player_seek_seconds(p, NAN); }
static long Pause(mireldan_player* p) { return mireldan_player_pause(p); }
static long Resume(mireldan_player* p) { return mireldan_player_resume(p); }
static long MusicVolume(mireldan_player* p) { return mireldan_player_set_music_volume(p, 32); }
/* The render calls return a frame count, cast to fit the table's common type. They have no error
   code: a refusal is 0 frames. */
static long Render(mireldan_player* p) { return (long)mireldan_player_render(p, NULL, 64); }
static long RenderFloat(mireldan_player* p) { return (long)mireldan_player_render_float(p, NULL, 64); }
static long RenderMono(mireldan_player* p) { return (long)mireldan_player_render_mono(p, NULL, 64); }
static long RenderFloatMono(mireldan_player* p) { return (long)mireldan_player_render_float_mono(p, NULL, 64); }
static long RateHz(mireldan_player* p) { return mireldan_player_rate_hz(p); }
static long Status(mireldan_player* p) { return mireldan_player_status(p, NULL); }
static long RegisterEffect(mireldan_player* p) { return mireldan_player_register_effect(p, NULL); }
static long RegisterNoBytes(mireldan_player* p) {
  /* The struct is valid and only the pointer inside it is NULL, so testing the argument alone
     would not be enough. */
  const mireldan_effect_sample sample = {NULL, 100, 63, 0, 0, 0};
  return mireldan_player_register_effect(p, &sample);
}
/* Both register calls in the table are refused, so index 0 names no registered sample here either,
   and OK is still the expected answer. */
static long PlayEffect(mireldan_player* p) { return mireldan_player_play_effect(p, 0, 22050, 7, 0); }
/* Values past their ranges: an index never registered, rate 0, pan 255. */
static long PlayNoEffect(mireldan_player* p) { return mireldan_player_play_effect(p, 0xFFFF, 0, 255, 7); }
static long MusicVolumeTooLoud(mireldan_player* p) { return mireldan_player_set_music_volume(p, 0xFFFF); }
/* A target past the end is expected to give OK, not an error. */
static long SeekPastTheSong(mireldan_player* p) { return mireldan_player_seek_row(p, 0xFFFF, 0xFFFF); }
static long SeekBeforeTheSong(mireldan_player* p) { return mireldan_player_seek_seconds(p, -1e300); }
static long UnregisterEffect(mireldan_player* p) { return mireldan_player_unregister_effect(p); }
static long EffectVoices(mireldan_player* p) { return mireldan_player_effect_voices(p); }

/* One row of the table. The results are long so that load results, error values, frame counts and
   a rate can share a column. */
typedef struct Misuse {
  const char* call;
  long (*run)(mireldan_player*);
  long with_no_handle;
  long with_a_player; /* a rendering player, kel-chip.mod loaded and playing */
} Misuse;

/* In the first pass the missing handle outranks a bad argument: status(NULL) gives the no-handle
   error there and the null-argument error once there is a player. The no-handle answer depends on
   the kind of call: loads and checks give a load result, renders give 0, and registering gives the
   same value as a full store. */
static const Misuse kMisuses[] = {
    {"load_file(NULL path)", LoadFile, MIRELDAN_NO_PLAYER, MIRELDAN_INVALID_ARGUMENT},
    {"load_bytes(NULL, 1084)", LoadBytes, MIRELDAN_NO_PLAYER, MIRELDAN_INVALID_ARGUMENT},
    {"load_bytes(NULL, 0)", LoadNoBytes, MIRELDAN_NO_PLAYER, MIRELDAN_FILE_TOO_SHORT},
    {"load_message(NULL, 16)", LoadMessage, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_ERROR_NULL_ARGUMENT},
    {"load_message(NULL, 0)", LoadMessageNoRoom, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"check_file(NULL path)", CheckFile, MIRELDAN_NO_PLAYER, MIRELDAN_INVALID_ARGUMENT},
    {"check_bytes(NULL, 1084)", CheckBytes, MIRELDAN_NO_PLAYER, MIRELDAN_INVALID_ARGUMENT},
    {"render(NULL, 64)", Render, 0, 0},
    {"render_float(NULL, 64)", RenderFloat, 0, 0},
    {"render_mono(NULL, 64)", RenderMono, 0, 0},
    {"render_float_mono(NULL, 64)", RenderFloatMono, 0, 0},
    {"rate_hz", RateHz, MIRELDAN_ERROR_NO_HANDLE, kRateHz},
    {"status(NULL)", Status, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_ERROR_NULL_ARGUMENT},
    {"register_effect(NULL)", RegisterEffect, MIRELDAN_EFFECT_SAMPLE_FULL, MIRELDAN_EFFECT_SAMPLE_FULL},
    {"register_effect(NULL bytes)", RegisterNoBytes, MIRELDAN_EFFECT_SAMPLE_FULL, MIRELDAN_EFFECT_SAMPLE_FULL},
    {"play_effect", PlayEffect, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"unregister_effect", UnregisterEffect, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"effect_voices", EffectVoices, MIRELDAN_ERROR_NO_HANDLE, 12}, /* 4 channels leave the twelve */
    {"play_effect(past every range)", PlayNoEffect, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"set_music_volume(65535)", MusicVolumeTooLoud, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"seek_row(65535, 65535)", SeekPastTheSong, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"seek_seconds(-1e300)", SeekBeforeTheSong, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"set_loop_count", LoopCount, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"seek", Seek, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"seek_row", SeekRow, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"seek_seconds", SeekSeconds, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"seek_seconds(NaN)", SeekNoNumber, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_ERROR_NOT_A_NUMBER},
    {"pause", Pause, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"resume", Resume, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"set_music_volume", MusicVolume, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"start", Start, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
    {"stop", Stop, MIRELDAN_ERROR_NO_HANDLE, MIRELDAN_OK},
};

/* Replay options that make no player, each with a word its reason holds. */
typedef struct Refusal {
  mireldan_replay_options replay;
  /* Searched for as a part of the error text, and also the label of a failed check. */
  const char* reason;
} Refusal;

static void RefusesOptions(void) {
  /* Each row breaks one field and keeps the others in range, so the reason has to name that field.
     Stereo is tried one step outside 0 to 100 on both sides. */
  const Refusal refusals[] = {
      {{2, 100, 0.0}, "replay mode"},
      {{-1, 100, 0.0}, "replay mode"},
      {{MIRELDAN_REPLAY_TRACKER, -1, 0.0}, "stereo"},
      {{MIRELDAN_REPLAY_TRACKER, 101, 0.0}, "stereo"},
      {{MIRELDAN_REPLAY_SEED, 100, 96.5}, "gain"},
      {{MIRELDAN_REPLAY_SEED, 100, -97.0}, "gain"},
      {{MIRELDAN_REPLAY_SEED, 100, NAN}, "gain"},
      {{MIRELDAN_REPLAY_SEED, 100, INFINITY}, "gain"},
  };
  for (size_t n = 0; n < sizeof refusals / sizeof refusals[0]; ++n) {
    /* Emptied for each row, because neighbouring rows expect the same word and a reason left from
       the row before would pass. */
    char error[128] = "";
    mireldan_player* made =
        mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, &refusals[n].replay, error, sizeof error);
    CHECK(made == NULL, refusals[n].reason);
    CHECK(strstr(error, refusals[n].reason) != NULL, error);
    /* NULL when the options were refused, which destroy accepts; a player made against expectation
       is released here. */
    mireldan_player_destroy(made);
  }
  char error[128] = "";
  /* NULL options are refused with a reason; they do not stand for defaults. */
  CHECK(mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, NULL, error, sizeof error) == NULL, "no options");
  CHECK(error[0] != 0, "no options");
  /* No room for the reason, or none at all: still no player, and no write. */
  const mireldan_replay_options bad = {2, 100, 0.0};
  /* The size claims 128 bytes although the pointer is NULL, so the size alone must not lead to a
     write. */
  CHECK(mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, &bad, NULL, 128) == NULL, "NULL error");
  CHECK(mireldan_player_create(MIRELDAN_RENDER, 1, NULL, 128) == NULL, "NULL error");
  /* The bounds themselves make a player. */
  const mireldan_replay_options edges[] = {{MIRELDAN_REPLAY_TRACKER, 0, -MIRELDAN_MAX_GAIN_DB},
                                           {MIRELDAN_REPLAY_SEED, 100, MIRELDAN_MAX_GAIN_DB}};
  for (size_t n = 0; n < 2; ++n) {
    mireldan_player* made =
        mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, &edges[n], error, sizeof error);
    CHECK(made != NULL, error);
    mireldan_player_destroy(made);
  }
}

/* More frames than memory could hold: nothing written, 0 returned, in every
 * format, while a song plays that would fill the buffer. */
static void RefusesFrameCounts(mireldan_player* player) {
  /* The largest size_t, the first count past the limit, and half the range plus one. With a 64-bit
     size_t the last is 2^63, which doubled for stereo wraps to 0 and would look like an empty
     request. */
  static const size_t counts[] = {(size_t)-1, MIRELDAN_MAX_RENDER_FRAMES + 1, SIZE_MAX / 2 + 1};
  enum { kValues = 64 };
  int16_t words[kValues];
  float floats[kValues];
  for (size_t n = 0; n < sizeof counts / sizeof counts[0]; ++n) {
    /* Refilled for every count, so a write is reported in the round that made it. Two bytes of
       0x5A read as 0x5A5A in either byte order. */
    memset(words, 0x5A, sizeof words);
    memset(floats, 0x5A, sizeof floats);
    CHECK(mireldan_player_render(player, words, counts[n]) == 0, "render");
    CHECK(mireldan_player_render_mono(player, words, counts[n]) == 0, "render_mono");
    CHECK(mireldan_player_render_float(player, floats, counts[n]) == 0, "render_float");
    CHECK(mireldan_player_render_float_mono(player, floats, counts[n]) == 0, "render_float_mono");
    int untouched = 1;
    for (int i = 0; i < kValues; ++i) untouched = untouched && words[i] == 0x5A5A;
    CHECK(untouched, "16-bit buffer written");
    /* The floats are compared as bytes, so a change of any bit counts. */
    unsigned char expected[sizeof floats];
    memset(expected, 0x5A, sizeof expected);
    CHECK(memcmp(floats, expected, sizeof floats) == 0, "float buffer written");
  }
  /* 32 stereo frames are 64 values, exactly the buffer. A full count shows that the refusals left
     the song playing. */
  CHECK(mireldan_player_render(player, words, kValues / 2) == kValues / 2, "a render after the refusals");
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char error[128];
  mireldan_player* player = mireldan_player_create(MIRELDAN_RENDER, kRateHz, error, sizeof error);
  if (!player) {
    fprintf(stderr, "%s\n", error);
    return 1;
  }
  const size_t misuses = sizeof kMisuses / sizeof kMisuses[0];
  for (size_t n = 0; n < misuses; ++n) {
    const long got = kMisuses[n].run(NULL);
    /* CHECK prints only the text of the condition, so the value received is printed here. */
    if (got != kMisuses[n].with_no_handle) fprintf(stderr, "  got %ld\n", got);
    CHECK(got == kMisuses[n].with_no_handle, kMisuses[n].call);
  }
  /* The same calls with a player whose song is playing. */
  for (size_t n = 0; n < misuses; ++n) {
    mireldan_status status;
    /* The status is read only if the call succeeded, as the struct is not set before. The first
       round loads the module, later ones only when a row has left none loaded. */
    if (mireldan_player_status(player, &status) != MIRELDAN_OK || !status.module_loaded)
      CHECK(mireldan_player_load_file(player, argv[1]) == MIRELDAN_LOADED, "load");
    mireldan_player_start(player);
    const long got = kMisuses[n].run(player);
    if (got != kMisuses[n].with_a_player) fprintf(stderr, "  got %ld\n", got);
    CHECK(got == kMisuses[n].with_a_player, kMisuses[n].call);
  }

  /* A check refused for its arguments says so in info too. */
  mireldan_module_info info;
  /* The fill is not zero, so an empty title can only come from the call. */
  memset(&info, 0x5A, sizeof info);
  CHECK(mireldan_player_check_file(NULL, argv[1], &info) == MIRELDAN_NO_PLAYER, "check_file(NULL handle)");
  CHECK(info.result == MIRELDAN_NO_PLAYER && info.message[0] != 0 && info.title[0] == 0, "check_file's info");
  /* The info still holds the no-player result from the check above, so the new result has to be
     written by this call. The NULL pointer is reported here, not the short length of 10. */
  CHECK(mireldan_player_check_bytes(player, NULL, 10, &info) == MIRELDAN_INVALID_ARGUMENT, "check_bytes(NULL)");
  CHECK(info.result == MIRELDAN_INVALID_ARGUMENT && info.message[0] != 0, "check_bytes's info");

  /* The table ends with stop, so the song is loaded and started afresh: the frame counts must be
     refused while there is music to render. */
  CHECK(mireldan_player_load_file(player, argv[1]) == MIRELDAN_LOADED, "load");
  mireldan_player_start(player);
  RefusesFrameCounts(player);
  RefusesOptions();
  mireldan_player_destroy(player);
  mireldan_player_destroy(NULL);

  printf("%s\n", failures ? "FAILED" : "passed");
  /* Reduced to 0 or 1, since an exit status may keep only the low 8 bits and 256 failures would
     then read as success. */
  return failures != 0;
}
