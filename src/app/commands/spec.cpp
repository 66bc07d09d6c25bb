#include "app/commands/spec.hpp"

#include <cstddef>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "agent/state/phase.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/error.hpp"
#include "governance/clauses.hpp"

// The document is spec/TOLVAR_HOST_SPEC_V1.md, linked in byte for byte.
extern "C" const char tolvar_host_spec_text_begin[];
extern "C" const char tolvar_host_spec_text_end[];

namespace tolvar::app::commands {

namespace {

std::string clause_table() {
  std::string out = fmt::format("# {} \xE2\x80\x94 clause table\n\n", agent::state::kSpecVersion);
  out += "| ID | Layer | Level | Section | Title |\n";
  out += "|---|---|---|---|---|\n";
  for (const governance::Clause& c : governance::host_spec_clauses()) {
    out += fmt::format("| {} | {} | {} | {} | {} |\n", c.id, governance::clause_layer_name(c.layer),
                       governance::clause_level_name(c.level), c.section, c.title);
  }
  out += "\nPhase chain: ";
  for (std::size_t i = 0; i < agent::state::kAllPhases.size(); ++i) {
    if (i != 0) out += " \xE2\x86\x92 ";
    out += agent::state::phase_name(agent::state::kAllPhases[i]);
  }
  out += '\n';
  return out;
}

}  // namespace

std::string_view host_spec_text() {
  return {tolvar_host_spec_text_begin,
          static_cast<std::size_t>(tolvar_host_spec_text_end - tolvar_host_spec_text_begin)};
}

void run_spec(bool clauses_only, std::ostream& out) {
  std::string text;
  if (clauses_only) {
    text = clause_table();
  } else {
    text.reserve(host_spec_text().size() + 1);
    text.append(host_spec_text());
    text.push_back('\n');
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) throw Error("could not write to standard output");
}

}  // namespace tolvar::app::commands
