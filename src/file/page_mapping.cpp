#include "file/page_mapping.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarvo {

void map_pages_ahead(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const long page_size = sysconf(_SC_PAGESIZE);
  if (data == nullptr || page_size <= 0) return;
  // Only the pages wholly inside the buffer: the partial pages at its ends may belong to other
  // allocations, and are mapped by the first write anyway.
  const auto page = static_cast<uintptr_t>(page_size);
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
  if (end <= begin) return;
  // Fails on kernels before 5.14 and under memory pressure; the pages are then mapped on demand.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

PageMapper::PageMapper(std::vector<Rows> buffers, int64_t band_rows) {
  int64_t tallest = 0;
  for (const Rows& b : buffers) tallest = std::max(tallest, b.rows);
  if (tallest == 0 || band_rows <= 0) return;
  try {
    thread_ = std::thread([buffers = std::move(buffers), band_rows, tallest] {
      for (int64_t top = 0; top < tallest; top += band_rows) {
        for (const Rows& b : buffers) {
          const int64_t rows = std::min(band_rows, b.rows - top);
          if (rows > 0) map_pages_ahead(b.data + b.row_bytes * top, b.row_bytes * rows);
        }
      }
    });
  } catch (const std::system_error&) {
    // No thread: each page is mapped by its first write.
  }
}

}  // namespace tarvo
