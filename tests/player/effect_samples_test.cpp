/*
 * Tests the effect samples that play beside the music: registering one uploads its data to card
 * memory above the earlier ones, and playing one writes frequency, pan, volume and start to one of
 * twelve spare voices, 8 to 19. EffectRig sets up a reset card, and ExpectHeldSequences compares
 * port traffic and lock events together. The last test runs music in real time while a second
 * thread fires effects, sorts the recorded accesses by thread, and checks the music's part against
 * a virtual-time run without plays. Samples must be registered before a module is loaded, since
 * registration is refused while one is.
 */
#include "player/effect_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/fakes.h"
#include "tests/player/module_builder.h"
#include "tests/player/player_rig.h"
#include "tests/support/deadline.h"

namespace mireldan {
namespace {

constexpr uint16_t kBase = kDefaultCardPort;

// A reset card, effect samples on the player's ports, and a lock that
// records where each hold began and ended in the port log.
struct EffectRig {
  EffectRig() {
    rig.player.InitPlayer();
    rig.player.ResetCard();
    Clear();
  }
  // Starts the port log and the lock's record afresh.
  void Clear() {
    rig.ports.Clear();
    // The lock's record keeps growing; only its length is noted, and ExpectHeldSequences skips
    // that many events. The port log has been emptied, so the positions in later events count from
    // 0 again.
    holds_before = lock.Events().size();
  }
  // Uploads length bytes of 0x40 and returns the new index, or kEffectSampleRefused. The default
  // loop length of 0 is stored as the whole length. The last argument, 0 here, is the one that
  // turns 0x00 into 0x80 when the upload test passes 0x80.
  uint16_t Register(uint16_t length, uint16_t volume = 63, uint16_t loop_start = 0, uint16_t loop_length = 0) {
    const std::vector<uint8_t> data(length, 0x40);
    return samples.RegisterEffectSample(data.data(), length, volume, loop_start, loop_length, 0);
  }

