#pragma once
// Whether the processor has 16-byte vectors. Without them the compiler
// splits the chunked paths into single bytes, and the plain loops win.
namespace mireldan {

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
inline constexpr bool kByteVectors = true;
#else
inline constexpr bool kByteVectors = false;
#endif

// Whether a 32-byte path is built beside the 16-byte one: on x86-64, as AVX2
// code that runs only where WideByteVectorsRun() says so.
#if defined(__x86_64__)
inline constexpr bool kWideByteVectors = true;
#else
inline constexpr bool kWideByteVectors = false;
#endif

// Whether this processor runs the 32-byte path: it has AVX2 and the system
// saves its registers. Asks the processor each time, which a virtual machine
// makes slow: the effects keep the answer in their state.
bool WideByteVectorsRun();

}  // namespace mireldan
