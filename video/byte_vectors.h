#pragma once
// Whether the processor has 16-byte vectors. Without them the compiler
// splits the chunked paths into single bytes, and the plain loops win.
namespace mireldan {

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
inline constexpr bool kByteVectors = true;
#else
inline constexpr bool kByteVectors = false;
#endif

}  // namespace mireldan
