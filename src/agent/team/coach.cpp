/*
 * Assembles the Markdown brief of one phase from fixed and computed parts and writes it twice,
 * under the phase's own name and as `CURRENT.md`. The fixed rules come first, then the body chosen
 * by phase, then the lessons and the tool section. The body texts live in another unit; the code
 * here picks the renderer and gathers what it needs from the run context. Both files carry the
 * same brief, so a reader of either one gets all of it.
 */
#include "agent/team/coach.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "agent/quality/slug.hpp"
#include "agent/team/coach_bodies.hpp"
#include "agent/team/design_contract.hpp"
#include "agent/team/evolution_memory.hpp"
#include "agent/team/knowledge_section.hpp"
#include "agent/team/mcp_tools_section.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"

namespace tolvar::agent::team {

namespace {

namespace fs = std::filesystem;

// Goes ahead of the body in every brief, gates included. It is appended directly and never passes
// through slot filling, so a brace added here would show up as written.
constexpr std::string_view kSpecPreamble =
    "## Spec preamble (non-negotiable)\n"
    "\n"
    "You are operating inside a Tolvar pipeline run governed by `TOLVAR_HOST_SPEC_V1`. Every artifact you produce "
    "MUST follow these rules:\n"
    "\n"
    "### Technical rules\n"
    "\n"
    "- Use a declared icon library (Lucide / Heroicons / Tabler). NEVER emoji as functional icons.\n"
    "- Use design tokens (CSS vars / theme keys). NEVER hardcoded hex / rgb / hsl colors in production UI.\n"
    "- Frontend `fetch` URLs MUST match an API path declared in the architecture document.\n"
    "- Wait for explicit user approval at `docs_confirm` and `preview_confirm` gates.\n"
    "- Output goes into structured markdown sections — do not invent new top-level sections, fill the ones requested "
    "below.\n"
    "\n"
    "### Visual quality rules\n"
    "\n"
    "- Typography drives hierarchy: set a type scale before touching layout.\n"
    "- Generous whitespace: spacing tokens, not cramped divs.\n"
    "- Real-looking placeholder content, not \"Lorem ipsum\" or \"Example\".\n"
    "- Every interactive element needs hover + focus + disabled states.\n"
    "- No purple/pink gradient hero sections unless the product domain demands it.\n"
    "- No default-system-font-only designs; always declare a font stack.\n"
    "- No \"Welcome to [App]\" giant centered headings with no actual content.\n"
    "- No AI-chatbot shell layouts unless the product IS a chatbot.\n"
    "- Dark mode is REQUIRED. Every UIUX doc MUST include a `@media (prefers-color-scheme: dark)` block that "
    "overrides surface/text/border tokens. Every frontend MUST wire it.\n";

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a phase is added.
std::string render_body(const state::RunContext& context, state::Phase phase, const std::string& slug) {
  using state::Phase;
  const std::string_view requirement = context.requirement;
  switch (phase) {
    case Phase::Research:
      return render_research(slug, requirement, render_knowledge_section(context));
    case Phase::Docs:
      return render_docs(slug, requirement, render_design_contract(context, phase));
    case Phase::DocsConfirm:
    case Phase::PreviewConfirm:
      return render_gate(phase, slug);
    case Phase::Spec:
      return render_spec(slug, requirement);
    case Phase::Frontend:
      return render_frontend(slug, requirement, render_design_contract(context, phase));
    case Phase::Backend:
      return render_backend(slug, requirement);
    case Phase::Quality:
      return render_quality(slug);
    case Phase::Delivery:
      return render_delivery(slug);
  }
  // Reached only by a value without a case above; the brief then still has its heading, rules and
  // closing sections.
  return {};
}

}  // namespace

// The enum counts from 0 and the names from 1, so value 0 gives `01-` and value 8 gives `09-`.
// Reordering the enumerators therefore renames the files.
std::string coach_file_name(state::Phase phase) {
  return fmt::format("{:02}-{}.md", static_cast<unsigned>(phase) + 1, state::phase_name(phase));
}

fs::path render_coach_file(const state::RunContext& context, state::Phase phase) {
  const fs::path dir = context.project_root / ".tolvar" / "coach";
  std::error_code ec;
  // An existing folder is no error here; a real failure is turned into an `Error` that names the
  // path.
  fs::create_directories(dir, ec);
  if (ec) throw Error(fmt::format("create {}: {}", dir.string(), ec.message()));

  const std::string slug = quality::resolve_slug(context);
  // Built for every phase, gates included: building it records which lessons
  // the base was shown.
  const std::string memory = build_evolution_memory(context, phase);
  const std::string body = render_body(context, phase, slug);
  const std::string tools = render_mcp_tools_section(context.project_root);

  const std::string_view name = state::phase_name(phase);
  std::string text = fmt::format(
      "# Tolvar coach — phase `{}`\n\n"
      "> Read this file and produce the required output. Then run `tolvar continue` to advance.\n\n",
      name);
  // The preamble ends with one line break, and the one added after it makes the blank line before
  // the body.
  text += kSpecPreamble;
  text += '\n';
  text += body;
  text += '\n';
  text += memory;
  text += '\n';
  text += tools;

  const std::string file = coach_file_name(phase);
  const fs::path path = dir / file;
  // The phase file goes first: if its write throws, `CURRENT.md` still holds the earlier brief.
  // `CURRENT.md` is a full copy, not a link, so it has to be rewritten at each render.
  write_atomic(path, text);
  write_atomic(dir / "CURRENT.md",
               fmt::format("<!-- Symlink-equivalent: the active phase is `{}`. See {}. -->\n", name, file) + text);
  return path;
}

}  // namespace tolvar::agent::team
