// SPDX-License-Identifier: MIT
// Per-thread message queues and the window registry.
//
// Each thread's queue is made on its first use of a message service and registered under a
// thread number; a window belongs to the thread that registered it. Posting looks the queue up
// under the registry lock, then appends under the queue's own lock and wakes the owner; the two
// locks are never held together. A waiting thread sleeps on its queue's condition variable and
// checks the queue under the same lock that posters take, so a message posted just before the
// wait begins is seen and a wait never misses its wake-up.
#include <torva/platform/system.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace torva::platform {
namespace {

struct Queue {
  explicit Queue(std::uint32_t id) : threadId(id) {}

  const std::uint32_t threadId;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<tagMSG> messages;  // posted messages, oldest first
  bool quitPending = false;
  std::int16_t quitStatus = 0;
};

struct Window {
  std::shared_ptr<const WindowProc> proc;
  std::uint32_t ownerThread;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, std::shared_ptr<Queue>> queues;
  std::unordered_map<HWND, Window> windows;
  std::uint32_t nextThreadId = 1;
  HWND nextWindow = 1;
};

// Never destroyed: queues of threads that end during process exit still unregister safely.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// The calling thread's queue, registered for as long as the thread lives.
class ThreadQueue {
 public:
  ThreadQueue() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::uint32_t id = registry.nextThreadId;
    while (id == 0 || registry.queues.count(id) != 0) ++id;
    registry.nextThreadId = id + 1;
    queue_ = std::make_shared<Queue>(id);
    registry.queues.emplace(id, queue_);
  }
  ~ThreadQueue() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.queues.erase(queue_->threadId);
    for (auto it = registry.windows.begin(); it != registry.windows.end();) {
      it = it->second.ownerThread == queue_->threadId ? registry.windows.erase(it) : std::next(it);
    }
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  Queue& queue() { return *queue_; }

 private:
  std::shared_ptr<Queue> queue_;
};

Queue& CurrentQueue() {
  thread_local ThreadQueue holder;
  return holder.queue();
}

std::uint32_t Milliseconds() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(now);  // wraps, as a 32-bit tick count does
}

bool Append(Queue& queue, HWND hwnd, std::uint16_t message, std::uint16_t wParam,
            std::int32_t lParam) {
  const tagMSG entry{hwnd, message, wParam, lParam, Milliseconds(), {0, 0}};
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.messages.size() >= kMaxQueuedMessages) return false;
    try {
      queue.messages.push_back(entry);
    } catch (const std::bad_alloc&) {
      return false;  // reported like a full queue
    }
  }
  queue.arrived.notify_one();  // only the owning thread waits on its queue
  return true;
}

// The queue of thread `threadId`, or null when no live thread has that number.
std::shared_ptr<Queue> FindQueue(std::uint32_t threadId) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.queues.find(threadId);
  return it == registry.queues.end() ? nullptr : it->second;
}

bool Selects(const tagMSG& message, HWND hwnd, std::uint16_t first, std::uint16_t last) {
  if (hwnd != 0 && message.hwnd != hwnd) return false;
  if (first == 0 && last == 0) return true;
  return message.message >= first && message.message <= last;
}

}  // namespace

std::uint32_t GetCurrentThreadId() { return CurrentQueue().threadId; }

HWND RegisterWindow(WindowProc proc) {
  if (!proc) return 0;
  const std::uint32_t owner = GetCurrentThreadId();
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  HWND hwnd = registry.nextWindow;
  while (hwnd == 0 || registry.windows.count(hwnd) != 0) ++hwnd;
  registry.nextWindow = hwnd + 1;
  try {
    registry.windows.emplace(hwnd,
                             Window{std::make_shared<const WindowProc>(std::move(proc)), owner});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return hwnd;
}

bool DestroyWindow(HWND hwnd) {
  const std::uint32_t self = GetCurrentThreadId();
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.windows.find(hwnd);
  if (it == registry.windows.end() || it->second.ownerThread != self) return false;
  registry.windows.erase(it);
  return true;
}

bool PostMessage(HWND hwnd, std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
  if (hwnd == 0) return Append(CurrentQueue(), 0, message, wParam, lParam);
  std::uint32_t owner = 0;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(hwnd);
    if (it == registry.windows.end()) return false;
    owner = it->second.ownerThread;
  }
  std::shared_ptr<Queue> queue = FindQueue(owner);
  return queue != nullptr && Append(*queue, hwnd, message, wParam, lParam);
}

bool PostThreadMessage(std::uint32_t threadId, std::uint16_t message, std::uint16_t wParam,
                       std::int32_t lParam) {
  std::shared_ptr<Queue> queue = FindQueue(threadId);
  return queue != nullptr && Append(*queue, 0, message, wParam, lParam);
}

void PostQuitMessage(std::int16_t status) {
  Queue& queue = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.quitPending = true;
    queue.quitStatus = status;
  }
  queue.arrived.notify_one();  // only the owning thread waits on its queue
}

bool PeekMessage(tagMSG* msg, HWND hwnd, std::uint16_t first, std::uint16_t last,
                 std::uint16_t flags) {
  if (msg == nullptr) return false;
  Queue& queue = CurrentQueue();
  const bool remove = (flags & kPeekRemove) != 0;
  std::lock_guard<std::mutex> lock(queue.mutex);
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (!Selects(*it, hwnd, first, last)) continue;
    *msg = *it;
    if (remove) queue.messages.erase(it);
    return true;
  }
  if (!queue.quitPending) return false;
  const tagMSG quit{0, kMsgQuit,       static_cast<std::uint16_t>(queue.quitStatus),
                    0, Milliseconds(), {0, 0}};
  if (!Selects(quit, hwnd, first, last)) return false;
  *msg = quit;
  if (remove) queue.quitPending = false;
  return true;
}

void WaitMessage() {
  Queue& queue = CurrentQueue();
  std::unique_lock<std::mutex> lock(queue.mutex);
  queue.arrived.wait(lock, [&queue] { return !queue.messages.empty() || queue.quitPending; });
}

bool TranslateMessage(const tagMSG* /*msg*/) { return false; }

std::int32_t DispatchMessage(const tagMSG* msg) {
  if (msg == nullptr || msg->hwnd == 0) return 0;
  const std::uint32_t self = GetCurrentThreadId();
  std::shared_ptr<const WindowProc> proc;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(msg->hwnd);
    if (it == registry.windows.end() || it->second.ownerThread != self) return 0;
    proc = it->second.proc;
  }
  // Called outside every lock: the procedure may post, register or destroy windows.
  return (*proc)(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace torva::platform
