#pragma once

// The body of each phase's coach file: the role the base takes, its task, the
// exact sections and files to produce, the self-checks and the hand-over.
// Every artefact path carries the run's resolved slug.

#include <string>
#include <string_view>

#include "agent/state/phase.hpp"

namespace tolvar::agent::team {

std::string render_research(std::string_view slug, std::string_view requirement, std::string_view knowledge_section);
std::string render_docs(std::string_view slug, std::string_view requirement, std::string_view design_contract);
// For the two gates only (`docs_confirm`, `preview_confirm`).
std::string render_gate(state::Phase gate, std::string_view slug);
std::string render_spec(std::string_view slug, std::string_view requirement);
std::string render_frontend(std::string_view slug, std::string_view requirement, std::string_view design_contract);
std::string render_backend(std::string_view slug, std::string_view requirement);
std::string render_quality(std::string_view slug);
std::string render_delivery(std::string_view slug);

// Install the dev/test dependencies before running tests or lint.
std::string_view deps_before_tests_directive();
// How to start node tooling from a Windows shell; empty on every other
// system, where the advice has nothing to act on.
std::string_view windows_shell_directive();

}  // namespace tolvar::agent::team
