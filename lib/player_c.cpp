// The C interface: each call handed to the same ModulePlayer.
#include "mireldan/player_c.h"

#include <algorithm>
#include <new>
#include <string>

#include "mireldan/player.h"

// Holds the player by value, so one allocation and one delete cover both.
struct mireldan_player {
  mireldan::ModulePlayer player;
};

namespace {

// text into a C buffer of `size` bytes, cut to fit and always terminated.
void CopyText(const std::string& text, char* into, size_t size) {
  // A missing buffer is simply skipped, so callers pass on whatever the host gave them. A buffer
  // of 128 bytes takes 127 characters and the terminator.
  if (!into || size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  text.copy(into, length);
  into[length] = 0;
}

// The cast relies on mireldan_load_result having the same numbers as LoadResult; a value added to
// one must be added to the other.
int Result(mireldan::LoadResult result) { return static_cast<int>(result); }

// A null `info` is allowed and still gives the result. Otherwise the struct is zeroed first, so a
// refused module leaves empty names and zero counts rather than old contents.
int FillInfo(const mireldan::ModuleInfo& from, mireldan_module_info* info) {
  if (!info) return Result(from.result);
  *info = {};
  info->result = Result(from.result);
  CopyText(from.message, info->message, sizeof info->message);
  CopyText(from.title, info->title, sizeof info->title);
  info->channel_count = from.channel_count;
  info->song_length = from.song_length;
  info->song_seconds = from.song_seconds;
  info->sample_count = static_cast<uint16_t>(from.sample_names.size());
  // The C struct has room for 31 names of 22 characters each, so the list must not be longer than
  // that.
  for (size_t n = 0; n < from.sample_names.size(); ++n)
    CopyText(from.sample_names[n], info->sample_names[n], sizeof info->sample_names[n]);
  return info->result;
}

}  // namespace

extern "C" {

mireldan_player* mireldan_player_create(int output, int rate_hz, char* error, size_t error_size) {
  // Emptied first, so the buffer holds a valid string after success too.
  CopyText("", error, error_size);
  if (output != MIRELDAN_AUDIO_DEVICE && output != MIRELDAN_RENDER) {
    CopyText("the output must be MIRELDAN_AUDIO_DEVICE or MIRELDAN_RENDER", error, error_size);
    return nullptr;
  }
  auto* made = new (std::nothrow)
      mireldan_player{mireldan::ModulePlayer(output == MIRELDAN_RENDER ? mireldan::ModulePlayer::Output::kRender
                                                                       : mireldan::ModulePlayer::Output::kAudioDevice,
                                             rate_hz)};
  if (!made) {
    CopyText("not enough memory", error, error_size);
    return nullptr;
  }
  // A player that is not ok is never handed out, so the calls below always work on one with a
  // machine behind it. The reason comes from the player itself and has to be copied before the
  // delete.
  if (made->player.ok()) return made;
  CopyText(made->player.Error(), error, error_size);
  delete made;
  return nullptr;
}

// Deleting the handle also stops the music, through the destructor of the player's machine.
void mireldan_player_destroy(mireldan_player* player) { delete player; }

int mireldan_player_load_file(mireldan_player* player, const char* path) {
  // The path must not be null, as std::string is built from it. Like the calls below, this uses
  // the handle without testing it for null.
  return Result(player->player.LoadModule(std::string(path)));
}

int mireldan_player_load_bytes(mireldan_player* player, const uint8_t* bytes, size_t size) {
  // The player makes its own copy of the bytes, so the host may release them on return.
  return Result(player->player.LoadModule(bytes, size));
}

void mireldan_player_load_message(mireldan_player* player, char* message, size_t size) {
  // LoadMessage returns a copy taken under the player's lock, so a load on another thread cannot
  // change the text while it is being cut. After a successful load the text is empty.
  CopyText(player->player.LoadMessage(), message, size);
}

int mireldan_player_check_file(mireldan_player* player, const char* path, mireldan_module_info* info) {
  // With a null `info` this is a plain yes-or-no check through the returned result.
  return FillInfo(player->player.CheckModule(std::string(path)), info);
}

int mireldan_player_check_bytes(mireldan_player* player, const uint8_t* bytes, size_t size,
                                mireldan_module_info* info) {
  return FillInfo(player->player.CheckModule(bytes, size), info);
}

void mireldan_player_start(mireldan_player* player) { player->player.StartMusic(); }
void mireldan_player_stop(mireldan_player* player) { player->player.StopMusic(); }
// Takes effect at the next start, not in the middle of a song.
void mireldan_player_set_loop_count(mireldan_player* player, uint16_t loops) { player->player.SetLoopCount(loops); }
void mireldan_player_seek(mireldan_player* player, uint16_t position) { player->player.SeekPosition(position); }
void mireldan_player_pause(mireldan_player* player) { player->player.Pause(); }
void mireldan_player_resume(mireldan_player* player) { player->player.Resume(); }
void mireldan_player_set_music_volume(mireldan_player* player, uint16_t volume) {
  player->player.SetMusicVolume(volume);
}

size_t mireldan_player_render(mireldan_player* player, int16_t* stereo, size_t frames) {
  // The buffer must hold 2 x frames values even when 0 comes back, because the part after the
  // song's end is filled with silence.
  return player->player.Render(stereo, frames);
}

// 0 when the player is on the audio device.
int mireldan_player_rate_hz(mireldan_player* player) { return player->player.RateHz(); }

void mireldan_player_status(mireldan_player* player, mireldan_status* status) {
  // One call takes the whole snapshot under the player's lock, so the fields belong together; the
  // copying below needs no lock.
  const mireldan::PlayerStatus from = player->player.Status();
  *status = {};
  status->module_loaded = from.module_loaded;
  status->music_playing = from.music_playing;
  status->song_ended = from.song_ended;
  status->paused = from.paused;
  status->loops_played = from.loops_played;
  status->channel_count = from.channel_count;
  status->song_length = from.song_length;
  status->position = from.position;
  status->pattern = from.pattern;
  status->row = from.row;
  status->speed = from.speed;
  status->ticks_per_second = from.ticks_per_second;
  status->timer_periods = from.timer_periods;
  // The C array has 8 entries, and the player's list must not be longer.
  std::copy(from.channel_levels.begin(), from.channel_levels.end(), status->channel_levels);
  status->effect_sample_count = from.effect_sample_count;
  status->effect_card_top = from.effect_card_top;
  status->module_card_top = from.module_card_top;
}

uint16_t mireldan_player_register_effect(mireldan_player* player, const mireldan_effect_sample* sample) {
  // `sample` must not be null. Any non-zero unsigned_bytes counts as true, as `loop` does below.
  return player->player.RegisterEffectSample({.bytes = sample->bytes,
                                              .length = sample->length,
                                              .volume = sample->volume,
                                              .loop_start = sample->loop_start,
                                              .loop_length = sample->loop_length,
                                              .unsigned_bytes = sample->unsigned_bytes != 0});
}

void mireldan_player_play_effect(mireldan_player* player, uint16_t index, uint16_t rate_hz, uint8_t pan, int loop) {
  player->player.PlayEffectSample(index, rate_hz, pan, loop != 0);
}

void mireldan_player_unregister_effect(mireldan_player* player) { player->player.UnregisterEffectSample(); }

}  // extern "C"
