// The C interface: each call handed to the same ModulePlayer, its handle and
// pointers checked first and any exception caught here, where C begins.
#include "mireldan/player_c.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "mireldan/player.h"

// The handle C callers hold by pointer. The player sits inside it by value, so one allocation
// makes both and deleting the handle destroys the player.
struct mireldan_player {
  mireldan::ModulePlayer player;
};

namespace {

// text into a C buffer of `size` bytes, cut to fit and always terminated.
void CopyText(const std::string& text, char* into, size_t size) {
  // Without a buffer not even the terminator is written. The zero size must be caught here,
  // because size - 1 below would wrap to a huge length.
  if (!into || size == 0) return;
  // One byte is kept back for the terminator: a text of 10 characters into a buffer of 8 copies 7
  // and puts the zero at index 7.
  const size_t length = std::min(text.size(), size - 1);
  text.copy(into, length);
  into[length] = 0;
}

// The number passes unchanged, so the C load codes must keep the same values as LoadResult.
// Functions below return both kinds side by side, such as MIRELDAN_NO_PLAYER and Result(...).
int Result(mireldan::LoadResult result) { return static_cast<int>(result); }

// Copies a check's outcome into the C struct and returns its code. A caller may pass no info and
// still get the code. The struct is cleared before it is filled, so name slots past the last
// sample read as empty strings.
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
  for (size_t n = 0; n < from.sample_names.size(); ++n)
    CopyText(from.sample_names[n], info->sample_names[n], sizeof info->sample_names[n]);
  return info->result;
}

// A check refused before the player is asked, said in info as a check's
// own refusal would be.
int RefuseCheck(mireldan::LoadResult result, mireldan_module_info* info) {
  // All other fields keep ModuleInfo's defaults. Going through FillInfo lets a null info work here
  // too, with just the code returned.
  mireldan::ModuleInfo refused;
  refused.result = result;
  refused.message = mireldan::LoadResultText(result);
  return FillInfo(refused, info);
}

// call(), or `failed` when it throws: no exception crosses into C.
template <typename Result, typename Call>
Result Guarded(Result failed, Call call) noexcept {
  // Inside this template Result is the type parameter, which hides the function of that name
  // above. The lambdas passed in are written outside it, so they still reach the function.
  try {
    return call();
  } catch (...) {
    return failed;
  }
}

// A call on the player that says nothing but whether it was made.
template <typename Call>
int Command(mireldan_player* player, Call call) noexcept {
  // The handle is tested before the lambda below forms a reference from it.
  if (!player) return MIRELDAN_ERROR_NO_HANDLE;
  // Whatever the call returns is dropped. MIRELDAN_OK means that it came back without throwing,
  // not that the player acted on it.
  return Guarded<int>(MIRELDAN_ERROR_FAILED, [&] {
    call(player->player);
    return MIRELDAN_OK;
  });
}

// One body for the four render calls. Sample is deduced from both the buffer and the member
// pointer, so a float buffer paired with an int16_t renderer does not compile. A null handle and
// an exception both give 0 frames; the buffer and count go to the player as given.
template <typename Sample>
size_t RenderChecked(mireldan_player* player, Sample* into, size_t frames,
                     size_t (mireldan::ModulePlayer::*render)(Sample*, size_t)) noexcept {
  if (!player) return 0;
  return Guarded<size_t>(0, [&] { return (player->player.*render)(into, frames); });
}

// Why the options make no player, or empty.
std::string OptionsRefused(const mireldan_replay_options* replay) {
  // Must come first, since every later test reads through the pointer. The tests stop at the first
  // refusal, so only one reason is reported.
  if (!replay) return "no replay options";
  if (replay->mode != MIRELDAN_REPLAY_SEED && replay->mode != MIRELDAN_REPLAY_TRACKER)
    return "the replay mode must be MIRELDAN_REPLAY_SEED or MIRELDAN_REPLAY_TRACKER";
  // Both ends are allowed: 0 and 100 pass, -1 and 101 are refused.
  if (replay->stereo_percent < 0 || replay->stereo_percent > 100) return "the stereo separation must be 0 to 100 %";
  // Not a number fails the comparison too.
  if (!(std::fabs(replay->gain_db) <= MIRELDAN_MAX_GAIN_DB)) {
    // Cast to int so that the message shows a whole number; to_string on a floating-point value
    // would add six decimals.
    const std::string bound = std::to_string(static_cast<int>(MIRELDAN_MAX_GAIN_DB));
    return "the gain must be -" + bound + " to " + bound + " dB";
  }
  return {};
}

