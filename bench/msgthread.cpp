// SPDX-License-Identifier: MIT
// The message queue: posting and dispatching on one thread, waking a waiting loop from another
// thread (against a bare condition-variable round trip), and the processor time a loop uses
// while it waits for a message.
#include <torva/msgthread.h>
#include <torva/platform/system.h>

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

using namespace torva::platform;

constexpr std::uint16_t kPing = 0x0400;

void BM_PostPeekDispatch(benchmark::State& state) {
  std::int64_t handled = 0;
  const HWND window = RegisterWindow([&handled](HWND, std::uint16_t, std::uint16_t, std::int32_t) {
    ++handled;
    return 0;
  });
  tagMSG msg;
  for (auto _ : state) {
    PostMessage(window, kPing, 0, 0);
    PeekMessage(&msg, 0, 0, 0, kPeekRemove);
    DispatchMessage(&msg);
  }
  DestroyWindow(window);
  state.SetItemsProcessed(handled);
}
BENCHMARK(BM_PostPeekDispatch);

// One round trip: post to a loop thread that sleeps in WaitMessage, its window answers.
void BM_CrossThreadWake(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable answered;
  std::uint64_t answers = 0;
  std::atomic<HWND> window{0};
  std::atomic<std::uint32_t> loopId{0};
  std::thread loop([&] {
    window = RegisterWindow([&](HWND, std::uint16_t, std::uint16_t, std::int32_t) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++answers;
      }
      answered.notify_one();
      return 0;
    });
    loopId = GetCurrentThreadId();
    torva::TMsgThread thread(torva::TMsgThread::ThisThread);
    thread.Run();
  });
  while (loopId == 0) std::this_thread::yield();
  std::uint64_t expected = 0;
  for (auto _ : state) {
    PostMessage(window, kPing, 0, 0);
    ++expected;
    std::unique_lock<std::mutex> lock(mutex);
    answered.wait(lock, [&] { return answers == expected; });
  }
  PostThreadMessage(loopId, kMsgQuit, 0, 0);
  loop.join();
}
BENCHMARK(BM_CrossThreadWake)->UseRealTime();

// The baseline for the round trip: two threads and two condition variables, each side
// notifying after it lets go of the lock, as the queue does.
void BM_CondVarRoundTrip(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable toWorker, toMain;
  std::uint64_t asked = 0, answered = 0;
  bool stop = false;
  std::thread worker([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        toWorker.wait(lock, [&] { return stop || asked > answered; });
        if (stop) return;
        ++answered;
      }
      toMain.notify_one();
    }
  });
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++asked;
    }
    toWorker.notify_one();
    std::unique_lock<std::mutex> lock(mutex);
    toMain.wait(lock, [&] { return answered == asked; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  toWorker.notify_one();
  worker.join();
}
BENCHMARK(BM_CondVarRoundTrip)->UseRealTime();

// A loop thread with nothing to do: the counter is the processor time it used per second of
// waiting (0 for a wait that sleeps; about 1 for one that spins).
void BM_IdleLoopProcessorTime(benchmark::State& state) {
  std::atomic<std::uint32_t> loopId{0};
  clockid_t loopClock{};
  std::thread loop([&] {
    pthread_getcpuclockid(pthread_self(), &loopClock);
    loopId = GetCurrentThreadId();
    torva::TMsgThread thread(torva::TMsgThread::ThisThread);
    thread.Run();
  });
  while (loopId == 0) std::this_thread::yield();
  auto cpu = [&] {
    timespec t{};
    clock_gettime(loopClock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  double cpuSeconds = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    const double cpuBefore = cpu();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wallSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    cpuSeconds += cpu() - cpuBefore;
  }
  PostThreadMessage(loopId, kMsgQuit, 0, 0);
  loop.join();
  state.counters["cpu_per_wall_second"] = wallSeconds > 0 ? cpuSeconds / wallSeconds : 0;
}
BENCHMARK(BM_IdleLoopProcessorTime)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
