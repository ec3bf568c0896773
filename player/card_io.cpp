/*
 * Turns register and memory operations into port accesses relative to the card's current base. A
 * register access takes two steps, selecting the register and then moving its data, and the
 * selection stays on the card, so another card access must not fall between them. Card memory is
 * reached by setting its address through two registers and then using one data port.
 */
#include "player/card_io.h"

namespace mireldan {

void CardIo::SelectVoice(uint8_t voice) { ports_.Out8(Port(CardPortOffset::kVoiceSelect), voice); }

// A byte register is the high half of the data word, so its value goes to offset 0x105, not 0x104.
void CardIo::WriteRegister8(CardRegister r, uint8_t value) {
  ports_.Out8(Port(CardPortOffset::kRegisterSelect), uint8_t(r));
  ports_.Out8(Port(CardPortOffset::kDataHigh), value);
}

void CardIo::WriteRegister16(CardRegister r, uint16_t value) {
  ports_.Out8(Port(CardPortOffset::kRegisterSelect), uint8_t(r));
  ports_.Out16(Port(CardPortOffset::kDataWord), value);
}

uint8_t CardIo::ReadRegister8(CardRegister r) {
  ports_.Out8(Port(CardPortOffset::kRegisterSelect), uint8_t(r));
  return ports_.In8(Port(CardPortOffset::kDataHigh));
}

uint16_t CardIo::ReadRegister16(CardRegister r) {
  ports_.Out8(Port(CardPortOffset::kRegisterSelect), uint8_t(r));
  return ports_.In16(Port(CardPortOffset::kDataWord));
}

// For example, address 0x12345 becomes high 0x0246 and low 0x8A00.
void CardIo::WriteAddress(CardRegister high, CardRegister low, uint32_t address) {
  const EncodedAddress encoded = EncodeAddress(address);
  WriteRegister16(high, encoded.high);
  WriteRegister16(low, encoded.low);
}

void CardIo::CardDelay() {
  for (int n = 0; n < 6; ++n) ports_.In8(Port(CardPortOffset::kMixControl));
}

void CardIo::FixedPortDelay() {
  for (int n = 0; n < 7; ++n) ports_.In8(kFixedDelayPort);
}

void CardIo::WriteMixControl(uint8_t value) { ports_.Out8(Port(CardPortOffset::kMixControl), value); }

uint8_t CardIo::ReadInterruptStatus() { return ports_.In8(Port(CardPortOffset::kInterruptStatus)); }

// The address is split after bit 15: 0x12345 goes out as 0x2345, then 0x01. This leaves the high
// address register selected.
void CardIo::SetCardMemoryAddress(uint32_t address) {
  WriteRegister16(CardRegister::kCardMemoryAddressLow, static_cast<uint16_t>(address));
  WriteRegister8(CardRegister::kCardMemoryAddressHigh, static_cast<uint8_t>(address >> 16));
}

void CardIo::PokeCardByte(uint32_t address, uint8_t value) {
  SetCardMemoryAddress(address);
  ports_.Out8(Port(CardPortOffset::kCardMemoryData), value);
}

void CardIo::PokeCardBytes(uint32_t address, const uint8_t* bytes, uint32_t count) {
  if (ports_.WriteCardMemory(card_port_, address, bytes, count)) return;
  // The address is set again for each byte, so nothing depends on it advancing by itself.
  for (uint32_t n = 0; n < count; ++n) PokeCardByte(address + n, bytes[n]);
}

uint8_t CardIo::PeekCardByte(uint32_t address) {
  SetCardMemoryAddress(address);
  return ports_.In8(Port(CardPortOffset::kCardMemoryData));
}

}  // namespace mireldan
