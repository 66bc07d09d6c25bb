#include "governance/pair_table.hpp"

#include <array>
#include <cstring>

namespace tolvar::governance::detail {
namespace {

// A table's memory while no table uses it, with the last mark it was used with.
struct Spare {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::uint8_t mark = 0;
};

// A few spares per thread bound the memory kept: a scan holds two or three
// tables at a time (the lowered text's, the code text's, a kept scan's).
constexpr std::size_t kSpares = 4;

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

// A spare of `size` entries, or an empty one.
Spare take_spare(std::size_t size) {
  if (t_spares_gone) return {};
  for (Spare& spare : t_spares.kept)
    if (spare.bytes && spare.size == size) return std::move(spare);
  return {};
}

void give_back(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, std::uint8_t mark) {
  if (!bytes || t_spares_gone) return;
  for (Spare& spare : t_spares.kept)
    if (!spare.bytes) {
      spare = Spare{std::move(bytes), size, mark};
      return;
    }
}

}  // namespace

PairTable::PairTable(std::size_t size) : size_(size) {
  Spare spare = take_spare(size);
  if (spare.bytes && spare.mark != 0xFF) {
    bytes_ = std::move(spare.bytes);
    mark_ = static_cast<std::uint8_t>(spare.mark + 1);
    return;
  }
  // New memory, or marks run out: every entry cleared, the first mark taken.
  bytes_ = spare.bytes ? std::move(spare.bytes) : std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::memset(bytes_.get(), 0, size);
  mark_ = 1;
}

PairTable::PairTable(const PairTable& other) : size_(other.size_), mark_(other.mark_) {
  // other's bytes and mark: what its memory held before does not matter.
  Spare spare = take_spare(size_);
  bytes_ = spare.bytes ? std::move(spare.bytes) : std::make_unique_for_overwrite<std::uint8_t[]>(size_);
  std::memcpy(bytes_.get(), other.bytes_.get(), size_);
}

PairTable::PairTable(PairTable&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_), mark_(other.mark_) {}

PairTable::~PairTable() { give_back(std::move(bytes_), size_, mark_); }

}  // namespace tolvar::governance::detail
