/*
 * Each call fills a register set and raises DOS interrupt 0x21, where a set carry flag means
 * failure. Read splits large requests into pieces that one segment:offset address can reach.
 */
#include "platform/dos/dos_files.h"

namespace mireldan {
namespace {

// A real-mode offset below 16 plus this stays inside one segment.
constexpr uint16_t kLargestPiece = 0xFF00;

}  // namespace

bool DosFiles::Open(const char* name, uint16_t* handle) {
  RealModeRegisters r{};
  r.eax = 0x3D00;  // open for reading
  real_.Address(name, r.ds, r.edx);
  real_.Interrupt(0x21, r);
  if (r.flags & kCarryFlag) return false;
  *handle = static_cast<uint16_t>(r.eax);
  return true;
}

uint16_t DosFiles::Read(uint16_t handle, uint8_t* into, uint16_t bytes) {
  uint16_t got = 0;
  while (got < bytes) {
    // A request for 0xFFFF bytes goes as 0xFF00, then 0xFF.
    const uint16_t piece = static_cast<uint16_t>(bytes - got < kLargestPiece ? bytes - got : kLargestPiece);
    RealModeRegisters r{};
    r.eax = 0x3F00;
    r.ebx = handle;
    r.ecx = piece;
    real_.Address(into + got, r.ds, r.edx);
    real_.Interrupt(0x21, r);
    // With carry set, AX holds an error code rather than a byte count.
    const uint16_t arrived = (r.flags & kCarryFlag) ? 0 : static_cast<uint16_t>(r.eax);
    got = static_cast<uint16_t>(got + arrived);
    // A short piece means end of file or an error; the bytes read so far still count.
    if (arrived < piece) break;
  }
  return got;
}

void DosFiles::SeekToStart(uint16_t handle) {
  RealModeRegisters r{};
  r.eax = 0x4200;  // from the start, CX:DX = 0
  r.ebx = handle;
  real_.Interrupt(0x21, r);
}

void DosFiles::Close(uint16_t handle) {
  RealModeRegisters r{};
  r.eax = 0x3E00;
  r.ebx = handle;
  real_.Interrupt(0x21, r);
}

}  // namespace mireldan
