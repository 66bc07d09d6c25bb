#pragma once

// The seven kinds of task a requirement is sorted into, and the frontend and
// backend signal words that narrow the light kind.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tolvar::agent::quality {

enum class TaskKind : std::uint8_t { Greenfield, FrontendOnly, BackendOnly, Bugfix, Refactor, DocsOnly, Light };

constexpr auto json_enum_names(TaskKind) {
  using P = std::pair<TaskKind, std::string_view>;
  return std::array{P{TaskKind::Greenfield, "greenfield"}, P{TaskKind::FrontendOnly, "frontend_only"},
                    P{TaskKind::BackendOnly, "backend_only"}, P{TaskKind::Bugfix, "bugfix"},
                    P{TaskKind::Refactor, "refactor"},       P{TaskKind::DocsOnly, "docs_only"},
                    P{TaskKind::Light, "light"}};
}

constexpr std::string_view task_kind_name(TaskKind kind) {
  return json_enum_names(TaskKind{})[static_cast<std::size_t>(kind)].second;
}

// Whether the lower-cased requirement names frontend work (pages, screens,
// styles, components, landing pages, frontend frameworks …).
bool has_frontend_signal(std::string_view lowered);
// Whether the lower-cased requirement names backend work.
bool has_backend_signal(std::string_view lowered);

}  // namespace tolvar::agent::quality
