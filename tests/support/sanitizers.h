// SPDX-License-Identifier: MIT
// Which sanitizer a test program is built with, for the few tests whose depth or size a sanitizer
// limits. The thread sanitizer records at most 65,536 frames of one stack, so the deep tests go
// less deep under it.
#ifndef TORVA_TESTS_SUPPORT_SANITIZERS_H
#define TORVA_TESTS_SUPPORT_SANITIZERS_H

namespace torva_test {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

}  // namespace torva_test

#endif  // TORVA_TESTS_SUPPORT_SANITIZERS_H
