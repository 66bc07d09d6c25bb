/*
 * Maps a seat id to the fixed list of artefact kinds that the seat reads.
 */
#include "agent/phases/artifacts.hpp"

#include <array>

namespace tolvar::agent::phases {

namespace {

using K = ArtifactKind;
// These arrays have static storage, so the spans handed out stay valid for the whole program; a
// list built inside the function would leave them dangling.
constexpr std::array kProductManager{K::Requirement};
constexpr std::array kArchitectOrUiux{K::Requirement, K::Prd};
constexpr std::array kFrontend{K::Prd, K::Uiux, K::DesignTokens, K::ApiContract};
constexpr std::array kBackend{K::Architecture, K::ApiContract, K::DataModel};
constexpr std::array kQa{K::Requirement, K::Acceptance, K::Code, K::QaFloor};
constexpr std::array kSecurity{K::Code, K::SecurityFloor};
constexpr std::array kDevops{K::Code};

}  // namespace

std::span<const ArtifactKind> seat_declared_inputs(std::string_view seat) {
  // Ids are compared exactly, including case: "QA-Engineer" matches nothing and gets the empty
  // span.
  if (seat == "product-manager") return kProductManager;
  if (seat == "architect" || seat == "uiux-designer") return kArchitectOrUiux;
  if (seat == "frontend-engineer") return kFrontend;
  if (seat == "backend-engineer") return kBackend;
  if (seat == "qa-engineer") return kQa;
  if (seat == "security-engineer") return kSecurity;
  if (seat == "devops-engineer") return kDevops;
  return {};
}

}  // namespace tolvar::agent::phases
