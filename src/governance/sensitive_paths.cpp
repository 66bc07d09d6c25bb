#include "governance/sensitive_paths.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "governance/client_state_checks.hpp"
#include "governance/injection_checks.hpp"
#include "governance/rules.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"
#include "governance/secrets.hpp"

namespace tolvar::governance {
namespace {

constexpr std::array<std::string_view, 5> kSensitiveDirs = {".git", ".ssh", ".aws", ".claude", ".vscode"};

// Order matters: it decides which name a message shows when several match.
constexpr std::array<std::string_view, 14> kSensitiveFiles = {
    ".env",    ".env.local",    ".env.production", ".env.development", ".tolvarrc", "credentials", "credentials.json",
    "service-account.json", ".npmrc", ".netrc",  ".pypirc",          "id_rsa",    "id_ed25519",  "id_ecdsa"};

// 22 spaces: the messages' fixed layout.
constexpr std::string_view kGap = "                      ";

std::string folded_slashes(std::string_view path) {
  std::string out = text::to_lower_ascii(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

// Whether `text` equals `lower`, a lower-case word, ignoring ASCII case.
bool equals_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0)) != lower[i]) return false;
  }
  return true;
}

// The path's segments after lexical normalisation: empty and "." segments
// dropped, ".." removing the segment before it.
std::vector<std::string_view> normalized_segments(std::string_view folded) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= folded.size()) {
    std::size_t slash = folded.find('/', pos);
    if (slash == std::string_view::npos) slash = folded.size();
    const std::string_view seg = folded.substr(pos, slash - pos);
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!seg.empty() && seg != ".") {
      out.push_back(seg);
    }
    pos = slash + 1;
  }
  return out;
}

}  // namespace

Decision check_sensitive_path_write(std::string_view path, std::string_view /*content*/) {
  // Segments are cut at either slash and compared ignoring ASCII case, on the
  // path as written: no folded copy is made for a path that passes.
  // Every sensitive folder's name starts with '.', which folding leaves as it is.
  static_assert(std::all_of(kSensitiveDirs.begin(), kSensitiveDirs.end(),
                            [](std::string_view dir) { return dir.starts_with('.'); }));
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = pos;
    while (slash < path.size() && !is_slash(path[slash])) ++slash;
    const std::string_view segment = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (!segment.starts_with('.')) continue;
    for (std::string_view dir : kSensitiveDirs) {
      if (!equals_folded(segment, dir)) continue;
      std::string message = "Tolvar: write to sensitive path `";
      message.append(path).append("` blocked (QK-SEC-001).").append(kGap);
      message.append("A parent segment (`").append(dir).append("`) holds version-control internals, secrets,");
      message.append(kGap).append("or toolchain config \xE2\x80\x94 overwriting it can corrupt the repo or leak");
      message.append(kGap).append("credentials. If this is intentional, exclude this path from the");
      message.append(kGap).append("governance hook or run the host outside Tolvar's supervision.");
      return Decision::fire("QK-SEC-001", std::move(message));
    }
  }
  // No sensitive file's name holds a slash, so a path ends in one (after a
  // slash or as the whole path) exactly when its last segment is that name.
  static_assert(std::none_of(kSensitiveFiles.begin(), kSensitiveFiles.end(), [](std::string_view name) {
    return name.find_first_of("/\\") != std::string_view::npos;
  }));
  std::size_t last_at = path.size();
  while (last_at > 0 && !is_slash(path[last_at - 1])) --last_at;
  const std::string_view last = path.substr(last_at);
  for (std::string_view name : kSensitiveFiles) {
    if (last.size() != name.size() || !equals_folded(last, name)) continue;
    std::string message = "Tolvar: write to sensitive file `";
    message.append(path).append("` blocked (QK-SEC-001). `").append(name);
    message.append("` typically holds secrets, credentials, or toolchain config.").append(kGap);
    message.append("If this is intentional and not a real secret, rename the file or").append(kGap);
    message.append("exclude it from the governance hook.");
    return Decision::fire("QK-SEC-001", std::move(message));
  }
  return Decision::pass();
}

Decision check_governance_file_write(std::string_view path, std::string_view /*content*/) {
  // Every governance file lies under a ".tolvar" segment.
  if (!detail::contains_folded(path, ".tolvar")) return Decision::pass();
  const std::string folded = folded_slashes(path);
  const std::vector<std::string_view> segments = normalized_segments(folded);
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] != ".tolvar") continue;
    const std::string_view next = segments[i + 1];
    const bool last = i + 2 == segments.size();
    std::string_view what;
    if (next == "audit") what = ".tolvar/audit/";
    else if (last && next == "rules.toml") what = ".tolvar/rules.toml";
    else if (last && next == "trust.json") what = ".tolvar/trust.json";
    if (what.empty()) continue;
    std::string message = "Tolvar: write to governance file `";
    message.append(path).append("` blocked (QK-SEC-001). `").append(what);
    message.append("` holds this project's governance policy, trust settings or audit trail, which the supervised "
                   "host may not change. Edit it yourself outside the host session if a change is intended.");
    return Decision::fire("QK-SEC-001", std::move(message));
  }
  return Decision::pass();
}

Decision pre_write_floor_decision(std::string_view path, std::string_view content) {
  const detail::ScanScope scan(content, detail::Searches::many);
  for (CheckFn check : {&check_sensitive_path_write, &check_governance_file_write, &detect_secrets,
                        &check_password_handling, &check_client_bundle_secret}) {
    Decision decision = run_check_guarded(check, path, content);
    if (decision.fired) return decision;
  }
  return Decision::pass();
}

}  // namespace tolvar::governance
