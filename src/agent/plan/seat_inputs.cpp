/*
 * Gives each seat the fixed list of artifact kinds it reads; adding a kind to a seat means a
 * changed document that maps to that kind sends the seat's steps back to pending.
 */
#include "agent/plan/seat_inputs.hpp"

namespace tolvar::agent::plan {

std::vector<records::ArtifactKind> seat_declared_inputs(Seat seat) {
  using K = records::ArtifactKind;
  switch (seat) {
    case Seat::ProductManager: return {K::Requirement};
    case Seat::Architect: return {K::Requirement, K::Prd};
    case Seat::UiuxDesigner: return {K::Requirement, K::Prd};
    case Seat::FrontendEngineer: return {K::Prd, K::Uiux, K::DesignTokens, K::ApiContract};
    case Seat::BackendEngineer: return {K::Architecture, K::ApiContract, K::DataModel};
    case Seat::QaEngineer: return {K::Requirement, K::Acceptance, K::Code, K::QaFloor};
    case Seat::SecurityEngineer: return {K::Code, K::SecurityFloor};
    case Seat::DevopsEngineer: return {K::Code};
  }
  // A seat that matches no case declares no inputs, so its steps go stale only through a
  // dependency.
  return {};
}

}  // namespace tolvar::agent::plan
