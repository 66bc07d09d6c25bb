#pragma once

// The plan of a goal-driven build: steps given to team seats, with their
// dependencies, a mechanical acceptance criterion and the evidence that proves
// each step done. These records are stored in `.tolvar/plan.json` exactly as
// declared here (field order is file order).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::agent::plan {

// The eight team seats, in seat order (later code relies on the order:
// "frontend-engineer and every seat after it" are the engineering seats).
enum class Seat {
  ProductManager,
  Architect,
  UiuxDesigner,
  FrontendEngineer,
  BackendEngineer,
  QaEngineer,
  SecurityEngineer,
  DevopsEngineer,
};
constexpr bool is_engineering_seat(Seat seat) { return seat >= Seat::FrontendEngineer; }
constexpr auto json_enum_names(Seat) {
  using P = std::pair<Seat, std::string_view>;
  return std::array{P{Seat::ProductManager, "product-manager"},     P{Seat::Architect, "architect"},
                    P{Seat::UiuxDesigner, "uiux-designer"},         P{Seat::FrontendEngineer, "frontend-engineer"},
                    P{Seat::BackendEngineer, "backend-engineer"},   P{Seat::QaEngineer, "qa-engineer"},
                    P{Seat::SecurityEngineer, "security-engineer"}, P{Seat::DevopsEngineer, "devops-engineer"}};
}

enum class StepKind { Build, Review };
constexpr auto json_enum_names(StepKind) {
  using P = std::pair<StepKind, std::string_view>;
  return std::array{P{StepKind::Build, "build"}, P{StepKind::Review, "review"}};
}

enum class AcceptanceSpec { SourcePresent, BuildTest, Contract, DesignTokensPresent, ReviewClean, TurnSettled };
constexpr auto json_enum_names(AcceptanceSpec) {
  using A = AcceptanceSpec;
  using P = std::pair<A, std::string_view>;
  return std::array{P{A::SourcePresent, "source-present"}, P{A::BuildTest, "build-test"},
                    P{A::Contract, "contract"},            P{A::DesignTokensPresent, "design-tokens-present"},
                    P{A::ReviewClean, "review-clean"},     P{A::TurnSettled, "turn-settled"}};
}

enum class StepStatus { Pending, Active, Done, Blocked };
constexpr auto json_enum_names(StepStatus) {
  using P = std::pair<StepStatus, std::string_view>;
  return std::array{P{StepStatus::Pending, "pending"}, P{StepStatus::Active, "active"}, P{StepStatus::Done, "done"},
                    P{StepStatus::Blocked, "blocked"}};
}

// The stored names ("frontend-engineer", "done", …).
std::string_view seat_id(Seat seat);
std::string_view step_kind_name(StepKind kind);
std::string_view acceptance_name(AcceptanceSpec acceptance);
std::string_view status_name(StepStatus status);

// --- evidence contracts ---------------------------------------------------------

// Real source files exist.
struct SourcePresent {
  bool operator==(const SourcePresent&) const = default;
};
// The build and tests are clean.
struct BuildClean {
  bool operator==(const BuildClean&) const = default;
};
// Frontend and backend agree with the API contract.
struct ContractMatches {
  bool operator==(const ContractMatches&) const = default;
};
// The file at `path` exists.
struct FileExists {
  std::string path;
  bool operator==(const FileExists&) const = default;
};
// The file at `path` contains `needle`.
struct FileContains {
  std::string path;
  std::string needle;
  bool operator==(const FileContains&) const = default;
};
// The named test passes; with no name, the tests pass.
struct TestPasses {
  std::optional<std::string> name;
  bool operator==(const TestPasses&) const = default;
};
// The running app answers `method` `path` (with `status` when given).
struct RouteResponds {
  std::string method;
  std::string path;
  std::optional<std::uint16_t> status;
  bool operator==(const RouteResponds&) const = default;
};
// An entry the base proposed that was unusable; `detail` says why.
struct Malformed {
  std::string detail;
  bool operator==(const Malformed&) const = default;
};

// One piece of evidence a step declares. Alternatives in wire order; equality
// is same kind and equal fields.
using EvidenceContract =
    std::variant<SourcePresent, BuildClean, ContractMatches, FileExists, FileContains, TestPasses, RouteResponds,
                 Malformed>;

// The `kind` tag of a contract ("source-present", "file-exists", …).
std::string_view evidence_kind_name(const EvidenceContract& contract);

// Appends `contract` unless an equal one is already in `list`; true when appended.
bool push_unique(std::vector<EvidenceContract>& list, EvidenceContract contract);

// --- steps and the plan ---------------------------------------------------------

struct PlanStep {
  std::string id;
  std::string title;
  Seat seat = Seat::FrontendEngineer;
  StepKind kind = StepKind::Build;
  std::vector<std::string> depends_on;
  AcceptanceSpec acceptance = AcceptanceSpec::SourcePresent;
  std::vector<EvidenceContract> evidence;
  StepStatus status = StepStatus::Pending;

  bool operator==(const PlanStep&) const = default;

  static constexpr std::string_view json_name = "PlanStep";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("id", &PlanStep::id, kRequired), field("title", &PlanStep::title, kRequired),
                           field("seat", &PlanStep::seat, kRequired), field("kind", &PlanStep::kind, kRequired),
                           field("depends_on", &PlanStep::depends_on),
                           field("acceptance", &PlanStep::acceptance, kRequired),
                           field("evidence", &PlanStep::evidence), field("status", &PlanStep::status, kRequired));
  }
};

struct Plan {
  std::vector<PlanStep> steps;
  std::vector<std::string> risks;
  std::vector<std::string> open_questions;

  bool operator==(const Plan&) const = default;

  // Each step's status as its stored text, in plan order.
  std::vector<std::string> step_statuses() const;

  static constexpr std::string_view json_name = "Plan";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("steps", &Plan::steps, json::kRequired), field("risks", &Plan::risks),
                           field("open_questions", &Plan::open_questions));
  }
};

}  // namespace tolvar::agent::plan

namespace tolvar::json {

// An evidence entry is an object whose `kind` key (anywhere among its keys)
// names the variant and whose other keys hold that variant's fields.
template <>
struct Codec<agent::plan::EvidenceContract> {
  static void read(JsonReader& reader, agent::plan::EvidenceContract& out);
  static Value write(const agent::plan::EvidenceContract& contract);
  static bool empty(const agent::plan::EvidenceContract&) { return false; }
};

}  // namespace tolvar::json
