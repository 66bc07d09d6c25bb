#include "governance/rules.hpp"

#include <optional>

#include "governance/check_bound.hpp"
#include "governance/globs.hpp"
#include "governance/path_facts.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
namespace {

// Lower-case texts whose presence marks a file as able to hold a server's set-up.
const std::vector<std::string>& server_scope_markers() {
  static const std::vector<std::string> markers = [] {
    std::vector<std::string> m;
    for (const char* tail : {"listen", "use(", "get(", "post(", "put(", "delete("}) m.push_back(std::string("app.") + tail);
    for (const char* verb : {"post", "put", "delete", "get"}) m.push_back(std::string("export async function ") + verb);
    for (const char* fixed : {"createserver", "http.server", "fastapi", "express(", "from 'express'", "from \"express\"",
                              "flask(", "django", "actix_web", "axum::", "jsonwebtoken", "jwt.sign", "jwt.verify",
                              "req.session", "express-session", "set-cookie", "getsession", "getserversession"})
      m.emplace_back(fixed);
    return m;
  }();
  return markers;
}

// A gate's answer before its check is called. A gate that throws lets the
// check run, which then meets the same fault under its own guard, as it did
// before it was gated.
enum class GateAnswer { refused, admitted, threw };

GateAnswer ask_gate(const RuleGate& gate, FileType type, std::string_view content,
                    const std::optional<detail::SharedText>& lowered) noexcept {
  try {
    if (!gate.admits_file(type)) return GateAnswer::refused;
    const bool admitted = lowered ? gate.admits_text(content, *lowered) : gate.admits_text(content);
    return admitted ? GateAnswer::admitted : GateAnswer::refused;
  } catch (...) {
    return GateAnswer::threw;
  }
}

Decision run_admitted(const RuleEntry& rule, GateAnswer answer, std::string_view path, std::string_view content) {
  if (answer != GateAnswer::admitted) return run_check_guarded(rule.check, path, content);
  const AdmittedGate admitted(*rule.gate, path, content);
  return run_check_guarded(rule.check, path, content);
}

bool clause_disabled(std::string_view clause, const GovernancePolicy& policy) {
  if (policy.disabled_clauses.empty()) return false;
  const std::string folded = detail::lower(clause);
  for (const auto& entry : policy.disabled_clauses)
    if (detail::lower(entry) == folded) return true;
  return false;
}

}  // namespace

Decision run_check_guarded(CheckFn check, std::string_view path, std::string_view content) noexcept {
  try {
    return check(path, content);
  } catch (...) {
    // A broken check must never block a write nor hide later findings.
    return Decision::pass();
  }
}

bool is_server_scope_file(std::string_view path, std::string_view content) {
  const detail::PathFacts::Lease facts(path);
  const std::string_view name = path.substr(facts->name_at());
  if (detail::ext_in(facts->extension(), {"ts", "js", "mjs", "cjs", "conf"}) &&
      (name.starts_with("server.") || name.starts_with("next.config") || name.starts_with("middleware.") ||
       name == "nginx.conf"))
    return true;
  const detail::SharedText folded = detail::lowered(content);
  for (const auto& marker : server_scope_markers())
    if (detail::contains(folded, marker)) return true;
  return false;
}

namespace {

// Runs the table in slot order, handing each kept finding to `take`, which
// says whether to go on.
template <class Take>
void visit_findings(std::string_view path, std::string_view content, const GovernancePolicy& policy,
                    bool gate_server_checks, Take&& take) {
  try {
    if (is_path_excluded(path, policy.excluded_paths)) return;
    // The views many checks share are made once for the whole table.
    const detail::ScanScope scan(content, detail::Searches::many);
    const detail::PinnedText pinned(content);
    const bool skip_server_wide = gate_server_checks && !is_server_scope_file(path, content);
    // Each rule's gate is the opening test of its check: a rule it turns
    // away would pass, so it is not called. The path's facts are found once,
    // here, for the gates and for every check that asks about the path.
    const detail::PathFacts::Lease facts(path, detail::PathFacts::Lease::Text::kept);
    const FileType type{facts->extension(), facts->gated_type()};
    // A small text's scan keeps all its views, so the gates share one handle
    // of the lowered copy; a large one's may let it go between checks. Where
    // the copy cannot be made, each gate asks for it and meets that itself.
    std::optional<detail::SharedText> lowered;
    if (detail::ScanText* text = detail::active_scan(); text != nullptr && text->worth_keeping()) {
      try {
        lowered.emplace(text->lowered());
      } catch (...) {
        lowered.reset();
      }
    }
    for (const auto& rule : rule_table()) {
      honour_check_bound();
      if (skip_server_wide && rule.server_wide) continue;
      const GateAnswer answer = ask_gate(*rule.gate, type, content, lowered);
      if (answer == GateAnswer::refused) continue;
      Decision d = run_admitted(rule, answer, path, content);
      if (!d.fired) continue;
      if (clause_disabled(d.clause, policy)) continue;
      if (!take(std::move(d))) return;
    }
  } catch (...) {
    // Fail open: the driver itself never reports an error.
  }
}

}  // namespace

Decision scan_content_with_policy(std::string_view path, std::string_view content, const GovernancePolicy& policy,
                                  bool gate_server_checks) {
  Decision first = Decision::pass();
  visit_findings(path, content, policy, gate_server_checks, [&](Decision d) {
    first = std::move(d);
    return false;
  });
  return first;
}

std::vector<Decision> scan_content_findings_with_policy(std::string_view path, std::string_view content,
                                                        const GovernancePolicy& policy, bool gate_server_checks) {
  std::vector<Decision> findings;
  visit_findings(path, content, policy, gate_server_checks, [&](Decision d) {
    findings.push_back(std::move(d));
    return true;
  });
  return findings;
}

bool clause_blocks(std::string_view clause) { return clause.starts_with("QK-SEC-"); }

}  // namespace tolvar::governance