  // The order of the members matters: the lock records positions in rig.ports, and samples works
  // on the player, the ports and the lock, so each must be built before what refers to it and
  // outlive it.
  PlayerRig rig;
  RecordingLock lock{rig.ports};
  EffectSamples samples{rig.player, rig.ports, lock};
  PlayerState& state = rig.state;
  size_t holds_before = 0;
};

// The log holds exactly these sequences, each within one hold of the lock.
void ExpectHeldSequences(const EffectRig& r, const std::vector<CardTraffic>& sequences) {
  std::vector<PortAccess> all;
  std::vector<std::string> holds;
  for (const CardTraffic& sequence : sequences) {
    // Two sequences of 3 and 8 accesses give disable@0, enable@3, disable@3, enable@11. One hold
    // around both, or one that ended early, would change these strings.
    holds.push_back("disable@" + std::to_string(all.size()));
    all.insert(all.end(), sequence.Accesses().begin(), sequence.Accesses().end());
    holds.push_back("enable@" + std::to_string(all.size()));
  }
  EXPECT_EQ(r.rig.ports.Log(), all);
  EXPECT_EQ(std::vector<std::string>(r.lock.Events().begin() + r.holds_before, r.lock.Events().end()), holds);
}

TEST(EffectSamplesTest, SixtyThreeRegistrationsThenTheTableIsFull) {
  auto r = std::make_unique<EffectRig>();
  for (uint16_t i = 0; i < 63; ++i) ASSERT_EQ(r->Register(10), i);
  // Ten bytes take 8 + 4 = 12 of card memory, so after 63 registrations the top is at 756. The
  // refused one must leave that, the count and the ports untouched.
  const uint32_t top = r->state.EffectCardTop;
  r->Clear();
  EXPECT_EQ(r->Register(10), kEffectSampleRefused);
  EXPECT_EQ(r->state.EffectSampleCount, 63);
  EXPECT_EQ(r->state.EffectCardTop, top);
  EXPECT_TRUE(r->rig.ports.Log().empty());
}

TEST(EffectSamplesTest, EachSampleTakesItsLengthRoundedDownToFourPlusFour) {
  auto r = std::make_unique<EffectRig>();
  struct Case {
    uint16_t length;
    uint32_t advance;
  };
  uint32_t top = 0;
  for (const Case c : {Case{100, 104}, Case{103, 104}, Case{104, 108}, Case{0, 4}}) {
    r->Clear();
    const uint16_t index = r->Register(c.length);
    EXPECT_EQ(r->state.EffectSamples.Address[index], top) << c.length;
    EXPECT_EQ(r->state.EffectCardTop, top + c.advance) << c.length;
    // Three accesses per byte, and the page register once.
    EXPECT_EQ(r->rig.ports.Log().size(), c.length ? 2 + 3u * c.length : 0u) << c.length;
    top += c.advance;
  }
}

TEST(EffectSamplesTest, RegistrationLimitsItsValuesAndPublishesThem) {
  struct Case {
    uint16_t length, volume, loop_start, loop_length;
    uint16_t stored_volume, stored_loop_start, stored_loop_length;
  };
  // Volume is held at 63 and a loop start past the end at the length; a loop length of 0 becomes
  // the length. Each 4000-byte sample takes 4004 bytes, so sample i lies at 4004 * i.
  const Case cases[] = {
      {4000, 80, 0, 10, 63, 0, 10},
      {4000, 63, 5000, 10, 63, 4000, 10},
      {4000, 20, 100, 0, 20, 100, 4000},
      {4000, 0, 4000, 65535, 0, 4000, 65535},  // a loop past the end is cut only at play
  };
  auto r = std::make_unique<EffectRig>();
  const PlayerInfo& info = r->rig.player.Info();
  for (const Case& c : cases) {
    const uint16_t i = r->Register(c.length, c.volume, c.loop_start, c.loop_length);
    EXPECT_EQ(info.EffectSampleLength[i], c.length);
    EXPECT_EQ(info.EffectSampleVolume[i], c.stored_volume);
    EXPECT_EQ(info.EffectSampleLoopStart[i], c.stored_loop_start);
    EXPECT_EQ(info.EffectSampleLoopLength[i], c.stored_loop_length);
    EXPECT_EQ(info.EffectSampleAddress[i], 4004u * i);
  }
  EXPECT_EQ(*info.EffectCardTop, 4004u * 4);
}

TEST(EffectSamplesTest, PlayWritesEachPrimitiveAsOneHeldSequence) {
  struct Case {
    uint16_t length, loop_start, loop_length;
    uint32_t end;  // from the sample's address
  };
  const Case cases[] = {
      {1000, 100, 50, 150},
      {1000, 100, 950, 1000},    // past the end: cut back to it
      {1000, 100, 900, 1000},    // exactly to the end
      {1000, 100, 65500, 1000},  // the 16-bit sum overflows
  };
  for (const Case& c : cases) {
    auto r = std::make_unique<EffectRig>();
    r->Register(52);  // the sample under test starts at 56
    const uint16_t index = r->Register(c.length, 40, c.loop_start, c.loop_length);
    r->Clear();
    // The first play after a reset goes to voice 8. The pan argument 0x0107 reaches the card as
    // its low byte 7, and 22050 / 30 gives 735.
    r->samples.PlayEffectSample(index, 22050, 0x0107, 8);
    CardTraffic frequency, pan, volume, start;
    frequency.Select(8).W16(0x01, 735);
    pan.Select(8).W8(0x0C, 0x07);
    volume.Select(8).W16(0x09, VolumeTable[40]);
    // The mode goes to register 0 last, behind the position, loop start and loop end. In the last
    // case 100 + 65500 = 65600 would wrap to 64 in 16 bits; the end still has to be 56 + 1000.
    start.Select(8).Address(0x0A, 56).Address(0x02, 56 + c.loop_start).Address(0x04, 56 + c.end).W8(0x00, 8);
    ExpectHeldSequences(*r, {frequency, pan, volume, start});
  }
}

TEST(EffectSamplesTest, ThirteenPlaysCycleThroughTheSpareVoices) {
  auto r = std::make_unique<EffectRig>();
  r->Register(100);
  std::vector<uint16_t> voices;
  for (int n = 0; n < 13; ++n) {
    r->Clear();
    r->samples.PlayEffectSample(0, 8000, 7, 0);
    voices.push_back(r->rig.ports.Log().at(0).value);
  }
  std::vector<uint16_t> expected(12);
  // Voices 8 to 19, then 8 again for the thirteenth play, which leaves 9 as the next.
  std::iota(expected.begin(), expected.end(), 8);
  expected.push_back(8);
  EXPECT_EQ(voices, expected);
  EXPECT_EQ(r->state.NextEffectVoice, 9);
}

TEST(EffectSamplesTest, FrequencyIsTheRateOverThirty) {
  struct Case {
    uint16_t rate_hz, written;
  };
  // The division drops the remainder: 8000 / 30 = 266.67 is written as 266, and a rate of 29 Hz as
  // 0.
  for (const Case c : {Case{22050, 735}, Case{8000, 266}, Case{29, 0}, Case{65535, 2184}}) {
    auto r = std::make_unique<EffectRig>();
    r->samples.SetVoiceFrequency(12, c.rate_hz);
    CardTraffic expected;
    expected.Select(12).W16(0x01, c.written);
    ExpectHeldSequences(*r, {expected});
  }
}

TEST(EffectSamplesTest, AnUnregisteredIndexOrAnEmptyTableDoesNothing) {
  auto r = std::make_unique<EffectRig>();
  // This call and the next meet an empty table. Their port traffic is cleared away below, but a
  // count that had gone under 0 or a voice that had been used up would still show in the final 1
  // and 8.
  r->samples.UnregisterEffectSample();
  r->samples.PlayEffectSample(0, 8000, 7, 0);
  r->Register(100);
  r->Clear();
  r->samples.PlayEffectSample(1, 8000, 7, 0);
  EXPECT_TRUE(r->rig.ports.Log().empty());
  EXPECT_EQ(r->state.NextEffectVoice, 8);
  EXPECT_EQ(r->state.EffectSampleCount, 1);
  EXPECT_EQ(r->state.EffectCardTop, 104u);
}

TEST(EffectSamplesTest, UnregisterGivesTheLastSamplesMemoryBack) {
  auto r = std::make_unique<EffectRig>();
  r->Register(100);
  r->Register(200);
  // Takes the second sample's 204 bytes off the top, from 308 back to 104, so the next
  // registration reuses index 1 and address 104.
  r->samples.UnregisterEffectSample();
  EXPECT_EQ(r->state.EffectSampleCount, 1);
  EXPECT_EQ(r->state.EffectCardTop, 104u);
  EXPECT_EQ(r->Register(300), 1);
  EXPECT_EQ(r->state.EffectSamples.Address[1], 104u);
  EXPECT_EQ(r->state.EffectSamples.Length[1], 300);
  EXPECT_EQ(r->state.EffectCardTop, 104u + 304);
}

TEST(EffectSamplesTest, AnUploadCrossesA64KiBBoundaryAtConsecutiveAddresses) {
  auto r = std::make_unique<EffectRig>();
  // Puts the first two bytes at the end of page 1 and the other two at the start of page 2. With
  // 0x80 as the last argument they arrive as 0x80, 0xFF, 0x00, 0x7F.
  r->state.EffectCardTop = 0x1FFFE;
  const uint8_t bytes[] = {0x00, 0x7F, 0x80, 0xFF};
  ASSERT_EQ(r->samples.RegisterEffectSample(bytes, 4, 63, 0, 0, 0x80), 0);
  const auto data = [](uint8_t value) { return Out8(kBase + 0x107, value); };
  CardTraffic page, first, second, third, fourth;
  page.W8(0x44, 0x01);
  first.W16(0x43, 0xFFFE).Add(data(0x80));
  // The page register moves on within the hold of the byte at 0xFFFF, so the byte after it finds
  // page 2 already set.
  second.W16(0x43, 0xFFFF).Add(data(0xFF)).W8(0x44, 0x02);
  third.W16(0x43, 0x0000).Add(data(0x00));
  fourth.W16(0x43, 0x0001).Add(data(0x7F));
  ExpectHeldSequences(*r, {page, first, second, third, fourth});
  // The card holds them where they were meant to go, and gives them back.
  const gf1::SampleMemory& memory = r->rig.card.Memory();
  EXPECT_EQ(memory.Peek(0x1FFFE), 0x80);
  EXPECT_EQ(memory.Peek(0x1FFFF), 0xFF);
  EXPECT_EQ(memory.Peek(0x20000), 0x00);
  EXPECT_EQ(memory.Peek(0x20001), 0x7F);
  EXPECT_EQ(memory.Peek(0x10000), 0x00);  // not wrapped into the page below
  uint8_t back[4] = {};
  r->samples.DownloadFromCard(0x1FFFE, 4, back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F}));
}

