/*
 * Checks the built-in pictures against figures written down in the table at the end. Each test
 * runs once per table entry and scans the whole pixel array, first for the palette indices used,
 * then for where the non-zero pixels lie.
 */
#include "assets/pictures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace mireldan {
namespace {

// Both pictures are whole frames: 200 rows of 320 bytes, nothing more.
static_assert(sizeof(ClosingPicture) == 64000 && sizeof(LogoTexture) == 64000);

struct Box {
  int left, top, right, bottom;  // inclusive
};

// The picture is held by reference, so copying a case copies no pixels and the array must outlive
// it.
struct PictureCase {
  std::string name;
  const Picture& picture;
  std::set<int> indices;
  Box non_zero;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, UsesExactlyItsIndices) {
  std::set<int> used;
  for (uint8_t index : GetParam().picture) used.insert(index);
  EXPECT_EQ(used, GetParam().indices);
}

TEST_P(PictureTest, NonZeroPixelsLieWithinItsBox) {
  const Box& box = GetParam().non_zero;
  int outside = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!GetParam().picture[y * kScreenWidth + x]) continue;
      const bool inside = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
      // Only the first stray pixel is reported by position; the rest are just counted, so a
      // shifted picture does not flood the log.
      if (!inside && outside++ == 0) ADD_FAILURE() << "first pixel outside at (" << x << ", " << y << ")";
    }
  EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltIn, PictureTest,
    ::testing::Values(PictureCase{"ClosingPicture", ClosingPicture, {0, 1, 3, 4, 6, 7, 11}, {69, 39, 251, 160}},
                      PictureCase{
                          "LogoTexture", LogoTexture, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14}, {52, 51, 267, 148}}),
    [](const ::testing::TestParamInfo<PictureCase>& test) { return test.param.name; });

}  // namespace
}  // namespace mireldan
