// SPDX-License-Identifier: MIT
// Must not compile: a streamer that cannot be built from the class it is registered for.
#include <torva/pstream.h>

class A : public torva::TStreamableBase {};
class B : public torva::TStreamableBase {};

class BStreamer : public torva::TStreamerOf<B> {
 public:
  using TStreamerOf::TStreamerOf;
  void Read(torva::ipstream&, std::uint32_t) override {}
  void Write(torva::opstream&) override {}
  std::uint32_t DataVersion() override { return 0; }
};

static const torva::TStreamableRegistration<A, BStreamer> reg("A");
