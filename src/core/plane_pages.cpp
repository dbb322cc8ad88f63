#include "core/plane_pages.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Older C library headers lack it; kernels before 6.1 refuse it, and their khugepaged gathers the
// marked pages instead, in its own time.
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace tarvo {

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// The most planes a fork keeps: the three colour planes of a picture, with room to spare.
constexpr std::size_t kMostForkedPlanes = 8;

// How long the planes must be left alone before a page of them is gathered.
constexpr std::chrono::milliseconds kQuiet{250};

using Clock = std::chrono::steady_clock;

// When the painting last used the planes, in the clock's ticks.
std::atomic<Clock::rep> last_use{0};

uintptr_t huge_page_above(uintptr_t address) {
  return (address + kHugePage - 1) & ~(kHugePage - 1);
}

class PageGatherer {
 public:
  // Never destroyed: its thread may still be gathering while the program's statics go.
  static PageGatherer& instance() {
    static auto* gatherer = new PageGatherer;
    return *gatherer;
  }

  void add(uint8_t* begin, std::size_t bytes) {
    const auto address = reinterpret_cast<uintptr_t>(begin);
    (void)::madvise(begin, bytes, MADV_DONTFORK);
    const std::lock_guard lock(mutex_);
    mappings_.push_back({address, address + bytes, huge_page_above(address), false});
  }

  // Under the lock, so that no other fork hands a child these planes' mappings or takes them
  // from this one's meanwhile. Nothing is allocated: a child must not free what the program's
  // allocator handed out before the fork (the address sanitizer's allocator is not whole there).
  pid_t fork_with(std::span<const Plane* const> planes) {
    const std::lock_guard lock(mutex_);
    std::array<std::pair<void*, std::size_t>, kMostForkedPlanes> kept{};
    std::size_t count = 0;
    for (const Plane* plane : planes.first(std::min(planes.size(), kept.size()))) {
      const auto address = reinterpret_cast<uintptr_t>(plane->data());
      for (const Mapping& m : mappings_) {
        if (m.begin <= address && address < m.end) {
          kept[count++] = {reinterpret_cast<void*>(m.begin), m.end - m.begin};
          break;
        }
      }
    }
    for (std::size_t i = 0; i < count; ++i)
      (void)::madvise(kept[i].first, kept[i].second, MADV_DOFORK);
    const pid_t child = ::fork();
    if (child != 0) {
      for (std::size_t i = 0; i < count; ++i) {
        (void)::madvise(kept[i].first, kept[i].second, MADV_DONTFORK);
      }
    }
    return child;
  }

  void remove(uint8_t* begin) {
    const auto address = reinterpret_cast<uintptr_t>(begin);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return busy_ != address; });
    std::erase_if(mappings_, [&](const Mapping& m) { return m.begin == address; });
  }

  void gather() {
    const std::lock_guard lock(mutex_);
    for (Mapping& m : mappings_) m.wanted = true;
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    changed_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return busy_ == 0 && next_wanted() == nullptr; });
  }

  void share(int change) {
    const std::lock_guard lock(mutex_);
    sharing_ += change;
    changed_.notify_all();
  }

 private:
  struct Mapping {
    uintptr_t begin, end;
    uintptr_t next;  // the first huge page of it not yet gathered
    bool wanted;
  };

  const Mapping* next_wanted() const {
    for (const Mapping& m : mappings_) {
      if (m.wanted && m.next + kHugePage <= m.end) return &m;
    }
    return nullptr;
  }

  void run() {
    // The painting's thread and the host's reads come first; this only saves time later.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return sharing_ == 0 && next_wanted() != nullptr; });
      const Clock::time_point quiet_from =
          Clock::time_point(Clock::duration(last_use.load(std::memory_order_relaxed))) + kQuiet;
      if (Clock::now() < quiet_from) {
        changed_.wait_until(lock, quiet_from);
        continue;
      }
      auto* m = const_cast<Mapping*>(next_wanted());
      const uintptr_t page = m->next, begin = m->begin, end = m->end;
      m->next += kHugePage;
      const bool last = m->next + kHugePage > end;
      busy_ = begin;
      lock.unlock();
      // Fails where the range was never touched (nothing to gather) or the system has no huge
      // page to spare; the page stays as it is.
      (void)::madvise(reinterpret_cast<void*>(page), kHugePage, MADV_COLLAPSE);
      if (last) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
      lock.lock();
      busy_ = 0;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Mapping> mappings_;
  uintptr_t busy_ = 0;  // the mapping a page of which is being gathered
  int sharing_ = 0;     // children sharing the program's memory
  bool started_ = false;
};

}  // namespace

void add_plane_mapping(uint8_t* begin, std::size_t bytes) {
  PageGatherer::instance().add(begin, bytes);
}

void remove_plane_mapping(uint8_t* begin) {
  PageGatherer::instance().remove(begin);
}

void gather_plane_pages() {
  PageGatherer::instance().gather();
}

void wait_for_gathered_plane_pages() {
  PageGatherer::instance().wait();
}

void note_planes_in_use() {
  last_use.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

pid_t fork_with_planes(std::span<const Plane* const> planes) {
  return PageGatherer::instance().fork_with(planes);
}

PlaneMemoryShared::PlaneMemoryShared() {
  PageGatherer::instance().share(1);
}

PlaneMemoryShared::~PlaneMemoryShared() {
  PageGatherer::instance().share(-1);
}

}  // namespace tarvo
