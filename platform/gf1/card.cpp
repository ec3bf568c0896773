/*
 * Answers the card's port reads from its registers and sample memory, and turns the register
 * writes and the sample memory into stereo frames. A select write picks the voice and register
 * that the next data access refers to, so accesses must come in that order. Completed writes go to
 * a voice, the memory address or a global register. Voice writes also mark the voice, and
 * rendering uses those marks and the memory's write count to decide which voices need mixing again
 * and which still add a known constant.
 */
#include "platform/gf1/card.h"

#include <algorithm>
#include <bit>

namespace mireldan::gf1 {
namespace {

constexpr uint16_t Offset(CardPortOffset offset) { return static_cast<uint16_t>(offset); }
constexpr uint16_t kLowPortsEnd = 0x00F;
constexpr uint16_t kHighPortsStart = 0x100, kHighPortsEnd = 0x10F;
constexpr uint8_t kOpenBus = 0xFF;

// Mix control (base + 0x000, write only).
constexpr uint8_t kLineOutOff = 0x02;
// The output-off bit is set here, so Audible() stays false until a mix control write clears it.
constexpr uint8_t kMixControlAtPowerOn = 0x03;  // line input and output off

// Reset register 0x4C.
constexpr uint8_t kRun = 0x01;
constexpr uint8_t kDacEnable = 0x02;
constexpr uint8_t kResetBits = 0x07;

// Register 0x0E: bits 7..5 read back as 1.
constexpr uint8_t kActiveVoicesReadBits = 0xE0;
// Stored as the register holds it, one less than the count: 14 voices give 13.
constexpr uint8_t kActiveVoicesAtReset = Card::kMinActiveVoices - 1;
// Register 0x8F with no voice event pending.
constexpr uint8_t kNoIrqPending = 0xE0;

constexpr uint8_t kFirstGlobalRegister = 0x10;
constexpr uint8_t kDmaTerminalCount = 0x40;  // cleared by reading 0x41
constexpr uint8_t kDramHighMask = 0x0F;      // 0x44: address bits 19..16

uint8_t Number(CardRegister reg) { return static_cast<uint8_t>(reg); }

}  // namespace

Card::Card(uint16_t base, MixKernel kernel) : base_(base), kernel_(kernel), mix_control_(kMixControlAtPowerOn) {
  ResetSynthesiser();
}

void Card::Attach(PortBus& bus) {
  bus.Attach(base_, static_cast<uint16_t>(base_ + kLowPortsEnd), *this);
  bus.Attach(static_cast<uint16_t>(base_ + kHighPortsStart), static_cast<uint16_t>(base_ + kHighPortsEnd), *this);
}

bool Card::Running() const { return (reset_ & kRun) != 0; }

bool Card::Audible() const { return Running() && (reset_ & kDacEnable) && !(mix_control_ & kLineOutOff); }

uint16_t Card::Read(uint16_t port, IoWidth width) {
  const auto offset = static_cast<uint16_t>(port - base_);
  if (width == IoWidth::kWord) {
    // Only the data word is 16 bits wide; elsewhere the bus splits the access.
    if (offset == Offset(CardPortOffset::kDataWord)) return ReadSelected();
    return ReadWordAsBytes(*this, port);
  }
  return ReadByte(offset);
}

uint8_t Card::ReadByte(uint16_t offset) {
  switch (static_cast<CardPortOffset>(offset)) {
    case CardPortOffset::kInterruptStatus:
      return 0;
    case CardPortOffset::kVoiceSelect:
      return voice_select_;
    case CardPortOffset::kRegisterSelect:
      return register_select_;
    case CardPortOffset::kDataWord:
      // Each byte read looks the register up afresh; nothing is latched between the halves. An
      // 8-bit register gives 0 here and its value at the high byte.
      return static_cast<uint8_t>(ReadSelected());
    case CardPortOffset::kDataHigh:
      return static_cast<uint8_t>(ReadSelected() >> 8);
    case CardPortOffset::kCardMemoryData:
      return memory_.Peek(dram_address_);
    default:
      return kOpenBus;  // the mix control among them: it is write only
  }
}

void Card::CompleteWrite(uint16_t word) {
  const uint8_t reg = register_select_;
  // Read numbers ignore writes, and the check keeps the index into the 128-entry table below in
  // range.
  if (reg >= kReadOffset) return;
  // For an 8-bit register, 0x1300 gives 0x13; a 16-bit one keeps the whole word.
  const uint16_t value = kWordRegister[reg] ? word : word >> 8;
  if (reg < Number(CardRegister::kActiveVoices)) {
    voices_[voice_select_].Write(static_cast<CardRegister>(reg), value);
    // Makes the next LiveVoices() look at this voice again, even if it was holding still.
    written_voices_ |= uint32_t{1} << voice_select_;
    return;
  }
  // The loader sets the address before every byte it pokes.
  if (reg == Number(CardRegister::kCardMemoryAddressLow)) {
    dram_address_ = (dram_address_ & ~uint32_t{0xFFFF}) | value;
    return;
  }
  if (reg == Number(CardRegister::kCardMemoryAddressHigh)) {
    // The low 16 bits stay as they were: 0x1234 in the low register, then 5 here, address 0x51234.
    dram_address_ = (dram_address_ & 0xFFFF) | (value & kDramHighMask) << 16;
    return;
  }
  switch (static_cast<CardRegister>(reg)) {
    case CardRegister::kActiveVoices:
      active_voices_ = static_cast<uint8_t>(value);
      break;
    case CardRegister::kDmaControl:
      dma_control_ = static_cast<uint8_t>(value);
      break;
    case CardRegister::kSamplingControl:
      sampling_control_ = static_cast<uint8_t>(value);
      break;
    case CardRegister::kReset:
      WriteReset(static_cast<uint8_t>(value));
      break;
    default:
      break;  // timer control and the other DMA and sampling registers: nothing to do here
  }
}

void Card::PokeMemoryBlock(uint32_t address, const uint8_t* bytes, uint32_t count) {
  // With nothing poked, no port would have been written, and count - 1 below would wrap.
  if (count == 0) return;
  memory_.PokeBlock(address, bytes, count);
  // The address stays on the last byte, not one past it: 4 bytes at 0x1000 leave 0x1003.
  dram_address_ = (address + count - 1) & SampleMemory::kAddressMask;
  register_select_ = Number(CardRegister::kCardMemoryAddressHigh);
}

uint16_t Card::ReadSelected() const {
  const uint8_t reg = register_select_;
  uint16_t value = 0;
  if (reg >= kReadOffset) {
    const uint8_t number = reg - kReadOffset;
    if (number < Number(CardRegister::kActiveVoices)) {
      value = voices_[voice_select_].Read(static_cast<CardRegister>(number));
    } else if (number == Number(CardRegister::kActiveVoices)) {
      // 20 voices are stored as 0x13 and read back as 0xF3.
      value = kActiveVoicesReadBits | (active_voices_ & kActiveVoicesField);
    } else if (reg == Number(CardRegister::kInterruptSource)) {
      value = kNoIrqPending;  // voice interrupts are not modelled: never pending
    }
  } else if (reg >= kFirstGlobalRegister) {
    // These registers are read at their own number, without the read offset; numbers not listed
    // give 0.
    switch (static_cast<CardRegister>(reg)) {
      case CardRegister::kDmaControl:
        value = dma_control_ & ~kDmaTerminalCount;
        break;
      case CardRegister::kSamplingControl:
        value = sampling_control_;
        break;
      case CardRegister::kReset:
        value = reset_;
        break;
      default:
        break;
    }
  }
  // The mask folds read numbers onto write numbers, 0x89 onto 0x09, so one table serves both.
  return kWordRegister[reg & (kReadOffset - 1)] ? value : static_cast<uint16_t>(value << 8);
}

void Card::WriteReset(uint8_t value) {
  // Holding the chip in reset, and the write that lets it run again, both
  // clear the output and interrupt enables: 0, 1, 3 ends with the output on.
  if (!(value & kRun)) {
    reset_ = 0;
    ResetSynthesiser();
  } else if (!Running()) {
    // Only the run bit is kept, so 0 then 3 leaves 1, and the output needs a further write of 3.
    reset_ = kRun;
  } else {
    reset_ = value & kResetBits;
  }
}

void Card::ResetSynthesiser() {
  voices_.fill(Voice{});
  // The fresh voices no longer match what was cached for them, so all must be looked at again.
  written_voices_ = ~uint32_t{0};
  active_voices_ = kActiveVoicesAtReset;
}

void Card::NoteLevels(uint8_t active) {
  for (uint8_t v = 0; v < active; ++v) {
    const uint16_t level = static_cast<uint16_t>(std::min<int32_t>(voices_[v].Level(memory_), INT16_MAX));
    uint16_t peak = peaks_[v].load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this level is stored or a higher one
    // stands, even if another thread takes the peak meanwhile.
    while (level > peak && !peaks_[v].compare_exchange_weak(peak, level)) {
    }
  }
}

// Brings the cached constant up to date, looking only at voices that were written or not idle last
// time, and returns those that must be mixed frame by frame.
uint32_t Card::LiveVoices(uint8_t active) {
  // Voices beyond the active count neither move, ramp nor sound.
  const uint32_t active_mask = ~uint32_t{0} >> (kVoiceCount - active);
  uint32_t look = (written_voices_ | ~idle_voices_) & active_mask;
  // A cached constant depends on sample memory, so any change there drops them all. idle_active_
  // starts at 0, below any active count, so the first call comes through here too.
  if (memory_.Writes() != idle_writes_ || active != idle_active_) {
    idle_writes_ = memory_.Writes();
    idle_active_ = active;
    idle_voices_ = 0;
    held_ = {};
    look = active_mask;
  }
  // Marks of voices beyond the active count are dropped too; if the count grows later, the rebuild
  // above looks at them anyway.
  written_voices_ = 0;
  for (; look != 0; look &= look - 1) {
    const int v = std::countr_zero(look);
    const uint32_t bit = uint32_t{1} << v;
    // The old share comes out before the voice is judged again; otherwise a voice still idle would
    // be counted twice.
    if (idle_voices_ & bit) {
      held_.left -= voice_held_[v].left;
      held_.right -= voice_held_[v].right;
      idle_voices_ &= ~bit;
    }
    if (!voices_[v].Idle()) continue;
    voice_held_[v] = voices_[v].Held(memory_);
    held_.left += voice_held_[v].left;
    held_.right += voice_held_[v].right;
    idle_voices_ |= bit;
  }
  return active_mask & ~idle_voices_;
}

void Card::Render(StereoFrame* frames, size_t count) {
  // Leaves before LiveVoices(), so the marks of written voices wait until the chip runs.
  if (!Running()) {
    std::fill_n(frames, count, StereoFrame{0, 0});
    return;
  }
  const uint8_t active = ActiveVoices();
  const bool audible = Audible();
  // Found once per call: a voice that comes to rest midway is still mixed until the next call.
  const uint32_t live = LiveVoices(active);
  while (count > 0) {
    const size_t block = std::min(count, kMixBlockFrames);
    // Before the voices move, so the level noted is that of the block's start.
    if (metering_.load(std::memory_order_relaxed)) NoteLevels(active);
    mix_.Clear(block, held_);
    for (uint32_t rest = live; rest != 0; rest &= rest - 1)
      voices_[std::countr_zero(rest)].Render(memory_, mix_, block, kernel_);
    mix_.Emit(frames, block, audible, kernel_);
    frames += block;
    count -= block;
  }
}

}  // namespace mireldan::gf1
