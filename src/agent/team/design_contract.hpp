#pragma once

// The design-system block of the `docs` and `frontend` briefs: one complete
// design system bound to the run (the user's `/design` choice, else the
// direction the UI/UX document declared, else one recommended from the
// requirement's wording), its token file quoted whole, the anti-AI-slop rules,
// pointers to the reference tables, and the user's seed template.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::team {

// The design systems a run can bind, by file name under
// `knowledge/design-systems/`.
inline constexpr std::array<std::string_view, 8> kDesignArchetypes = {
    "modern-minimal", "editorial-clean", "tech-utility",  "soft-warm",
    "bold-geometric", "brutalist-bold",  "glass-aurora", "premium-luxury",
};

struct DesignRecommendation {
  std::string_view name;   // one of kDesignArchetypes
  std::string_view label;  // the product type shown to the model
};

// The contract text for the phase; empty when neither the design-system file
// nor the seed-template file could be read. Never fails.
std::string render_design_contract(const state::RunContext& context, state::Phase phase);

// The one design system the UI/UX document's "visual direction" section
// names; nothing when the section is missing or names none or several.
std::optional<std::string_view> detect_declared_archetype(std::string_view uiux);

// The design system the requirement's product type suggests.
DesignRecommendation recommend_design_system(std::string_view requirement);

}  // namespace tolvar::agent::team
