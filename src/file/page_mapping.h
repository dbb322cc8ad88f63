#pragma once
// Image files: mapping the pages of fresh memory ahead of its first use.
//
// The first write to each page of a large fresh allocation traps into the kernel, which zero-fills
// the page and maps it; for a whole image that costs about as much as writing every byte again.
// When a long single-threaded pass (a decoder) is about to fill a buffer, another thread can map
// the pages first and take that cost off the filling thread.

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarvo {

// Maps every whole page of [data, data + bytes) writable without reading or writing a byte of it,
// so it may run while other threads use the same memory. Best effort: where the system cannot do
// this the call does nothing, and each page is mapped by its first write as usual.
void map_pages_ahead(void* data, std::size_t bytes);

// Maps the pages of several buffers on a thread of its own, a band of rows at a time across all
// of them, in the order their writers fill them, so that the writers find them mapped. Best
// effort: without a thread each page is mapped by its first write.
class PageMapper {
 public:
  struct Rows {
    uint8_t* data;
    std::size_t row_bytes;
    int64_t rows;
  };
  // band_rows rows of every buffer, then the next band_rows, and so on: one band the size of the
  // tallest buffer maps the buffers one after the other.
  PageMapper(std::vector<Rows> buffers, int64_t band_rows);
  ~PageMapper() { wait(); }
  PageMapper(const PageMapper&) = delete;
  PageMapper& operator=(const PageMapper&) = delete;

  // Waits until every page is mapped: before memory is freed or moved.
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace tarvo