mireldan_player* Create(int output, int rate_hz, const mireldan::ReplayOptions& replay, char* error,
                        size_t error_size) {
  // Any other value has to be refused here, because the choice below would take everything that is
  // not MIRELDAN_RENDER for the audio device.
  if (output != MIRELDAN_AUDIO_DEVICE && output != MIRELDAN_RENDER) {
    CopyText("the output must be MIRELDAN_AUDIO_DEVICE or MIRELDAN_RENDER", error, error_size);
    return nullptr;
  }
  // nothrow turns only a failed allocation of the handle itself into null. The player's
  // constructor may still throw; the new expression then frees the handle's memory and
  // CreateGuarded reports the exception.
  auto* made = new (std::nothrow)
      mireldan_player{mireldan::ModulePlayer(output == MIRELDAN_RENDER ? mireldan::ModulePlayer::Output::kRender
                                                                       : mireldan::ModulePlayer::Output::kAudioDevice,
                                             rate_hz, replay)};
  if (!made) {
    CopyText("not enough memory", error, error_size);
    return nullptr;
  }
  // A player can be constructed and still not be usable. Only one that reports ok reaches the
  // caller, who then owns it and gives it back through mireldan_player_destroy.
  if (made->player.ok()) return made;
  // The reason has to be copied out before the delete, as it is asked of the player being
  // destroyed.
  CopyText(made->player.Error(), error, error_size);
  delete made;
  return nullptr;
}

// Create, or the reason it threw.
mireldan_player* CreateGuarded(int output, int rate_hz, const mireldan::ReplayOptions& replay, char* error,
                               size_t error_size) noexcept {
  try {
    return Create(output, rate_hz, replay, error, error_size);
  } catch (const std::exception& failed) {
    // The exception's own text becomes the reason. Both handlers fall through to the null return
    // below.
    CopyText(failed.what(), error, error_size);
  } catch (...) {
    CopyText("the player could not be made", error, error_size);
  }
  return nullptr;
}

}  // namespace

