#pragma once
// Table rows for checking Param and ScaledParam defaults field by field.

#include <gtest/gtest.h>

#include "velmarin/states/params.h"

namespace velmarin::testing {

struct ScaledRow {
  const char* name;
  const ScaledParam& actual;
  ScaledParam expected;
};

struct ParamRow {
  const char* name;
  const Param& actual;
  Param expected;
};

// Exact float comparison: every default is the nearest float of its decimal.
inline void expect_rows(std::initializer_list<ScaledRow> rows) {
  for (const ScaledRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual.value, row.expected.value);
    EXPECT_EQ(row.actual.min, row.expected.min);
    EXPECT_EQ(row.actual.max, row.expected.max);
    EXPECT_EQ(row.actual.out_min, row.expected.out_min);
    EXPECT_EQ(row.actual.out_max, row.expected.out_max);
  }
}

inline void expect_rows(std::initializer_list<ParamRow> rows) {
  for (const ParamRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual.value, row.expected.value);
    EXPECT_EQ(row.actual.min, row.expected.min);
    EXPECT_EQ(row.actual.max, row.expected.max);
  }
}

}  // namespace velmarin::testing
