/*
 * Turns a free-form seat label into that seat's enum value, remit text, query vocabulary and
 * knowledge directories. One constant table holds a row per seat, and every lookup reaches it
 * through the same path: the label is normalised, compared with each row's label list, and the
 * matching row is handed back by pointer. The public functions then copy one member out of that
 * row, or give an empty result when no row matched. Nothing here changes at run time, so calls
 * share no mutable state and may come in any order.
 */
#include "agent/team/seat_labels.hpp"

#include <array>

#include "core/text.hpp"

namespace tolvar::agent::team {
namespace {

using plan::Seat;

// One table row. It owns nothing: the views and spans point at the constant arrays and literals
// below, so whatever a row refers to must have static storage. Spans are used because the arrays
// differ in length, which makes each a different type, while the rows need one type.
struct SeatScope {
  Seat seat;
  std::span<const std::string_view> labels;
  std::string_view query_bias;
  std::span<const std::string_view> domains;
  std::string_view remit;
};

// Labels are compared exactly with a trimmed, lower-cased key, so an entry written as "PM" or "pm
// " could not match. Keep a label in one list only: the scan stops at the first row that holds it.
constexpr std::array<std::string_view, 5> kProductLabels{"pm", "product", "researcher", "product-manager",
                                                         "product-researcher"};
constexpr std::array<std::string_view, 3> kArchitectLabels{"architect", "tech-lead", "architecture"};
constexpr std::array<std::string_view, 5> kDesignLabels{"ui", "ux", "uiux", "designer", "uiux-designer"};
constexpr std::array<std::string_view, 3> kFrontendLabels{"fe", "frontend", "frontend-engineer"};
constexpr std::array<std::string_view, 3> kBackendLabels{"be", "backend", "backend-engineer"};
constexpr std::array<std::string_view, 2> kQaLabels{"qa", "qa-engineer"};
constexpr std::array<std::string_view, 2> kSecurityLabels{"security", "security-engineer"};
constexpr std::array<std::string_view, 4> kDevopsLabels{"sre", "devops", "release", "devops-engineer"};

// The array sizes here are written by hand. An initializer too many fails to compile, but one too
// few leaves an empty string at the end, which callers would receive as a directory name. Lists
// may overlap, as "database" does for the architect and backend seats.
constexpr std::array<std::string_view, 3> kProductDomains{"experts/product-manager", "product", "industries"};
constexpr std::array<std::string_view, 6> kArchitectDomains{"experts/architect", "architecture", "api",
                                                            "database",          "backend",      "development"};
constexpr std::array<std::string_view, 4> kDesignDomains{"experts/uiux-designer", "design", "design-systems",
                                                         "frontend"};
constexpr std::array<std::string_view, 5> kFrontendDomains{"experts/frontend-lead", "experts/uiux-designer", "frontend",
                                                           "design", "cross-platform"};
constexpr std::array<std::string_view, 7> kBackendDomains{"experts/backend-lead", "experts/architect", "backend", "api",
                                                          "database",             "architecture",      "security"};
constexpr std::array<std::string_view, 4> kQaDomains{"experts/qa-lead", "testing", "performance", "observability"};
constexpr std::array<std::string_view, 3> kSecurityDomains{"security", "compliance", "00-governance"};
constexpr std::array<std::string_view, 5> kDevopsDomains{"experts/devops", "cicd", "operations",
                                                         "release-engineering", "cloud-native"};

// Six of the remits are also the role sentences of the continuous session's
// phase directives, so a seat's turn and the phase it stands for read alike.
constexpr std::string_view kProductManagerRemit =
    R"~(You are now working as a senior product manager. Your remit: turn the raw requirement into a clear product definition — who it's for, the core jobs to be done, the competitive landscape, and the non-negotiable patterns the build must honor. Think from the user's and the market's point of view first.)~";
// The remits are raw strings with a "~" delimiter, so parentheses and quotes inside the text need
// no escapes; only the full closing sequence ends the literal. A line break typed inside would
// become part of the remit.
constexpr std::string_view kArchitectRemit =
    R"~(You are now working as a senior architect / tech lead. Your remit: translate the three approved documents into an executable implementation spec and a task breakdown — concrete, sequenced, and traceable back to the PRD's requirement ids so coverage maps 1:1.)~";
constexpr std::string_view kUiuxDesignerRemit =
    R"~(You are now working as a senior UI/UX designer. Your remit: a deliberate design system delivered as REAL files on the blackboard — write `design-tokens.json` (the token source of truth: a typographic scale, a color palette, spacing, radii, and the component list) AND `design-tokens.css` (the same tokens as CSS custom properties the frontend imports — never hardcoded values). Declare an icon library (Lucide / Heroicons / Tabler — never emoji) and specify every component state. It must read as intentional craft, never a template.)~";
constexpr std::string_view kFrontendEngineerRemit =
    R"~(You are now working as a senior frontend engineer. Your remit: implement the UI from the approved design system — a single source of truth for design tokens, the declared icon library only, every component state present, and every data call wired to the architecture's API contract.)~";
constexpr std::string_view kBackendEngineerRemit =
    R"~(You are now working as a senior backend engineer. Your remit: implement the server in clean layers, with every endpoint matching the architecture's API table, inputs validated, a consistent error envelope, and tests that exercise each route.)~";
constexpr std::string_view kQaEngineerRemit =
    R"~(You are now working as a senior QA + security engineer. Your remit: run the project's REAL build / test / lint, fix what fails, and do a genuine security pass (secrets, input validation, safe error handling) — sign off only on what actually passes.)~";
constexpr std::string_view kSecurityEngineerRemit =
    R"~(You are now working as a senior security engineer. Your remit: a genuine security pass — no hardcoded secrets, every input validated, safe error handling, a sound auth/session posture — sign off only on what actually holds.)~";
constexpr std::string_view kDevopsEngineerRemit =
    R"~(You are now working as a senior DevOps / release engineer. Your remit: verify the production build, capture the runtime evidence, and write the exact deployment recipe so this can ship — without mutating any remote system.)~";

// Members are filled by position: seat, labels, vocabulary, domains, remit. Vocabulary and remit
// have the same type, so swapping them in a row still compiles and would put the remit into
// knowledge queries.
const std::array<SeatScope, 8>& seat_scopes() {
  // Static storage is what lets this function return a reference and lets scope_of hand out row
  // pointers that stay valid after the call.
  static constexpr std::array<SeatScope, 8> kScopes{{
      {Seat::ProductManager, kProductLabels, "product requirements scope acceptance user story jobs to be done",
       kProductDomains, kProductManagerRemit},
      {Seat::Architect, kArchitectLabels,
       "architecture API contract data model system design layering module boundaries", kArchitectDomains,
       kArchitectRemit},
      {Seat::UiuxDesigner, kDesignLabels,
       "design system tokens typography color spacing component states icon library", kDesignDomains,
       kUiuxDesignerRemit},
      {Seat::FrontendEngineer, kFrontendLabels,
       "frontend UI component design tokens accessibility responsive fetch API state", kFrontendDomains,
       kFrontendEngineerRemit},
      {Seat::BackendEngineer, kBackendLabels,
       "backend API endpoint route database schema validation error handling layering", kBackendDomains,
       kBackendEngineerRemit},
      {Seat::QaEngineer, kQaLabels, "testing test coverage assertion regression edge case independence", kQaDomains,
       kQaEngineerRemit},
      {Seat::SecurityEngineer, kSecurityLabels,
       "security authentication authorization injection secret vulnerability session", kSecurityDomains,
       kSecurityEngineerRemit},
      {Seat::DevopsEngineer, kDevopsLabels, "devops CI CD deploy pipeline build release rollback infrastructure",
       kDevopsDomains, kDevopsEngineerRemit},
  }};
  return kScopes;
}

// Finds the row for a label, or null when the label is blank or in no list. For " QA " the key
// becomes "qa", the five rows before QaEngineer fail to match, and the pointer to the sixth is
// returned. Callers must test for null before reading the row.
const SeatScope* scope_of(std::string_view label) {
  const std::string key = text::to_lower_ascii(text::trim(label));
  // A blank label names no seat. Leaving here also keeps it from matching an empty entry, should a
  // label list ever contain one.
  if (key.empty()) return nullptr;
  for (const SeatScope& scope : seat_scopes()) {
    for (std::string_view known : scope.labels)
      if (known == key) return &scope;
  }
  return nullptr;
}

}  // namespace

// Copies the enum value out, so the caller never sees the table row.
std::optional<Seat> resolve_seat_label(std::string_view label) {
  const SeatScope* scope = scope_of(label);
  if (!scope) return std::nullopt;
  return scope->seat;
}

// An empty string can only mean that the label did not resolve, since each row has a remit.
std::string seat_remit(std::string_view seat_label) {
  const SeatScope* scope = scope_of(seat_label);
  return scope ? std::string(scope->remit) : std::string();
}

std::string seat_query_bias(std::string_view seat_label) {
  const SeatScope* scope = scope_of(seat_label);
  return scope ? std::string(scope->query_bias) : std::string();
}

// The span views a static array and does not depend on the argument, so the label may be a
// temporary and the result can be kept. An unresolved label gives an empty span, which a loop
// simply passes over.
std::span<const std::string_view> seat_knowledge_domains(std::string_view seat_label) {
  const SeatScope* scope = scope_of(seat_label);
  return scope ? scope->domains : std::span<const std::string_view>();
}

// Puts the seat's vocabulary in front of the query. With "security-engineer" and "login form" the
// result is "security authentication authorization injection secret vulnerability session login
// form". An empty query for a known seat yields the vocabulary followed by one trailing blank.
std::string bias_query(std::string_view seat_label, std::string_view query) {
  const std::string bias = seat_query_bias(seat_label);
  // Returning early keeps the joining blank out, so a query for an unknown seat comes back without
  // a leading space.
  if (bias.empty()) return std::string(query);
  return bias + " " + std::string(query);
}

}  // namespace tolvar::agent::team
