#pragma once
// The memory of the large planes, mapped on its own, and when it goes into huge pages.
//
// A fresh huge page can cost the system far more than 512 small ones: it may have to compact
// memory to find one (it does so on the spot for memory that asks for huge pages), and the large
// free blocks huge pages come from are often memory that nothing has used since the machine
// started, which the host of a virtual machine backs only as it is first written. While a picture
// is read every page of its planes is fresh, and with huge pages asked for from the start the
// read of the largest picture waits on the system for seconds. Once the picture is shown, a stroke
// walks a few dozen rows of seven planes at once, and with small pages on a wide image every row
// of every plane is another page, so the TLB, not the arithmetic, would set the cost of a dab;
// and a fork that keeps the planes (a journal's base) copies one page-table entry per page, 512
// times fewer in huge pages.
//
// So the planes are mapped in small pages as they are filled, and gather_plane_pages, called once
// the first frame is shown, has a thread of the lowest priority gather what is mapped of them into
// huge pages, a huge page at a time, and mark them for huge pages from then on. It pauses while a
// child process shares the program's memory (PlaneMemoryShared): gathering a page copies it, so a
// page the child still maps would then take twice its memory. And it waits while the user paints
// (note_planes_in_use): a page being gathered is out of the painting's reach until it is whole
// again, a few milliseconds that would land on the pointer.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/plane.h"

namespace tarvo {

// The planes' own mappings, told to the gatherer as they are made and before they are unmapped
// (which waits for a gather of that mapping's page under way).
void add_plane_mapping(uint8_t* begin, std::size_t bytes);
void remove_plane_mapping(uint8_t* begin);

// Gathers the memory of every plane mapped so far into huge pages, in the background; planes
// mapped later stay in small pages until the next call. Returns at once.
void gather_plane_pages();
// Waits until the gathering asked for so far is done (for a benchmark that measures the painting
// the program does after its first frame). Returns at once when nothing was asked for.
void wait_for_gathered_plane_pages();

// The painting is using the planes now: gathering waits until they have been left alone for a
// quarter of a second. Cheap enough for every pointer event.
void note_planes_in_use();

// Forks the program with only these of the planes' own mappings in the child: a child forked to
// keep some planes needs none of the others, and every mapping the child gets costs the fork its
// page tables and the program's next write to each of its pages a fault. The planes' mappings are
// left out of every other fork. At most eight planes; any beyond are left out too. Returns what
// fork returns.
pid_t fork_with_planes(std::span<const Plane* const> planes);

// Held while a child process shares the program's memory as it was at its fork.
class PlaneMemoryShared {
 public:
  PlaneMemoryShared();
  ~PlaneMemoryShared();
  PlaneMemoryShared(const PlaneMemoryShared&) = delete;
  PlaneMemoryShared& operator=(const PlaneMemoryShared&) = delete;
};

}  // namespace tarvo
