/* The C interface, compiled as C: the rate refused with a reason, a module
 * checked and refused, one pass of kel-chip.mod rendered to its end; a
 * pattern loop played by the replay the options name; the other render
 * formats; the load results in words; the version.
 * Usage: c_interface_test KEL_CHIP_MOD */
#include <math.h>
#include <mireldan/player_c.h>
#include <stdio.h>
#include <string.h>

/* main takes one render player through the C calls in order: refused creations, a check that loads
   nothing, refused loads from memory, then a load, a start and a render to the end. Later steps
   use what earlier ones left, such as the song length in `info` that the rendered frames are
   measured against. A failed CHECK is counted and the run goes on, so one run reports them all;
   the exit status is 2 for a wrong argument count. */
static int failures = 0, checks = 0;

/* The condition is evaluated once, so a call with side effects can stand inside it. */
#define CHECK(condition)                                              \
  do {                                                                \
    ++checks;                                                         \
    if (!(condition)) {                                               \
      ++failures;                                                     \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                 \
  } while (0)

enum { kRateHz = 44100 };

static void PutBig16(uint8_t* at, unsigned value) {
  at[0] = (uint8_t)(value >> 8);
  at[1] = (uint8_t)value;
}

/* A module of one pattern: a looped square wave from row 0, and on another
 * channel E60 at row 0 and E63 at row 15, so that the tracker replay plays
 * rows 0 to 15 four times (112 rows) where the seed replay, which ignores
 * E6x, plays the pattern once (64 rows). */
enum { kLoopModuleBytes = 1084 + 1024 + 2000 };
static void PatternLoopModule(uint8_t module[kLoopModuleBytes]) {
  memset(module, 0, kLoopModuleBytes);
  memcpy(module, "pattern loop", 12);
  uint8_t* sample = module + 20;
  PutBig16(sample + 22, 1000); /* words */
  sample[25] = 64;             /* volume */
  PutBig16(sample + 28, 1000); /* the loop: all of it */
  for (int n = 1; n < 31; ++n) PutBig16(module + 20 + 30 * n + 28, 1);
  module[950] = 1;   /* song length */
  module[951] = 127; /* restart */
  memcpy(module + 1080, "M.K.", 4);
  uint8_t* pattern = module + 1084;
  pattern[0] = 0x01; /* sample 1, period 428 */
  pattern[1] = 0xAC;
  pattern[2] = 0x10;
  pattern[4 + 2] = 0x0E; /* channel 2, row 0: E60 */
  pattern[4 + 3] = 0x60;
  pattern[(15 * 4 + 1) * 4 + 2] = 0x0E; /* channel 2, row 15: E63 */
  pattern[(15 * 4 + 1) * 4 + 3] = 0x63;
  for (int n = 0; n < 2000; ++n) module[1084 + 1024 + n] = n % 100 < 50 ? 100 : (uint8_t)-100;
}

/* One pass of `module` with `replay`, rendered to its end: its frames. The
 * status's song length is in `seconds`. */
static size_t PassFrames(const uint8_t* module, size_t size, const mireldan_replay_options* replay, double* seconds) {
  char error[128];
  mireldan_player* player = mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, replay, error, sizeof error);
  CHECK(player != NULL);
  if (!player) return 0;
  CHECK(mireldan_player_load_bytes(player, module, size) == MIRELDAN_LOADED);
  mireldan_status status;
  CHECK(mireldan_player_status(player, &status) == MIRELDAN_OK);
  *seconds = status.song_seconds;
  mireldan_player_set_loop_count(player, 1);
  mireldan_player_start(player);
  static int16_t stereo[2 * 4096];
  size_t frames = 0, got;
  while (frames < 60 * kRateHz && (got = mireldan_player_render(player, stereo, 4096)) > 0) frames += got;
  mireldan_player_destroy(player);
  return frames;
}

/* A 32CH module of one pattern, a looped sample's note in every channel at
 * row 0: each channel's level is in the status, and no voice is left for
 * effect samples. */
enum { kWideChannels = 32, kWideModuleBytes = 1084 + 256 * kWideChannels + 2000 };
static void PlaysThirtyTwoChannels(void) {
  static uint8_t module[kWideModuleBytes];
  memset(module, 0, sizeof module);
  PutBig16(module + 20 + 22, 1000); /* words */
  module[20 + 25] = 48;             /* volume */
  PutBig16(module + 20 + 28, 1000); /* the loop: all of it */
  for (int n = 1; n < 31; ++n) PutBig16(module + 20 + 30 * n + 28, 1);
  module[950] = 1;
  module[951] = 127;
  memcpy(module + 1080, "32CH", 4);
  for (int c = 0; c < kWideChannels; ++c) {
    uint8_t* note = module + 1084 + 4 * c;
    note[0] = 0x01; /* sample 1, period 428 */
    note[1] = 0xAC;
    note[2] = 0x10;
  }
  for (int n = 0; n < 2000; ++n) module[1084 + 256 * kWideChannels + n] = n % 100 < 50 ? 100 : (uint8_t)-100;
  const mireldan_replay_options tracker = {MIRELDAN_REPLAY_TRACKER, 100, 0.0};
  mireldan_player* player = mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, &tracker, NULL, 0);
  CHECK(player != NULL);
  if (!player) return;
  CHECK(mireldan_player_effect_voices(player) == 12);
  CHECK(mireldan_player_load_bytes(player, module, sizeof module) == MIRELDAN_LOADED);
  CHECK(mireldan_player_effect_voices(player) == 0);
  mireldan_player_start(player);
  static int16_t stereo[2 * 4096];
  CHECK(mireldan_player_render(player, stereo, 4096) == 4096);
  mireldan_status status;
  CHECK(mireldan_player_status(player, &status) == MIRELDAN_OK);
  CHECK(status.channel_count == kWideChannels);
  for (int c = 0; c < kWideChannels; ++c) CHECK(status.channel_levels[c] == 48);
  mireldan_player_destroy(player);
}

