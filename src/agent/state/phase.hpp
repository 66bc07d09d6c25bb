#pragma once

// The nine phases of the delivery pipeline and the three gates at which a run
// waits for the user, with the wire names used in every file and message.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tolvar::agent::state {

enum class Phase : std::uint8_t {
  Research,
  Docs,
  DocsConfirm,
  Spec,
  Frontend,
  PreviewConfirm,
  Backend,
  Quality,
  Delivery,
};

enum class Gate : std::uint8_t { Clarify, DocsConfirm, PreviewConfirm };

constexpr auto json_enum_names(Phase) {
  return std::array{
      std::pair{Phase::Research, std::string_view("research")},
      std::pair{Phase::Docs, std::string_view("docs")},
      std::pair{Phase::DocsConfirm, std::string_view("docs_confirm")},
      std::pair{Phase::Spec, std::string_view("spec")},
      std::pair{Phase::Frontend, std::string_view("frontend")},
      std::pair{Phase::PreviewConfirm, std::string_view("preview_confirm")},
      std::pair{Phase::Backend, std::string_view("backend")},
      std::pair{Phase::Quality, std::string_view("quality")},
      std::pair{Phase::Delivery, std::string_view("delivery")},
  };
}

constexpr auto json_enum_names(Gate) {
  return std::array{
      std::pair{Gate::Clarify, std::string_view("clarify")},
      std::pair{Gate::DocsConfirm, std::string_view("docs_confirm")},
      std::pair{Gate::PreviewConfirm, std::string_view("preview_confirm")},
  };
}

constexpr std::string_view phase_name(Phase phase) {
  return json_enum_names(Phase{})[static_cast<std::size_t>(phase)].second;
}

constexpr std::string_view gate_name(Gate gate) {
  return json_enum_names(Gate{})[static_cast<std::size_t>(gate)].second;
}

// The phase as its type name ("DocsConfirm"), as sentences about a phase's
// own work write it.
constexpr std::string_view phase_type_name(Phase phase) {
  constexpr std::array<std::string_view, 9> kNames{"Research", "Docs",           "DocsConfirm",
                                                   "Spec",     "Frontend",       "PreviewConfirm",
                                                   "Backend",  "Quality",        "Delivery"};
  return kNames[static_cast<std::size_t>(phase)];
}

// The phase with this exact wire name.
std::optional<Phase> phase_from_name(std::string_view name);

inline constexpr std::array<Phase, 9> kAllPhases{Phase::Research, Phase::Docs,    Phase::DocsConfirm,
                                                 Phase::Spec,     Phase::Frontend, Phase::PreviewConfirm,
                                                 Phase::Backend,  Phase::Quality,  Phase::Delivery};

}  // namespace tolvar::agent::state
