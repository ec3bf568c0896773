/* render_to_wav: renders one pass of a module to a 16-bit stereo WAV file
 * through the library's C interface, faster than real time, played as the
 * classic trackers play modules (and as modplay renders them). */
#include <mireldan/player_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kRateHz = 44100, kFrames = 4096, kHeaderBytes = 44 };

static void PutLittle(unsigned char* at, uint32_t value, int bytes) {
  for (int n = 0; n < bytes; ++n) at[n] = (unsigned char)(value >> (8 * n));
}

/* The RIFF header of `frames` frames of 16-bit stereo at kRateHz. */
static void WavHeader(unsigned char header[kHeaderBytes], uint32_t frames) {
  const uint32_t data_bytes = frames * 4;
  memcpy(header, "RIFF", 4);
  PutLittle(header + 4, 36 + data_bytes, 4);
  memcpy(header + 8, "WAVEfmt ", 8);
  PutLittle(header + 16, 16, 4);
  PutLittle(header + 20, 1, 2); /* PCM */
  PutLittle(header + 22, 2, 2);
  PutLittle(header + 24, kRateHz, 4);
  PutLittle(header + 28, kRateHz * 4, 4);
  PutLittle(header + 32, 4, 2);
  PutLittle(header + 34, 16, 2);
  memcpy(header + 36, "data", 4);
  PutLittle(header + 40, data_bytes, 4);
}

int main(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "--help") == 0) {
    fputs("Usage: render_to_wav MODULE OUTPUT.wav\nRender one pass of MODULE to a WAV file.\n",
          argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  char error[128];
  /* The trackers' replay, 70 % stereo separation, no gain: modplay's own. */
  const mireldan_replay_options replay = {MIRELDAN_REPLAY_TRACKER, 70, 0.0};
  mireldan_player* player = mireldan_player_create_with_options(MIRELDAN_RENDER, kRateHz, &replay, error, sizeof error);
  if (!player) {
    fprintf(stderr, "render_to_wav: %s\n", error);
    return 1;
  }
  if (mireldan_player_load_file(player, argv[1]) != MIRELDAN_LOADED) {
    mireldan_player_load_message(player, error, sizeof error);
    fprintf(stderr, "render_to_wav: %s: %s\n", argv[1], error);
    mireldan_player_destroy(player);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    mireldan_player_destroy(player);
    return 1;
  }

  /* The header is written again with the sizes once the song has ended. */
  unsigned char header[kHeaderBytes];
  WavHeader(header, 0);
  int failed = fwrite(header, 1, sizeof header, out) != sizeof header;
  mireldan_player_set_loop_count(player, 1);
  mireldan_player_start(player);
  static int16_t stereo[2 * kFrames];
  uint32_t frames = 0;
  for (size_t got; !failed && (got = mireldan_player_render(player, stereo, kFrames)) > 0; frames += (uint32_t)got)
    failed = fwrite(stereo, 4, got, out) != got; /* the samples are little-endian on the PCs this runs on */
  WavHeader(header, frames);
  failed = failed || fseek(out, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, out) != sizeof header;
  failed = fclose(out) != 0 || failed;
  mireldan_player_destroy(player);
  if (failed) {
    fprintf(stderr, "render_to_wav: %s: could not be written\n", argv[2]);
    remove(argv[2]);
    return 1;
  }
  printf("%s: %u frames, %.1f s\n", argv[2], (unsigned)frames, (double)frames / kRateHz);
  return 0;
}