TEST(EffectSamplesTest, ARegistrationPastCardMemoryOrUnderALoadedModuleIsRefused) {
  auto r = std::make_unique<EffectRig>();
  r->state.EffectCardTop = kCardMemoryBytes - 104;
  EXPECT_EQ(r->Register(103), 0);  // its room ends at the last byte
  EXPECT_EQ(r->state.EffectCardTop, kCardMemoryBytes);
  r->Clear();
  EXPECT_EQ(r->Register(0), kEffectSampleRefused);
  // With the top at 0 there is room for the sample, so the loaded module alone is the reason for
  // the next refusal. The module's own first byte must still stand at address 0.
  r->state.EffectCardTop = 0;
  r->rig.Load(ModuleBuilder().Sample(1, {.words = 50}).Bytes());
  ASSERT_EQ(r->rig.player.ModuleLoaded(), 1);
  r->Clear();
  EXPECT_EQ(r->Register(10), kEffectSampleRefused);
  EXPECT_EQ(r->state.EffectSampleCount, 1);
  EXPECT_EQ(r->state.EffectCardTop, 0u);
  EXPECT_TRUE(r->rig.ports.Log().empty());
  EXPECT_EQ(r->rig.card.Memory().Peek(0), ModuleBuilder::SampleByte(1, 0));
  // Once the module is gone the memory is free again.
  r->rig.player.StopMusic();
  EXPECT_EQ(r->Register(10), 1);
}

