// SPDX-License-Identifier: MIT
// Must not compile: a class without a default constructor registered to be built from records.
#include <torva/pstream.h>

class Sized : public torva::TStreamableBase {
 public:
  explicit Sized(int n) : n_(n) {}
  int n_;
};

class SizedStreamer : public torva::TStreamerOf<Sized> {
 public:
  using TStreamerOf::TStreamerOf;
  void Read(torva::ipstream&, std::uint32_t) override {}
  void Write(torva::opstream&) override {}
  std::uint32_t DataVersion() override { return 0; }
};

static const torva::TStreamableRegistration<Sized, SizedStreamer> reg("Sized");
