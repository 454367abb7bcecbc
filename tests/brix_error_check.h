// Checks on the exceptions of brix.hpp, shared by its test files.
#ifndef TESTS_BRIX_ERROR_CHECK_H
#define TESTS_BRIX_ERROR_CHECK_H

#include "brix.hpp"

#include <gtest/gtest.h>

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