// The remaining primitives, against values the card would answer.
TEST(EffectSamplesTest, VoicePrimitivesReadAndWriteTheVoiceRegisters) {
  auto rig = std::make_unique<PlayerRig>();
  RecordingBus bare;
  RecordingLock lock(bare);
  EffectSamples samples(rig->player, bare, lock);

  bare.QueueRead(0x3A);
  samples.SetVoiceLoopMode(9, 0x08);
  bare.QueueRead(0x24);
  samples.StopVoice(10);
  bare.QueueRead(0x1234);
  bare.QueueRead(0xA600);
  EXPECT_EQ(samples.ReadVoicePosition(11), 0x91A53u);  // bits 19..7 from the high word, 6..0 from the low

  CardTraffic loop, stop, position;
  // Read, change, write: 0x3A loses bit 0x10 and keeps 0x08, which gives 0x2A. Stopping turns 0x24
  // into 0x27, waits for seven reads of the fixed port, then writes 0x07.
  loop.Select(9).R8(0x80, 0x3A).W8(0x00, 0x2A);
  stop.Select(10).R8(0x80, 0x24).W8(0x00, 0x27);
  for (int n = 0; n < 7; ++n) stop.Add(In8(kFixedDelayPort, 0xFF));
  stop.W8(0x00, 0x07);
  position.Select(11).R16(0x8A, 0x1234).R16(0x8B, 0xA600);
  std::vector<PortAccess> expected;
  for (const CardTraffic* t : {&loop, &stop, &position})
    expected.insert(expected.end(), t->Accesses().begin(), t->Accesses().end());
  EXPECT_EQ(bare.Log(), expected);
  const size_t loop_end = loop.Accesses().size(), stop_end = loop_end + stop.Accesses().size();
  EXPECT_EQ(lock.Events(), (std::vector<std::string>{
                               "disable@0", "enable@" + std::to_string(loop_end), "disable@" + std::to_string(loop_end),
                               "enable@" + std::to_string(stop_end), "disable@" + std::to_string(stop_end),
                               "enable@" + std::to_string(bare.Log().size())}));
}

