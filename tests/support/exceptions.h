// SPDX-License-Identifier: MIT
// Asserting that a call throws a given exception with a given message.
//
//   EXPECT_TRUE(torva_test::ThrowsWithMessage<torva::xmsg>([] { torva::TXBase::Raise("x"); },
//   "x"));
//
// The result fails when the call returns, throws another type, or throws E with another what().
#ifndef TORVA_TESTS_SUPPORT_EXCEPTIONS_H
#define TORVA_TESTS_SUPPORT_EXCEPTIONS_H

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace torva_test {

template <typename E, typename Call>
::testing::AssertionResult ThrowsWithMessage(Call&& call, const std::string& message) {
  try {
    call();
  } catch (const E& e) {
    if (message == e.what()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "threw \"" << e.what() << "\", expected \"" << message << "\"";
  } catch (...) {
    try {
      throw;
    } catch (const std::exception& e) {
      return ::testing::AssertionFailure() << "threw another type, with \"" << e.what() << "\"";
    } catch (...) {
      return ::testing::AssertionFailure() << "threw something that is no std::exception";
    }
  }
  return ::testing::AssertionFailure() << "threw nothing";
}

}  // namespace torva_test

#endif  // TORVA_TESTS_SUPPORT_EXCEPTIONS_H
