#include "governance/pair_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvar::governance::detail {
namespace {

// A table's memory while no table uses it, with the highest mark it holds.
struct Spare {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::uint8_t top = 0;
};

// A few spares per thread bound the memory kept: a scan holds up to four
// tables at a time (the pairs and the windows of the lowered text and of the
// code text) and the scan kept on the thread as many again.
constexpr std::size_t kSpares = 8;

constexpr std::uint8_t kLastMark = 0xFF;

struct Spares {
  std::array<Spare, kSpares> kept;
  ~Spares();
};

// Set once the thread's spares are gone: a table that outlives them (one of
// the scan kept on the thread) frees its memory instead. A plain bool is
// readable until the thread's storage goes, after every destructor.
thread_local bool t_spares_gone = false;
thread_local Spares t_spares;

Spares::~Spares() { t_spares_gone = true; }

// The smallest spare of at least `size` entries (a larger table is not
// taken for a small one while a small one fits), or new memory of `size`
// entries: its bytes may be anything, so it counts as out of marks.
Spare memory_for(std::size_t size) {
  Spare* best = nullptr;
  if (!t_spares_gone)
    for (Spare& spare : t_spares.kept)
      if (spare.bytes && spare.capacity >= size && (best == nullptr || spare.capacity < best->capacity)) best = &spare;
  if (best != nullptr) return std::move(*best);
  return Spare{std::make_unique_for_overwrite<std::uint8_t[]>(size), size, kLastMark};
}

// Keeps `bytes` in a free place, or in place of a smaller spare: a larger
// one serves more tables.
void give_back(std::unique_ptr<std::uint8_t[]> bytes, std::size_t capacity, std::uint8_t top) {
  if (!bytes || t_spares_gone) return;
  Spare* place = nullptr;
  for (Spare& spare : t_spares.kept) {
    if (!spare.bytes) {
      place = &spare;
      break;
    }
    if (spare.capacity < capacity && (place == nullptr || spare.capacity < place->capacity)) place = &spare;
  }
  if (place != nullptr) *place = Spare{std::move(bytes), capacity, top};
}

}  // namespace

PairTable::PairTable(std::size_t size) : size_(size) {
  Spare spare = memory_for(size);
  bytes_ = std::move(spare.bytes);
  capacity_ = spare.capacity;
  if (spare.top != kLastMark) {
    mark_ = top_ = static_cast<std::uint8_t>(spare.top + 1);
    return;
  }
  // New memory, or marks run out: every byte cleared, the first mark taken.
  std::memset(bytes_.get(), 0, capacity_);
  mark_ = top_ = 1;
}

PairTable::PairTable(const PairTable& other) : size_(other.size_), mark_(other.mark_) {
  // other's entries and mark; the memory's bytes past them stay as they
  // were, so its highest mark is kept too.
  Spare spare = memory_for(size_);
  bytes_ = std::move(spare.bytes);
  capacity_ = spare.capacity;
  top_ = std::max(spare.top, other.top_);
  std::memcpy(bytes_.get(), other.bytes_.get(), size_);
}

PairTable::PairTable(PairTable&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      size_(other.size_),
      capacity_(other.capacity_),
      mark_(other.mark_),
      top_(other.top_) {}

PairTable::~PairTable() { give_back(std::move(bytes_), capacity_, top_); }

}  // namespace tolvar::governance::detail