// End to end on the emulated card: the voice moves rate / 30 / 1024 bytes a
// frame and stops at the end of a sample played once.
TEST(EffectSamplesTest, APlayedSampleRunsOnTheCardToItsEnd) {
  auto r = std::make_unique<EffectRig>();
  r->Register(4000);
  r->samples.PlayEffectSample(0, 22050, 7, 0);
  std::vector<gf1::StereoFrame> frames(1024);
  r->rig.card.Render(frames.data(), frames.size());
  EXPECT_NEAR(r->samples.ReadVoicePosition(8), 1024 * 735 / 1024, 1);
  bool heard = false;
  for (const gf1::StereoFrame& f : frames) heard |= f.left != 0 || f.right != 0;
  EXPECT_TRUE(heard);
  // At 735/1024 byte a frame, 8192 frames would cover 5880 bytes more, well past the sample's
  // 4000; the voice must come to rest at the end.
  frames.resize(8192);
  r->rig.card.Render(frames.data(), frames.size());
  EXPECT_EQ(r->samples.ReadVoicePosition(8), 4000u);
  EXPECT_EQ(r->rig.card.VoiceAt(8).Control() & 1, 1);  // stopped by itself
}

// Music in real time, effect samples fired at it from a thread of their own.

// Logs every access with the thread that made it; two threads use it. The
// stalling thread pauses after each voice select, so that a timer run that
// could land between a select and its data does.
class SharedRecorder final : public PortIo {
 public:
  struct Entry {
    PortAccess access;
    std::thread::id thread;
  };
  explicit SharedRecorder(PortIo& inner) : inner_(inner) {}

