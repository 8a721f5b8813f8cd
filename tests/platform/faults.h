// SPDX-License-Identifier: MIT
// A system-call table that misbehaves on demand: a fixture puts it in place of the real calls of
// the POSIX layer for one test and counts every call.
#ifndef TORVA_TESTS_PLATFORM_FAULTS_H
#define TORVA_TESTS_PLATFORM_FAULTS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/posix.h"
#include "support/sanitizers.h"

namespace torva_test {

enum class Call {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kFsync,
  kRename,
  kLink,
  kUnlink,
  kMmap,
  kMprotect,
  kMunmap,
  kCount
};

struct Faults {
  // Call number `at` (from 1; 0: every call) of kind `call` fails with `error`.
  struct Rule {
    Call call = Call::kCount;
    int at = 0;
    int error = 0;
  };
  Rule rules[2];
  // Every call is interrupted (EINTR) once before it goes through; a close is carried out first,
  // as Linux does.
  bool interrupt_each = false;
  // A write passes at most this many bytes on.
  std::size_t write_cap = SIZE_MAX;

  int calls[static_cast<int>(Call::kCount)] = {};
  int opened = 0;  // descriptors the real open handed out
  int interrupted[static_cast<int>(Call::kCount)] = {};
  int count(Call call) const { return calls[static_cast<int>(call)]; }

  // These faults and call `at` of `call` failing with `error` (two rules at most).
  Faults And(Call call, int at, int error) const {
    Faults more = *this;
    (more.rules[0].call == Call::kCount ? more.rules[0] : more.rules[1]) = Rule{call, at, error};
    return more;
  }
  // These faults with every call interrupted once first.
  Faults Interrupting() const {
    Faults more = *this;
    more.interrupt_each = true;
    return more;
  }
};

// No fault; each call failing; each call interrupted once.
inline Faults NoFaults() { return Faults(); }
inline Faults Fail(Call call, int at, int error) { return Faults().And(call, at, error); }
inline Faults Interrupted() { return Faults().Interrupting(); }

// Runs `body` on a new thread with a stack of `stack_size` bytes (and no spare stack segments yet).
void RunOnThread(const std::function<void()>& body, std::size_t stack_size);

// The faults in force; reset by each FaultyCalls fixture.
Faults& ActiveFaults();

// The table that obeys ActiveFaults(), forwarding to the real calls.
torva::platform::posix::SystemCalls FaultyTable();

// Puts the faulty table in place for the test and the real one back after it.
class FaultyCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ActiveFaults() = Faults();
    torva::platform::posix::ReplaceCalls(FaultyTable());
  }
  void TearDown() override {
    torva::platform::posix::ReplaceCalls(torva::platform::posix::RealCalls());
  }
  Faults& faults() { return ActiveFaults(); }
};

}  // namespace torva_test

#endif  // TORVA_TESTS_PLATFORM_FAULTS_H
