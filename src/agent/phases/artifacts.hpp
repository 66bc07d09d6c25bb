#pragma once

// The artefact kinds that seats hand each other, and what each seat reads.

#include <cstdint>
#include <span>
#include <string_view>

namespace tolvar::agent::phases {

enum class ArtifactKind : std::uint8_t {
  Requirement,
  Prd,
  Architecture,
  Uiux,
  ApiContract,
  DataModel,
  DesignTokens,
  Acceptance,
  Code,
  QaFloor,
  SecurityFloor,
};

// The kinds a seat (by id, "frontend-engineer" …) declares it reads; empty for an unknown seat.
std::span<const ArtifactKind> seat_declared_inputs(std::string_view seat_id);

}  // namespace tolvar::agent::phases
