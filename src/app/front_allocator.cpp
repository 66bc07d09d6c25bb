// The static front's `operator new` and `operator delete`: large blocks in
// huge pages. A hook judging a written text of a megabyte holds a few
// blocks of about that size (the text decoded from the payload, its lowered
// copy, the indexes over it); in ordinary pages each costs the kernel 256
// page faults, each of which takes a fresh page, clears it and charges it,
// about a tenth of such a call's time per block. A block of 256 KiB or more
// is therefore mapped on its own, aligned to and marked for transparent
// huge pages (2 MiB), where one fault brings in the whole page; where the
// kernel has none to give, the same mapping works in small pages. Smaller
// blocks come from the C library's allocator, as they would without this
// file.
//
// Only this executable replaces the allocation functions: the full program
// and the tests keep the library's own.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/huge_pages.hpp"

namespace {

using tolvar::platform::HugePageMapping;

constexpr std::size_t kLargeFrom = 256 * 1024;

// The live large blocks. A block is found again by its address, so the
// small blocks carry no header; when every slot is taken, a large block
// comes from the C library like a small one.
constexpr std::size_t kSlots = 32;
HugePageMapping slots[kSlots];
std::atomic<std::size_t> live_blocks{0};
std::atomic_flag slots_lock = ATOMIC_FLAG_INIT;

class SlotsGuard {
 public:
  SlotsGuard() {
    while (slots_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SlotsGuard() { slots_lock.clear(std::memory_order_release); }
  SlotsGuard(const SlotsGuard&) = delete;
  SlotsGuard& operator=(const SlotsGuard&) = delete;
};

// A block of at least `size` bytes in its own mapping, starting on a huge
// page; nothing when the kernel gives no memory or no slot is free.
void* map_large(std::size_t size) {
  const HugePageMapping mapping = tolvar::platform::map_huge_pages(size);
  if (mapping.data == nullptr) return nullptr;
  {
    const SlotsGuard guard;
    for (HugePageMapping& slot : slots) {
      if (slot.data != nullptr) continue;
      slot = mapping;
      live_blocks.fetch_add(1, std::memory_order_relaxed);
      return mapping.data;
    }
  }
  tolvar::platform::unmap_huge_pages(mapping);
  return nullptr;
}

// Unmaps `data` when it is a large block; false when it is not one.
bool unmap_large(void* data) {
  if (live_blocks.load(std::memory_order_relaxed) == 0) return false;
  HugePageMapping found;
  {
    const SlotsGuard guard;
    for (HugePageMapping& slot : slots) {
      if (slot.data != data) continue;
      found = slot;
      slot = HugePageMapping{};
      live_blocks.fetch_sub(1, std::memory_order_relaxed);
      break;
    }
  }
  if (found.data == nullptr) return false;
  tolvar::platform::unmap_huge_pages(found);
  return true;
}

void* allocate(std::size_t size) {
  if (size >= kLargeFrom) {
    if (void* block = map_large(size)) return block;
  }
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* block) noexcept {
  if (block == nullptr || unmap_large(block)) return;
  std::free(block);
}

}  // namespace

// The library's other forms (arrays, nothrow, sized) call these two.
void* operator new(std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