extern "C" {

mireldan_player* mireldan_player_create(int output, int rate_hz, char* error, size_t error_size) {
  // Emptied first, so that after a success the buffer holds an empty string and not what an
  // earlier call left there.
  CopyText("", error, error_size);
  return CreateGuarded(output, rate_hz, {}, error, error_size);
}

mireldan_player* mireldan_player_create_with_options(int output, int rate_hz, const mireldan_replay_options* replay,
                                                     char* error, size_t error_size) {
  CopyText("", error, error_size);
  // A null replay is refused here as well, which is what lets the lines below read its fields.
  if (const std::string refused = OptionsRefused(replay); !refused.empty()) {
    CopyText(refused, error, error_size);
    return nullptr;
  }
  // OptionsRefused let only the two modes through, so whatever is not the tracker mode is the seed
  // mode.
  const mireldan::ReplayOptions options{.mode = replay->mode == MIRELDAN_REPLAY_TRACKER
                                                    ? mireldan::ReplayOptions::Mode::kTracker
                                                    : mireldan::ReplayOptions::Mode::kSeed,
                                        .stereo_percent = replay->stereo_percent,
                                        .gain_db = replay->gain_db};
  return CreateGuarded(output, rate_hz, options, error, error_size);
}

// A null handle is allowed, as delete does nothing with it. Any other handle is invalid
// afterwards.
void mireldan_player_destroy(mireldan_player* player) { delete player; }

int mireldan_player_load_file(mireldan_player* player, const char* path) {
  if (!player) return MIRELDAN_NO_PLAYER;
  // Tested before the std::string is built, which must not be given a null pointer.
  if (!path) return MIRELDAN_INVALID_ARGUMENT;
  // Any exception, whatever its type, is reported as MIRELDAN_NOT_ENOUGH_MEMORY, since this call
  // answers with load results and not with the MIRELDAN_ERROR codes.
  return Guarded<int>(MIRELDAN_NOT_ENOUGH_MEMORY, [&] { return Result(player->player.LoadModule(std::string(path))); });
}

int mireldan_player_load_bytes(mireldan_player* player, const uint8_t* bytes, size_t size) {
  if (!player) return MIRELDAN_NO_PLAYER;
  return Guarded<int>(MIRELDAN_NOT_ENOUGH_MEMORY, [&] { return Result(player->player.LoadModule(bytes, size)); });
}

int mireldan_player_load_message(mireldan_player* player, char* message, size_t size) {
  // A null message with size 0 is accepted and copies nothing. When both the handle and the
  // message are missing, the handle is the error reported, as in the other calls.
  if (!message && size) return player ? MIRELDAN_ERROR_NULL_ARGUMENT : MIRELDAN_ERROR_NO_HANDLE;
  return Command(player, [&](const mireldan::ModulePlayer& from) { CopyText(from.LoadMessage(), message, size); });
}

int mireldan_player_check_file(mireldan_player* player, const char* path, mireldan_module_info* info) {
  if (!player) return RefuseCheck(mireldan::LoadResult::kNoPlayer, info);
  if (!path) return RefuseCheck(mireldan::LoadResult::kInvalidArgument, info);
  // CheckModule finishes before FillInfo touches info. If the check throws, info stays as the
  // caller left it and only the returned code tells of the failure.
  return Guarded<int>(MIRELDAN_NOT_ENOUGH_MEMORY,
                      [&] { return FillInfo(player->player.CheckModule(std::string(path)), info); });
}

int mireldan_player_check_bytes(mireldan_player* player, const uint8_t* bytes, size_t size,
                                mireldan_module_info* info) {
  if (!player) return RefuseCheck(mireldan::LoadResult::kNoPlayer, info);
  return Guarded<int>(MIRELDAN_NOT_ENOUGH_MEMORY,
                      [&] { return FillInfo(player->player.CheckModule(bytes, size), info); });
}

int mireldan_player_start(mireldan_player* player) {
  return Command(player, [](mireldan::ModulePlayer& on) { on.StartMusic(); });
}
int mireldan_player_stop(mireldan_player* player) {
  return Command(player, [](mireldan::ModulePlayer& on) { on.StopMusic(); });
}
int mireldan_player_set_loop_count(mireldan_player* player, uint16_t loops) {
  return Command(player, [loops](mireldan::ModulePlayer& on) { on.SetLoopCount(loops); });
}
int mireldan_player_seek(mireldan_player* player, uint16_t position) {
  return Command(player, [position](mireldan::ModulePlayer& on) { on.SeekPosition(position); });
}
int mireldan_player_seek_row(mireldan_player* player, uint16_t position, uint16_t row) {
  return Command(player, [position, row](mireldan::ModulePlayer& on) { on.SeekPosition(position, row); });
}
int mireldan_player_seek_seconds(mireldan_player* player, double seconds) {
  // The handle is part of the test so that a null one still gives MIRELDAN_ERROR_NO_HANDLE from
  // Command. Infinities are not caught here and go on to the player.
  if (player && std::isnan(seconds)) return MIRELDAN_ERROR_NOT_A_NUMBER;
  return Command(player, [seconds](mireldan::ModulePlayer& on) { on.SeekSeconds(seconds); });
}
int mireldan_player_pause(mireldan_player* player) {
  return Command(player, [](mireldan::ModulePlayer& on) { on.Pause(); });
}
int mireldan_player_resume(mireldan_player* player) {
  return Command(player, [](mireldan::ModulePlayer& on) { on.Resume(); });
}
int mireldan_player_set_music_volume(mireldan_player* player, uint16_t volume) {
  return Command(player, [volume](mireldan::ModulePlayer& on) { on.SetMusicVolume(volume); });
}

size_t mireldan_player_render(mireldan_player* player, int16_t* stereo, size_t frames) {
  return RenderChecked(player, stereo, frames, &mireldan::ModulePlayer::Render);
}
size_t mireldan_player_render_float(mireldan_player* player, float* stereo, size_t frames) {
  return RenderChecked(player, stereo, frames, &mireldan::ModulePlayer::RenderFloat);
}
size_t mireldan_player_render_mono(mireldan_player* player, int16_t* mono, size_t frames) {
  return RenderChecked(player, mono, frames, &mireldan::ModulePlayer::RenderMono);
}
size_t mireldan_player_render_float_mono(mireldan_player* player, float* mono, size_t frames) {
  return RenderChecked(player, mono, frames, &mireldan::ModulePlayer::RenderFloatMono);
}

int mireldan_player_rate_hz(mireldan_player* player) {
  if (!player) return MIRELDAN_ERROR_NO_HANDLE;
  // The rate and the error codes share one return value, so a caller has to compare it with the
  // codes before using it as a rate.
  return Guarded<int>(MIRELDAN_ERROR_FAILED, [&] { return player->player.RateHz(); });
}

int mireldan_player_status(mireldan_player* player, mireldan_status* status) {
  if (player && !status) return MIRELDAN_ERROR_NULL_ARGUMENT;
  return Command(player, [status](const mireldan::ModulePlayer& of) {
    // All fields come from this single Status call. It is made before *status is cleared, so if it
    // throws the caller's struct is untouched.
    const mireldan::PlayerStatus from = of.Status();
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
    // The C array must have room for as many levels as the player's container holds; the copy
    // takes its length from the source alone.
    std::copy(from.channel_levels.begin(), from.channel_levels.end(), status->channel_levels);
    status->effect_sample_count = from.effect_sample_count;
    status->effect_card_top = from.effect_card_top;
    status->module_card_top = from.module_card_top;
    status->ticks_per_second_tenths = from.ticks_per_second_tenths;
    status->position_seconds = from.position_seconds;
    status->song_seconds = from.song_seconds;
  });
}

uint16_t mireldan_player_register_effect(mireldan_player* player, const mireldan_effect_sample* sample) {
  // MIRELDAN_EFFECT_SAMPLE_FULL stands for every failure here: no handle, no sample, or an
  // exception in the registration.
  if (!player || !sample) return MIRELDAN_EFFECT_SAMPLE_FULL;
  return Guarded<uint16_t>(MIRELDAN_EFFECT_SAMPLE_FULL, [&] {
    return player->player.RegisterEffectSample({.bytes = sample->bytes,
                                                .length = sample->length,
                                                .volume = sample->volume,
                                                .loop_start = sample->loop_start,
                                                .loop_length = sample->loop_length,
                                                .unsigned_bytes = sample->unsigned_bytes != 0});
  });
}

int mireldan_player_play_effect(mireldan_player* player, uint16_t index, uint16_t rate_hz, uint8_t pan, int loop) {
  // Any nonzero loop counts as true, since C passes an int where the player takes a yes or no.
  return Command(player, [&](mireldan::ModulePlayer& on) { on.PlayEffectSample(index, rate_hz, pan, loop != 0); });
}

int mireldan_player_unregister_effect(mireldan_player* player) {
  return Command(player, [](mireldan::ModulePlayer& on) { on.UnregisterEffectSample(); });
}

int mireldan_player_effect_voices(mireldan_player* player) {
  if (!player) return MIRELDAN_ERROR_NO_HANDLE;
  // The braces allow only a conversion that cannot narrow, so a wider return type from
  // EffectVoices would stop the build.
  return Guarded<int>(MIRELDAN_ERROR_FAILED, [&] { return int{player->player.EffectVoices()}; });
}

// Takes any int and needs no handle. Without the clamp, 65536 cut to 16 bits would become 0 and be
// given that result's text; instead it is looked up as 65535, as is -1.
const char* mireldan_load_result_string(int result) {
  // Beyond 16 bits it is no load result either: past the last.
  const int named = result < 0 || result > UINT16_MAX ? UINT16_MAX : result;
  return mireldan::LoadResultText(static_cast<mireldan::LoadResult>(named));
}

uint32_t mireldan_version(void) { return mireldan::Version(); }

}  // extern "C"