/* 6 ticks a row at 50 ticks a second (libopenmpt plays the tracker's pass in
 * 13.439 s), within two ticks: the render's first tick comes a tick after
 * its start. */
static void ReplaysFromOptions(void) {
  static uint8_t module[kLoopModuleBytes];
  PatternLoopModule(module);
  const double row_frames = 6.0 / 50 * kRateHz, slack_frames = 2 * kRateHz / 50.0;
  const mireldan_replay_options tracker = {MIRELDAN_REPLAY_TRACKER, 70, 0.0};
  const mireldan_replay_options seed = {MIRELDAN_REPLAY_SEED, 100, 0.0};
  double tracked_s = 0, seeded_s = 0;
  const size_t tracked = PassFrames(module, sizeof module, &tracker, &tracked_s);
  CHECK(tracked > 112 * row_frames - slack_frames && tracked < 112 * row_frames + slack_frames);
  CHECK(fabs(tracked_s * kRateHz - 112 * row_frames) < slack_frames);
  const size_t seeded = PassFrames(module, sizeof module, &seed, &seeded_s);
  CHECK(seeded > 64 * row_frames - slack_frames && seeded < 64 * row_frames + slack_frames);
  CHECK(fabs(seeded_s * kRateHz - 64 * row_frames) < slack_frames);
}

/* 5 s into the tracker's pass is its 42nd row played, 4.92 s in (0.12 s a
 * row): the third time through the loop's rows 0 to 15, row 9. A seek before
 * the start is where the music starts; 30 ms later (past the first tick)
 * the song is on that row. */
static void SeeksBySeconds(void) {
  static uint8_t module[kLoopModuleBytes];
  PatternLoopModule(module);
  const mireldan_replay_options tracker = {MIRELDAN_REPLAY_TRACKER, 70, 0.0};
  mireldan_player* player = mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, &tracker, NULL, 0);
  CHECK(mireldan_player_load_bytes(player, module, sizeof module) == MIRELDAN_LOADED);
  CHECK(mireldan_player_seek_seconds(player, 5.0) == MIRELDAN_OK);
  CHECK(mireldan_player_start(player) == MIRELDAN_OK);
  enum { kFrames = kRateHz * 3 / 100 };
  static int16_t stereo[2 * kFrames];
  CHECK(mireldan_player_render(player, stereo, kFrames) == kFrames);
  mireldan_status status;
  CHECK(mireldan_player_status(player, &status) == MIRELDAN_OK);
  CHECK(status.position == 0 && status.row == 9);
  CHECK(status.position_seconds > 4.92 && status.position_seconds < 4.92 + 0.12);
  mireldan_player_destroy(player);
}

/* Two players of the same settings and module, one rendering 16-bit stereo
 * and the other `format`: the same frames, converted. */
enum Format { kFloat, kMono, kFloatMono };
static void RendersInFormat(const char* module, enum Format format) {
  enum { kFrames = 10000 }; /* more than a piece, and not a whole number of them */
  static int16_t stereo[2 * kFrames], mono[kFrames];
  static float floats[2 * kFrames];
  mireldan_player* players[2];
  for (int n = 0; n < 2; ++n) {
    players[n] = mireldan_player_create(MIRELDAN_RENDER, kRateHz, NULL, 0);
    CHECK(mireldan_player_load_file(players[n], module) == MIRELDAN_LOADED);
    mireldan_player_start(players[n]);
  }
  CHECK(mireldan_player_render(players[0], stereo, kFrames) == kFrames);
  size_t got = 0;
  switch (format) {
    case kFloat:
      got = mireldan_player_render_float(players[1], floats, kFrames);
      break;
    case kMono:
      got = mireldan_player_render_mono(players[1], mono, kFrames);
      break;
    case kFloatMono:
      got = mireldan_player_render_float_mono(players[1], floats, kFrames);
      break;
  }
  CHECK(got == kFrames);
  int same = 1, heard = 0;
  for (size_t i = 0; i < kFrames; ++i) {
    const int left = stereo[2 * i], right = stereo[2 * i + 1];
    heard = heard || left != 0;
    switch (format) {
      case kFloat:
        same = same && floats[2 * i] == left / 32768.0f && floats[2 * i + 1] == right / 32768.0f;
        break;
      case kMono:
        same = same && mono[i] == (left + right) / 2;
        break;
      case kFloatMono:
        same = same && floats[i] == (left + right) / 65536.0f;
        break;
    }
  }
  CHECK(heard && same);
  for (int n = 0; n < 2; ++n) mireldan_player_destroy(players[n]);
}

