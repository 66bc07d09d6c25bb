#include "agent/state/ui_text.hpp"

#include <utility>

namespace tolvar::agent::state {

namespace {

constexpr std::pair<std::string_view, std::string_view> kEnglish[] = {
    {"continuous.phase_truncated",
     "[warn] {} phase was truncated (base hit its turn limit); keeping what was produced, continuing."},
    {"continuous.phase_truncated_degraded",
     "[DEGRADED] {} phase was truncated AND its key deliverables are missing ({}); the output is incomplete — the "
     "quality/hard gates downstream will catch this. Re-run or /continue to finish."},
    {"continuous.node.docs", "docs gate"},
    {"continuous.node.preview", "preview gate"},
    {"continuous.node.quality", "quality"},
    {"continuous.governance_rework_intro",
     "These real source files have governance violations (emoji-as-icon / hardcoded colors / AI-slop). Fix only "
     "these: replace hardcoded colors with design tokens, replace emoji with an icon library (Lucide / Heroicons / "
     "Tabler), strip AI-template filler; change nothing else."},
    {"base.fail.idle",
     "Base produced no output for {}s with no tool running — it looks hung, or the run budget was reached. While a "
     "tool is running Tolvar keeps waiting as long as the base stays alive; for the no-tool idle window raise "
     "TOLVAR_IDLE_TIMEOUT_SECS, or retry or switch base"},
    {"base.fail.auth.claude",
     "Base not logged in — run `claude auth login`, or set CLAUDE_CODE_OAUTH_TOKEN (from `claude setup-token`) for "
     "headless use, then /continue"},
    {"base.fail.auth.codex", "codex not logged in / auth failed — run `codex login` (or check your API key), then /continue"},
    {"base.fail.auth.opencode",
     "opencode not logged in / auth failed — run `opencode auth login` (or check your API key), then /continue"},
    {"base.fail.auth.generic",
     "Base not logged in / auth failed — run the base's login command (or check your API key), then /continue"},
    {"base.fail.ratelimit",
     "Base hit a rate limit — wait for it to reset (see the base's message below), or /model to switch model, or "
     "switch base"},
    {"base.fail.overloaded", "Base is overloaded (busy) — retry shortly, or /model to a lighter model, or switch base"},
    {"base.fail.network", "Cannot reach the base model endpoint — check your network or proxy settings"},
    {"base.fail.network.ssl",
     "SSL / certificate verification failed — check your proxy or corporate cert (NODE_EXTRA_CA_CERTS)"},
    {"base.fail.context", "Context exceeded the base limit — /compact to shrink, or switch to a larger-context model"},
    {"base.fail.exited", "Base process exited (code {})"},
};

}  // namespace

std::string ui_text(std::string_view key) {
  for (const auto& [k, text] : kEnglish)
    if (k == key) return std::string(text);
  return {};
}

std::string ui_text_args(std::string_view key, std::initializer_list<std::string_view> args) {
  const std::string text = ui_text(key);
  std::string out;
  auto next = args.begin();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = text.find("{}", pos);
    if (at == std::string::npos || next == args.end()) {
      out.append(text, pos, std::string::npos);
      break;
    }
    out.append(text, pos, at - pos);
    out.append(*next++);
    pos = at + 2;
  }
  return out;
}

}  // namespace tolvar::agent::state
