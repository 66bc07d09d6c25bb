#pragma once

// Memory straight from the kernel in whole huge pages (2 MiB), aligned to
// them and marked for transparent huge pages: where the kernel has one free,
// a megabyte costs one page fault instead of 256, each of which takes a
// fresh page, clears it and charges it (about a tenth of a 1 MB hook write's
// time). Where the kernel has no huge page to give, the same mapping works
// in small pages.
//
// Header-only: the static front's allocation functions use it before
// anything else of the program is set up.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tolvar::platform {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// One mapping: what the kernel gave (`base`, `length`) and the aligned
// block inside it (`data`, `size`, whole huge pages).
struct HugePageMapping {
  void* base = nullptr;
  std::size_t length = 0;
  char* data = nullptr;
  std::size_t size = 0;
};

// A block of at least `at_least` bytes; an empty mapping (data null) when
// the kernel gives no memory.
inline HugePageMapping map_huge_pages(std::size_t at_least) noexcept {
  const std::size_t size = (at_least + kHugePage - 1) / kHugePage * kHugePage;
  // One huge page more than needed, so an aligned start lies inside.
  const std::size_t length = size + kHugePage;
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return {};
  const auto start = (reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
  char* data = reinterpret_cast<char*>(start);
  (void)::madvise(data, size, MADV_HUGEPAGE);  // without it the block still works, in small pages
  return {base, length, data, size};
}

inline void unmap_huge_pages(const HugePageMapping& mapping) noexcept {
  if (mapping.base != nullptr) ::munmap(mapping.base, mapping.length);
}

// A mapping owned: unmapped when dropped.
class HugePageBlock {
 public:
  HugePageBlock() = default;
  explicit HugePageBlock(std::size_t at_least) noexcept : mapping_(map_huge_pages(at_least)) {}
  HugePageBlock(const HugePageBlock&) = delete;
  HugePageBlock& operator=(const HugePageBlock&) = delete;
  HugePageBlock(HugePageBlock&& other) noexcept : mapping_(std::exchange(other.mapping_, {})) {}
  HugePageBlock& operator=(HugePageBlock&& other) noexcept {
    if (this != &other) {
      unmap_huge_pages(mapping_);
      mapping_ = std::exchange(other.mapping_, {});
    }
    return *this;
  }
  ~HugePageBlock() { unmap_huge_pages(mapping_); }

  char* data() const noexcept { return mapping_.data; }
  std::size_t size() const noexcept { return mapping_.size; }

 private:
  HugePageMapping mapping_;
};

}  // namespace tolvar::platform
