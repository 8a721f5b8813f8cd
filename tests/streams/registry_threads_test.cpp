// SPDX-License-Identifier: MIT
// Registrations on one thread (what loading and unloading a plug-in does) while other threads
// read and write streams. Run under ThreadSanitizer (./dev.sh tsan) this shows any access of the
// registry that is not ordered against a change; in every build it checks that each stream sees
// the classes it needs throughout.
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class Point : public torva::TStreamableBase {
 public:
  std::int32_t x = 0;
};

class PointStreamer : public torva::TStreamerOf<Point> {
 public:
  using TStreamerOf::TStreamerOf;
  void Read(torva::ipstream& is, std::uint32_t) override {
    obj().x = static_cast<std::int32_t>(is.readWord32());
  }
  void Write(torva::opstream& os) override { os.writeWord32(static_cast<std::uint32_t>(obj().x)); }
  std::uint32_t DataVersion() override { return 1; }
};

// A class of its own for the churn, so that each registration binds a type as a plug-in does.
class Plugged : public Point {};
class PluggedStreamer : public torva::TStreamerOf<Plugged> {
 public:
  using TStreamerOf::TStreamerOf;
  void Read(torva::ipstream&, std::uint32_t) override {}
  void Write(torva::opstream&) override {}
  std::uint32_t DataVersion() override { return 1; }
};

constexpr int kPoints = 40;

std::string WritePoints() {
  std::vector<std::unique_ptr<Point>> points;
  std::stringbuf buffer;
  torva::opstream out(&buffer);
  for (int i = 0; i < kPoints; ++i) {
    points.push_back(std::make_unique<Point>());
    points.back()->x = i;
    out << static_cast<torva::TStreamableBase*>(points.back().get());
  }
  EXPECT_TRUE(out.good());
  return buffer.str();
}

TEST(RegistryThreads, StreamsReadWhileAnotherThreadRegisters) {
  const torva::TStreamableRegistration<Point, PointStreamer> point("TPoint");
  const std::string bytes = WritePoints();

  std::atomic<bool> stop{false};
  std::thread churn([&stop] {
    // Names that sort before, between and after the one the streams read, in both orders, so
    // that the records and bindings the readers search are rebuilt around it.
    const char* const kNames[] = {"TA", "TPlugged", "TZ", "TPoint"};
    while (!stop.load()) {
      std::vector<std::unique_ptr<torva::TStreamableRegistration<Plugged, PluggedStreamer>>> regs;
      for (const char* name : kNames) {
        regs.push_back(
            std::make_unique<torva::TStreamableRegistration<Plugged, PluggedStreamer>>(name, 2));
      }
      while (!regs.empty()) regs.erase(regs.begin());
    }
  });

  constexpr int kReaders = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&bytes, &failures] {
      for (int round = 0; round < 200; ++round) {
        std::stringbuf in_buffer(bytes);
        torva::ipstream in(&in_buffer);
        for (int i = 0; i < kPoints; ++i) {
          torva::TStreamableBase* read = nullptr;
          in >> read;
          auto* p = dynamic_cast<Point*>(read);
          if (!in.good() || p == nullptr || p->x != i) failures.fetch_add(1);
          delete read;
        }
        // The write side looks up the name bound to the type.
        Point point;
        std::stringbuf out_buffer;
        torva::opstream out(&out_buffer);
        out << point;
        if (!out.good()) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  stop.store(true);
  churn.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