static void NamesTheLoadResults(void) {
  const char* names[MIRELDAN_INVALID_ARGUMENT + 1];
  for (int n = 0; n <= MIRELDAN_INVALID_ARGUMENT; ++n) {
    names[n] = mireldan_load_result_string(n);
    CHECK(names[n] != NULL && names[n][0] != 0);
    for (int other = 0; other < n; ++other) CHECK(strcmp(names[n], names[other]) != 0);
  }
  CHECK(strstr(mireldan_load_result_string(MIRELDAN_NOT_A_MODULE), "not a module") != NULL);
  const int outside[] = {-1, MIRELDAN_INVALID_ARGUMENT + 1, 65536, 1 << 30};
  for (size_t n = 0; n < sizeof outside / sizeof outside[0]; ++n)
    CHECK(strcmp(mireldan_load_result_string(outside[n]), "not a load result") == 0);
}

/* The header's, the library's and the project's version are one. */
static void SaysItsVersion(void) {
  char version[32];
  snprintf(version, sizeof version, "%d.%d.%d", MIRELDAN_VERSION_MAJOR, MIRELDAN_VERSION_MINOR, MIRELDAN_VERSION_PATCH);
  CHECK(strcmp(version, MIRELDAN_PROJECT_VERSION) == 0);
  CHECK(mireldan_version() ==
        ((uint32_t)MIRELDAN_VERSION_MAJOR << 16 | MIRELDAN_VERSION_MINOR << 8 | MIRELDAN_VERSION_PATCH));
  CHECK(mireldan_version() == MIRELDAN_VERSION_NUMBER);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char error[128] = "unchanged";
  CHECK(mireldan_player_create(MIRELDAN_RENDER, 7999, error, sizeof error) == NULL);
  CHECK(strstr(error, "8000 to 192000 Hz") != NULL);
  CHECK(mireldan_player_create(MIRELDAN_RENDER, -1, NULL, 0) == NULL);
  CHECK(mireldan_player_create(2, kRateHz, error, sizeof error) == NULL);

  mireldan_player* player = mireldan_player_create(MIRELDAN_RENDER, kRateHz, error, sizeof error);
  CHECK(player != NULL);
  if (!player) return 1;
  CHECK(mireldan_player_rate_hz(player) == kRateHz);

  mireldan_module_info info;
  CHECK(mireldan_player_check_file(player, argv[1], &info) == MIRELDAN_LOADED);
  CHECK(info.result == MIRELDAN_LOADED && info.message[0] == 0);
  CHECK(strcmp(info.title, "kel-chip") == 0);
  CHECK(info.channel_count == 4);
  CHECK(info.sample_count == 31);
  /* 75 s, the length the composer set. */
  CHECK(info.song_seconds > 74.9 && info.song_seconds < 75.1);

  static const uint8_t text[700] = "not a module";
  uint8_t flt8[1084] = {0};
  memcpy(flt8 + 1080, "FLT8", 4);
  mireldan_status status;
  CHECK(mireldan_player_load_bytes(player, text, 100) == MIRELDAN_FILE_TOO_SHORT);
  CHECK(mireldan_player_load_bytes(player, flt8, sizeof flt8) == MIRELDAN_UNKNOWN_LAYOUT);
  mireldan_player_load_message(player, error, sizeof error);
  CHECK(strstr(error, "'FLT8'") != NULL);
  mireldan_player_status(player, &status);
  CHECK(!status.module_loaded);

  CHECK(mireldan_player_load_file(player, argv[1]) == MIRELDAN_LOADED);
  mireldan_player_set_loop_count(player, 1);
  mireldan_player_start(player);
  static int16_t stereo[2 * 4096];
  size_t frames = 0, got;
  while ((got = mireldan_player_render(player, stereo, 4096)) > 0) frames += got;
  mireldan_player_status(player, &status);
  CHECK(status.song_ended && status.loops_played == 1);
  /* Within a tick of the song's length. */
  CHECK(frames > (info.song_seconds - 0.02) * kRateHz && frames < (info.song_seconds + 0.02) * kRateHz);
  mireldan_player_stop(player);
  mireldan_player_destroy(player);
  mireldan_player_destroy(NULL);

  ReplaysFromOptions();
  SeeksBySeconds();
  RendersInFormat(argv[1], kFloat);
  RendersInFormat(argv[1], kMono);
  RendersInFormat(argv[1], kFloatMono);
  NamesTheLoadResults();
  SaysItsVersion();
  PlaysThirtyTwoChannels();

  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures != 0;
}