  uint8_t In8(uint16_t port) override {
    const std::lock_guard hold(lock_);
    // The access and its log entry share one hold, so the log has the order in which the inner
    // ports saw them. mireldan::In8 names the function that builds a PortAccess, which the member
    // of the same name hides.
    const uint8_t value = inner_.In8(port);
    log_.push_back({mireldan::In8(port, value), std::this_thread::get_id()});
    return value;
  }
  uint16_t In16(uint16_t port) override {
    const std::lock_guard hold(lock_);
    const uint16_t value = inner_.In16(port);
    log_.push_back({mireldan::In16(port, value), std::this_thread::get_id()});
    return value;
  }
  void Out8(uint16_t port, uint8_t value) override {
    {
      const std::lock_guard hold(lock_);
      inner_.Out8(port, value);
      log_.push_back({mireldan::Out8(port, value), std::this_thread::get_id()});
    }
    // The lock is already released here: a pause inside the hold would keep the timer's thread off
    // the ports and prevent the very overlap it is there to provoke.
    if (port == kDefaultCardPort + 0x102 && std::this_thread::get_id() == stalling_.load())
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  void Out16(uint16_t port, uint16_t value) override {
    const std::lock_guard hold(lock_);
    inner_.Out16(port, value);
    log_.push_back({mireldan::Out16(port, value), std::this_thread::get_id()});
  }
  void StallAfterSelects(std::thread::id thread) { stalling_.store(thread); }
  std::vector<Entry> Log() {
    const std::lock_guard hold(lock_);
    return log_;
  }

 private:
  PortIo& inner_;
  std::mutex lock_;
  std::vector<Entry> log_;
  // A default id belongs to no running thread, so nothing pauses until StallAfterSelects is
  // called.
  std::atomic<std::thread::id> stalling_{};
};

// Four channels with a note and vibrato on every row: card writes on every tick.
std::vector<uint8_t> BusyModule() {
  ModuleBuilder module;
  module.Sample(1, {.words = 2000, .loop_start = 0, .loop_length = 2000});
  const uint16_t periods[] = {428, 381, 340, 320};
  for (int row = 0; row < 64; ++row)
    for (int channel = 0; channel < 4; ++channel)
      module.Note(0, row, channel, {1, periods[(row + channel) % 4], 4, 0x46});
  return module.Bytes();
}

// The real-time test and its virtual-time counterpart both call this before loading the module, so
// they start from the same effect table. The three samples match the indexes of FiredAt; the
// middle one loops over bytes 1000 to 1499 of its 3000.
void RegisterEffects(EffectSamples& samples) {
  const std::vector<uint8_t> data(3000, 0x30);
  samples.RegisterEffectSample(data.data(), 1000, 63, 0, 0, 0x80);
  samples.RegisterEffectSample(data.data(), 3000, 40, 1000, 500, 0x80);
  samples.RegisterEffectSample(data.data(), 500, 20, 0, 0, 0x80);
}

struct Fired {
  uint16_t index, rate_hz, pan, mode;
};
// Depends on n alone, so the firing thread and the later check arrive at the same values: play 5
// is sample 2 at 11025 Hz, pan 5, mode 8.
Fired FiredAt(int n) {
  const uint16_t rates[] = {22050, 8000, 11025};
  return {static_cast<uint16_t>(n % 3), rates[n % 3], static_cast<uint16_t>(n % 16), static_cast<uint16_t>(n % 2 * 8)};
}

// The four sequences a play writes.
void AddPlayTraffic(std::vector<CardTraffic>& sequences, const PlayerState& state, uint8_t voice, const Fired& f) {
  const EffectSampleTable& t = state.EffectSamples;
  const uint32_t address = t.Address[f.index];
  const uint32_t end = std::min<uint32_t>(t.LoopStart[f.index] + t.LoopLength[f.index], t.Length[f.index]);
  sequences.emplace_back().Select(voice).W16(0x01, f.rate_hz / 30);
  sequences.emplace_back().Select(voice).W8(0x0C, static_cast<uint8_t>(f.pan));
  sequences.emplace_back().Select(voice).W16(0x09, VolumeTable[t.Volume[f.index]]);
  sequences.emplace_back()
      .Select(voice)
      .Address(0x0A, address)
      .Address(0x02, address + t.LoopStart[f.index])
      .Address(0x04, address + end)
      .W8(0x00, static_cast<uint8_t>(f.mode));
}

bool IsEndOfInterrupt(const PortAccess& access) { return access == Out8(0x20, 0x20); }

// The timer handler's runs, each from its end-of-interrupt write on.
using HandlerRuns = std::vector<std::vector<PortAccess>>;

HandlerRuns VirtualTimeRuns(size_t count) {
  auto rig = std::make_unique<PlayerRig>();
  RecordingLock lock(rig->ports);
  EffectSamples samples(rig->player, rig->ports, lock);
  rig->player.InitPlayer();
  rig->player.ResetCard();
  RegisterEffects(samples);
  rig->Load(BusyModule());
  rig->player.StartMusic();
  rig->ports.Clear();
  rig->RunPeriods(count);
  HandlerRuns runs;
  for (const PortAccess& access : rig->ports.Log()) {
    if (IsEndOfInterrupt(access)) runs.emplace_back();
    if (!runs.empty()) runs.back().push_back(access);
  }
  return runs;
}

// The machine of a real-time program, with the player's ports recorded.
struct RealTimeRig {
  // Declared first because the lambda fills it while the machine is being built. The ports
  // reference can then bind to it, and it outlives the machine that uses it.
  std::optional<SharedRecorder> recorder;
  Machine machine{
      {.timing = Timing::kRealTime, .player_ports = [this](PortBus& bus) -> PortIo& { return recorder.emplace(bus); }}};
  SharedRecorder& ports = *recorder;
  Player& player = machine.player();
  EffectSamples& samples = machine.Samples();
};

// MIRELDAN_EFFECT_SECONDS sets the length (the slow run takes 10).
int FiringSeconds() {
  const char* text = std::getenv("MIRELDAN_EFFECT_SECONDS");
  return text ? std::max(1, std::atoi(text)) : 2;
}

TEST(EffectSamplesRealTimeTest, PlaysFromAnotherThreadLeaveTheMusicAndTheirOwnSequencesWhole) {
  setenv("SDL_AUDIODRIVER", "none", 1);  // no sound from a test: the paced thread plays in silence
  const int plays = 1000 * FiringSeconds();
  auto r = std::make_unique<RealTimeRig>();
  const Deadline deadline("PlaysFromAnotherThread", std::chrono::seconds(60 + 2 * FiringSeconds()));
  r->machine.StartAudio();
  r->player.InitPlayer();
  r->player.ResetCard();
  RegisterEffects(r->samples);
  r->machine.LoadModule(BusyModule());
  ASSERT_EQ(r->player.ModuleLoaded(), 1);
  r->player.StartMusic();

  std::thread firing([&] {
    r->ports.StallAfterSelects(std::this_thread::get_id());
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < plays; ++n) {
      // The wait is measured from the common start, not from the last play, so a late play does
      // not shift the ones after it.
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * n));
      const Fired f = FiredAt(n);
      r->samples.PlayEffectSample(f.index, f.rate_hz, f.pan, f.mode);
    }
  });
  // Taken before the join, after which the thread object no longer has the id.
  const std::thread::id firing_id = firing.get_id(), main_id = std::this_thread::get_id();
  firing.join();
  r->player.StopMusic();
  r->machine.StopAudio();

  // What each play should have written, and where its sequences begin.
  std::vector<CardTraffic> sequences;
  for (int n = 0; n < plays; ++n) AddPlayTraffic(sequences, r->player.State(), uint8_t(8 + n % 12), FiredAt(n));
  std::vector<PortAccess> expected;
  std::set<size_t> sequence_starts;
  for (const CardTraffic& sequence : sequences) {
    sequence_starts.insert(expected.size());
    expected.insert(expected.end(), sequence.Accesses().begin(), sequence.Accesses().end());
  }

  std::vector<PortAccess> fired;
  HandlerRuns runs;
  size_t resumptions = 0, fired_mid_sequence = 0, handler_split = 0;
  enum class From { kMain, kFiring, kHandler } previous = From::kMain;
  for (const SharedRecorder::Entry& e : r->ports.Log()) {
    if (e.thread == main_id) {
      previous = From::kMain;
    } else if (e.thread == firing_id) {
      if (previous == From::kHandler) {
        ++resumptions;
        // fired.size() is the index this access is about to get. If the handler ran just before
        // and no sequence begins at that index, it cut into one.
        fired_mid_sequence += !sequence_starts.contains(fired.size());
      }
      fired.push_back(e.access);
      previous = From::kFiring;
    } else {
      // An access from neither the main nor the firing thread counts as the timer handler's. Right
      // after a firing access it may only begin a run; anything else there means the firing thread
      // got in between the handler's writes.
      if (IsEndOfInterrupt(e.access))
        runs.emplace_back();
      else
        handler_split += previous == From::kFiring;
      if (!runs.empty()) runs.back().push_back(e.access);
      previous = From::kHandler;
    }
  }
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(fired_mid_sequence, 0u);
  EXPECT_EQ(handler_split, 0u);
  // The two really took turns, many times over.
  EXPECT_GT(resumptions, 50u * FiringSeconds());
  ASSERT_GT(runs.size(), 100u * FiringSeconds());
  // Every timer period wrote what it writes with no effect samples about.
  const HandlerRuns alone = VirtualTimeRuns(runs.size());
  ASSERT_EQ(alone.size(), runs.size());
  for (size_t period = 0; period < runs.size(); ++period)
    ASSERT_EQ(runs[period], alone[period]) << "timer period " << period + 1;
}

}  // namespace
}  // namespace mireldan
