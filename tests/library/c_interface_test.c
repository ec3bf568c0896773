/* The C interface, compiled as C: the rate refused with a reason, a module
 * checked and refused, one pass of kel-chip.mod rendered to its end.
 * Usage: c_interface_test KEL_CHIP_MOD */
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

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  /* If the create wrote no reason, this text would remain and the search for the rate range would
     fail. */
  char error[128] = "unchanged";
  CHECK(mireldan_player_create(MIRELDAN_RENDER, 7999, error, sizeof error) == NULL);
  CHECK(strstr(error, "8000 to 192000 Hz") != NULL);
  CHECK(mireldan_player_create(MIRELDAN_RENDER, -1, NULL, 0) == NULL);
  /* The rate is good here, so only the output value 2 can be refused. */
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
  /* The signature at 1080 to 1083 ends the buffer exactly, with no pattern data behind it. */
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
  /* Without a loop count a song that repeats would keep the render loop below running for ever. */
  mireldan_player_set_loop_count(player, 1);
  mireldan_player_start(player);
  static int16_t stereo[2 * 4096];
  /* Counts are in frames of two samples, hence the doubled buffer. */
  size_t frames = 0, got;
  while ((got = mireldan_player_render(player, stereo, 4096)) > 0) frames += got;
  mireldan_player_status(player, &status);
  CHECK(status.song_ended && status.loops_played == 1);
  /* Within a tick of the song's length. */
  CHECK(frames > (info.song_seconds - 0.02) * kRateHz && frames < (info.song_seconds + 0.02) * kRateHz);
  mireldan_player_stop(player);
  mireldan_player_destroy(player);
  mireldan_player_destroy(NULL);

  printf("%d passed, %d failed\n", checks - failures, failures);
  /* Reduced to 0 or 1, since an exit status keeps only eight bits and 256 failures would read as
     0. */
  return failures != 0;
}
