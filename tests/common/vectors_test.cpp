/*
 * Checks the fixed-size float and bool vectors. A brace list fills from the first element and
 * zeroes the rest, and a list that is too long throws. The named components x to w read and write
 * the vector's own storage. Copies and moves must leave the components bound to the new object,
 * which the tests check by freeing the source first.
 */
#include "velmarin/math/vectors.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace velmarin::math {
namespace {

TEST(Vectors, InitializerListFillsFromFirstAndZeroesTheRest) {
  const float3 v{1};
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 0.0f);
  const float4 zero{};
  for (const float e : zero) EXPECT_EQ(e, 0.0f);
}

TEST(Vectors, TooLongListIsRejected) {
  EXPECT_THROW((float2{1, 2, 3}), std::logic_error);
  // The throw is provoked again so that its message can be checked.
  try {
    float2 v{1, 2, 3};
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Col::fixed: initialiser list is too long");
  }
}

TEST(Vectors, ComponentsReadTheirOwnElements) {
  float4 v{1, 2, 3, 4};
  EXPECT_EQ(v.x.get(), 1.0f);
  EXPECT_EQ(v.x.ref(), v[0]);
  EXPECT_EQ(v.w.get(), 4.0f);
  v.z.set(7);
  EXPECT_EQ(v[2], 7.0f);
  v.y.ref() *= 3;
  EXPECT_EQ(v[1], 6.0f);
}

TEST(Vectors, CopyComponentsStayBoundToTheCopy) {
  auto source = std::make_unique<float2>(float2{1, 2});
  float2 copy(*source);
  copy.y.ref() = 5;
  EXPECT_EQ(copy[1], 5.0f);
  EXPECT_EQ((*source)[1], 2.0f);
  source.reset();  // under ASan a component still bound to the source would fault here
  copy.y.set(6);
  EXPECT_EQ(copy.y.get(), 6.0f);
}

TEST(Vectors, AssignmentAndMoveKeepBindings) {
  float3 a{1, 2, 3};
  float3 b{};
  b = a;
  b.x = 9.0f;
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_EQ(b[0], 9.0f);

  auto moved_from = std::make_unique<float3>(float3{4, 5, 6});
  // After the source is freed, z of the moved vector must still reach the vector's own third
  // element.
  float3 moved(std::move(*moved_from));
  moved_from.reset();
  moved.z.ref() += 1;
  EXPECT_EQ(moved[2], 7.0f);

  b.y = a.x;  // component assignment copies the value, not the binding
  a.x = 3.0f;
  EXPECT_EQ(b[1], 1.0f);
}

}  // namespace
}  // namespace velmarin::math
