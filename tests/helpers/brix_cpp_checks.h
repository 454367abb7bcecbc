// Helpers for the tests of brix.hpp: geometries made from ints, what they
// hold, and checks on its exceptions.
#ifndef TESTS_BRIX_CPP_CHECKS_H
#define TESTS_BRIX_CPP_CHECKS_H

#include "brix.hpp"
#include "brix_handles.h"

#include <gtest/gtest.h>

#include <vector>

// A geometry owning a new handle that holds the given ints.
inline brix::geometry geometry_of(const std::vector<int>& ints)
{
  return brix::geometry::adopt(handle_of(ints));
}

// The ints a geometry holds.
inline std::vector<int> contents(const brix::geometry& g)
{
  return contents(g.handle());
}

// Runs call, which must throw brix::error naming operation with this result.
template<class Call>
void expect_brix_error(Call call, const char* operation, const res_T result)
{
  try {
    call();
    ADD_FAILURE() << "no brix::error from " << operation;
  } catch(const brix::error& e) {
    EXPECT_STREQ(e.operation(), operation);
    EXPECT_EQ(e.result(), result) << operation;
  }
}

#endif
