#include "agent/phases/base_gate.hpp"

#include <algorithm>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::agent::phases {

std::uint64_t base_concurrency() {
  const auto raw = env::get("TOLVAR_BASE_CONCURRENCY");
  if (!raw) return 1;
  const auto value = env::parse_u64(text::trim(*raw));
  if (!value || *value == 0) return 1;
  return std::min(*value, kMaxBaseConcurrency);
}

FifoSemaphore& base_gate() {
  // Function-local static: created exactly once, concurrent first callers
  // wait for it; never destroyed while the process runs tasks.
  static FifoSemaphore* gate = new FifoSemaphore(base_concurrency());
  return *gate;
}

std::optional<BaseSlot> acquire_base_slot(std::stop_token stop) { return base_gate().acquire(std::move(stop)); }

std::optional<BaseSlot> try_acquire_base_slot() { return base_gate().try_acquire(); }

}  // namespace tolvar::agent::phases
