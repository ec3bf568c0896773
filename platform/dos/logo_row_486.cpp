// The logo's row for the 486: the C++ row's four texels, gathered into a
// word through the byte registers, the upper two moved up by bswap, so no
// shift or or joins them; the mask of zero texels as there.
#include "video/logo.h"
#include "video/logo_row.h"

namespace mireldan {
namespace {

void DrawWords(const uint8_t* source, const uint32_t* index, uint8_t* out, uint32_t words) {
  uint32_t texels, keep, scratch;
  asm volatile(
      "1:\n\t"
      "movl 12(%[index]), %[scratch]\n\t"
      "movb (%[source],%[scratch]), %b[texels]\n\t"
      "movl 8(%[index]), %[scratch]\n\t"
      "movb (%[source],%[scratch]), %h[texels]\n\t"
      "bswap %[texels]\n\t"  // texels 3 and 2 in the upper half
      "movl 4(%[index]), %[scratch]\n\t"
      "movb (%[source],%[scratch]), %h[texels]\n\t"
      "movl (%[index]), %[scratch]\n\t"
      "movb (%[source],%[scratch]), %b[texels]\n\t"
      // Bit 7 of each lane set where the texel is zero, then the lane filled.
      "movl %[texels], %[keep]\n\t"
      "andl $0x7F7F7F7F, %[keep]\n\t"
      "addl $0x7F7F7F7F, %[keep]\n\t"
      "orl %[texels], %[keep]\n\t"
      "notl %[keep]\n\t"
      "andl $0x80808080, %[keep]\n\t"
      "leal (%[keep],%[keep]), %[scratch]\n\t"
      "shrl $7, %[keep]\n\t"
      "subl %[keep], %[scratch]\n\t"
      "andl (%[out]), %[scratch]\n\t"
      "orl %[texels], %[scratch]\n\t"
      "movl %[scratch], (%[out])\n\t"
      "addl $16, %[index]\n\t"
      "addl $4, %[out]\n\t"
      "decl %[words]\n\t"
      "jnz 1b"
      : [texels] "=&Q"(texels), [keep] "=&r"(keep), [scratch] "=&r"(scratch), [index] "+r"(index), [out] "+r"(out),
        [words] "+rm"(words)
      : [source] "r"(source)
      : "memory", "cc");
}

}  // namespace

void DrawLogoRowWords(const uint8_t* source, const uint32_t* index, uint8_t* out) {
  DrawWords(source, index, out, kLogoColumns / 4);
  // The last word overlaps the one before; a pixel drawn twice is unchanged.
  DrawWords(source, index + kLogoColumns - 4, out + kLogoColumns - 4, 1);
}

}  // namespace mireldan
