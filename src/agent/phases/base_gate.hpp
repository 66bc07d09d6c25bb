#pragma once

// The process-wide gate on turns sent to the base. Chat turns, session-driver
// turns, director turns and each critic review take one permit right before
// the turn and drop it when the turn ends; background warm-up only tries.
// A holder never waits for a second permit, so the gate cannot lock itself.

#include <cstdint>
#include <optional>
#include <stop_token>

#include "agent/phases/fifo_semaphore.hpp"

namespace tolvar::agent::phases {

using BaseSlot = FifoSemaphore::Permit;

// Largest number of permits the gate holds; larger settings are clamped.
inline constexpr std::uint64_t kMaxBaseConcurrency = (std::uint64_t{1} << 61) - 1;

// TOLVAR_BASE_CONCURRENCY, trimmed ("+" allowed); unset, malformed or 0 give 1.
std::uint64_t base_concurrency();

// The gate, created on first use with `base_concurrency()` permits; the
// environment is not read again afterwards.
FifoSemaphore& base_gate();

// Waits (first come, first served) for a permit. Nothing only when `stop` is
// requested while waiting; the cancelled waiter holds nothing afterwards.
std::optional<BaseSlot> acquire_base_slot(std::stop_token stop = {});

// A permit when one is free at this moment; never waits.
std::optional<BaseSlot> try_acquire_base_slot();

}  // namespace tolvar::agent::phases
