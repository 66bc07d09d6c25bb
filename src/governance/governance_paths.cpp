/*
 * Recognises governance files, git hooks and login or tool configuration in several kinds of
 * input: paths split into names, free text and git pathspecs. Split paths are compared name by
 * name, where a name may still hold shell wildcards or unexpanded variables; a wildcard counts
 * when it could match, and a wholly unknown name counts in chosen positions. Free text is searched
 * for literal mentions instead, and pathspecs are tested against a fixed list of relative paths.
 * The functions keep no state between calls.
 */
#include "governance/governance_paths.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

#include "governance/scan_util.hpp"
#include "governance/shell_normalize.hpp"

namespace tolvar::governance {

namespace {

// The names below `.tolvar` that are governance files (anything below `audit` too).
constexpr std::array<std::string_view, 3> kTolvarChildren{"rules.toml", "trust.json", "audit"};
// The names below `.claude` that register the hooks.
constexpr std::array<std::string_view, 2> kClaudeChildren{"settings.json", "settings.local.json"};

// Relative to the project root. The audit trail and the git hooks stand for
// whatever files they hold by the names they usually hold.
constexpr std::array<std::string_view, 19> kRelativePaths{
    ".tolvar",
    ".tolvar/rules.toml",
    ".tolvar/trust.json",
    ".tolvar/audit",
    ".tolvar/audit/tool-calls.jsonl",
    ".tolvar/audit/frontend-api-calls.jsonl",
    ".tolvar/audit/security-scan.json",
    ".tolvar/audit/sast-findings.json",
    ".tolvar/audit/runtime-proof.json",
    ".tolvar/audit/deploy-proof.json",
    ".tolvarrc",
    ".claude",
    ".claude/settings.json",
    ".claude/settings.local.json",
    ".git",
    ".git/hooks",
    ".git/hooks/pre-commit",
    ".git/hooks/pre-push",
    ".git/hooks/post-checkout",
};

bool has_pattern(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

// With `unknown_matches` set, a name made up only of unexpanded parts counts as a hit, because it
// could turn out to be one of the literals.
bool names_any_of(std::string_view component, std::span<const std::string_view> literals, bool unknown_matches) {
  if (unknown_matches && is_unknown_component(component)) return true;
  return std::any_of(literals.begin(), literals.end(),
                     [&](std::string_view literal) { return component_names(component, literal); });
}

// A slash is not in this set, so `src/.tolvar` holds a mention that stands alone, while in
// `x.tolvar` the x runs into it. Quotes, spaces and non-ASCII bytes end a name too.
bool continues_file_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '~' || c == '+';
}

// The `length` bytes at `at` of `text` stand alone: nothing that continues a
// file name before them, and after them nothing, or a character that ends a name.
bool stands_alone(std::string_view text, std::size_t at, std::size_t length) {
  if (at > 0 && continues_file_name(text[at - 1])) return false;
  const std::size_t end = at + length;
  return end == text.size() || !continues_file_name(text[end]);
}

// The governance mention that starts at `at` (where text has ".tolvar",
// ".claude" or ".git"), or empty.
std::string_view mention_at(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  auto alone = [&](std::size_t length) { return stands_alone(text, at, length) ? rest.substr(0, length) : std::string_view(); };
  // The longer name goes first: the `.tolvar` test further down would see the following r as part
  // of the name and give up.
  if (rest.starts_with(".tolvarrc")) return alone(9);
  if (rest.starts_with(".tolvar/")) {
    for (std::string_view child : kTolvarChildren)
      if (rest.substr(8).starts_with(child)) {
        const std::size_t length = 8 + child.size();
        if (stands_alone(text, at, length) || (child == "audit" && length < rest.size() && rest[length] == '/'))
          return rest.substr(0, length);
      }
    // Eight bytes are tested but seven returned, which drops the slash. `.tolvar/` before a space
    // yields `.tolvar`, while `.tolvar/notes` yields nothing because a name goes on after the
    // slash.
    return stands_alone(text, at, 8) ? rest.substr(0, 7) : std::string_view();  // the folder itself, as `.tolvar/`
  }
  if (rest.starts_with(".tolvar")) return alone(7);
  if (rest.starts_with(".claude/")) {
    for (std::string_view child : kClaudeChildren)
      if (rest.substr(8).starts_with(child) && stands_alone(text, at, 8 + child.size()))
        return rest.substr(0, 8 + child.size());
    return stands_alone(text, at, 8) ? rest.substr(0, 7) : std::string_view();
  }
  if (rest.starts_with(".claude")) return alone(7);
  // A plain `.git` is no mention. For a file below the hooks folder the result is cut back to
  // `.git/hooks`.
  if (rest.starts_with(".git/hooks")) {
    if (stands_alone(text, at, 10) || (rest.size() > 10 && rest[10] == '/')) return rest.substr(0, 10);
  }
  return {};
}

}  // namespace

bool component_names(std::string_view component, std::string_view literal) {
  if (!has_pattern(component)) return component == literal;
  // fnmatch needs null-terminated strings, which a view does not promise, hence the copies.
  const std::string pattern(component);
  const std::string target(literal);
  // The component is the pattern and the literal is the text. FNM_PERIOD makes a leading dot need
  // a written dot, as in a shell: `.g*` names `.git`, but `*` does not.
  return ::fnmatch(pattern.c_str(), target.c_str(), FNM_PERIOD) == 0;
}

// True only when the whole component is made of substitutions and variables. `$A${B}` is unknown;
// `$A.toml` is not, since its literal tail stops the loop, and neither is `${A:-x}`, where the
// closing brace does not follow the name.
bool is_unknown_component(std::string_view component) {
  if (component.empty()) return false;
  std::size_t i = 0;
  while (i < component.size()) {
    if (component.substr(i).starts_with(kSubstituted)) {
      i += kSubstituted.size();
      continue;
    }
    if (component[i] != '$' || i + 1 >= component.size()) return false;
    std::size_t j = i + 1;
    const bool braced = component[j] == '{';
    if (braced) ++j;
    const std::size_t name_start = j;
    while (j < component.size() &&
           ((component[j] >= 'a' && component[j] <= 'z') || (component[j] >= 'A' && component[j] <= 'Z') ||
            (component[j] >= '0' && component[j] <= '9') || component[j] == '_'))
      ++j;
    // No name after the dollar, as in `$(` or `$$`, so this is not read as a variable.
    if (j == name_start) return false;
    const std::string_view name = component.substr(name_start, j - name_start);
    if (detail::lower(name) == "home" || detail::lower(name) == "pwd") return false;  // known to the path reader
    if (braced) {
      if (j >= component.size() || component[j] != '}') return false;
      ++j;
    }
    i = j;
  }
  return true;
}

Protection classify_components(std::span<const std::string_view> names, GitScope git, bool project) {
  // With no names there is nothing to compare, so the answer rests on `project` alone.
  if (names.empty()) return project ? Protection::Project : Protection::None;
  // Weaker findings are gathered with std::max, so the order of the Protection enumerators matters
  // here. A File finding returns at once.
  Protection found = Protection::None;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    const bool last = i + 1 == names.size();
    // With GitScope::Top only the first name can be the git folder, so `sub/.git/hooks` is not
    // caught by this branch.
    const bool git_here = git == GitScope::Anywhere || (git == GitScope::Top && i == 0);
    if (git_here && component_names(name, ".git")) {
      // Names after the hooks folder are not looked at, so everything below it is File as well. An
      // unknown name right after `.git` might be hooks and is treated the same.
      if (!last && (component_names(names[i + 1], "hooks") || is_unknown_component(names[i + 1])))
        return Protection::File;
      // Reached for `.git` itself and for paths such as `.git/config`; the loop goes on, as a
      // later name may still give File.
      found = std::max(found, Protection::Git);
    }
    if (component_names(name, ".tolvarrc") && last) return Protection::File;
    if (component_names(name, ".tolvar")) {
      if (last) {
        found = std::max(found, Protection::Folder);
      } else if (names_any_of(names[i + 1], kTolvarChildren, true)) {
        return Protection::File;
      }
    }
    if (component_names(name, ".claude")) {
      if (last) {
        // Unlike below `.tolvar`, the settings file must be the last name: `.claude/settings.json`
        // hits, `.claude/settings.json/x` does not.
        found = std::max(found, Protection::Folder);
      } else if (i + 2 == names.size() && names_any_of(names[i + 1], kClaudeChildren, true)) {
        return Protection::File;
      }
    }
  }
  return found;
}

std::string_view governance_mention(std::string_view text) {
  // Each mention begins with a dot, so only dots are tried. The first hit wins, and the result is
  // a view into `text`.
  for (std::size_t at = text.find('.'); at != std::string_view::npos; at = text.find('.', at + 1)) {
    const std::string_view found = mention_at(text, at);
    if (!found.empty()) return found;
  }
  return {};
}

std::span<const std::string_view> governance_relative_paths() { return kRelativePaths; }

bool pathspec_reaches_governance(std::string_view spec) {
  if (spec.starts_with(':')) return true;  // pathspec magic (`:/`, `:(glob)`, `:!x`): read as the whole tree
  while (spec.starts_with("./")) spec.remove_prefix(2);
  // Stripping `./` can leave nothing; that, like a single dot, means the current folder and all
  // below it.
  if (spec.empty() || spec == ".") return true;
  // Without its trailing slash `.claude/` compares like `.claude`; the tests below add their own
  // slash.
  const std::string pattern(spec.ends_with('/') ? spec.substr(0, spec.size() - 1) : spec);
  for (std::string_view governed : kRelativePaths) {
    if (governed == ".git") continue;  // git never checks out its own folder; its hooks are listed apart
    const std::string target(governed);
    // The pathspec is the path, a folder above it, or a wildcard that git
    // matches against the path or one of its leading folders.
    if (target == pattern || target.starts_with(pattern + "/")) return true;
    // A path below a governed one counts too, such as `.git/hooks/x`. The two folders are exempt
    // because they also hold ordinary files: `.claude/agents/a.md` does not reach governance.
    if (pattern.starts_with(target + "/") && governed != ".tolvar" && governed != ".claude") return true;
    // With no flags a star also crosses slashes and matches leading dots, so `*.json` reaches
    // `.tolvar/trust.json`. This is wider than the match in component_names.
    if (has_pattern(pattern) && ::fnmatch(pattern.c_str(), target.c_str(), 0) == 0) return true;
  }
  return false;
}

namespace {

// Below the home directory, as lists of names.
constexpr std::array<std::array<std::string_view, 3>, 32> kHomeConfigFiles{{
    {".bashrc"},        {".bash_profile"},   {".bash_login"},      {".bash_logout"},  {".profile"},
    {".zshrc"},         {".zprofile"},       {".zshenv"},          {".zlogin"},       {".zlogout"},
    {".kshrc"},         {".cshrc"},          {".tcshrc"},          {".inputrc"},      {".gitconfig"},
    {".claude.json"},   {".config", "git", "config"},              {".config", "fish", "config.fish"},
    {".claude", "settings.json"},            {".claude", "settings.local.json"},
    {".codex", "config.toml"},               {".codex", "hooks.json"},
    {".config", "opencode", "opencode.json"}, {".config", "opencode", "opencode.jsonc"},
    {".config", "opencode", "config.json"},  {".config", "tolvar", "config.toml"},
    {".tolvar", "config.toml"},
    // What ssh runs or lets in at the next login.
    {".ssh", "authorized_keys"}, {".ssh", "authorized_keys2"}, {".ssh", "config"}, {".ssh", "rc"},
    {".ssh", "environment"},
}};

}  // namespace

bool is_home_config_file(std::span<const std::string_view> names) {
  return std::any_of(kHomeConfigFiles.begin(), kHomeConfigFiles.end(), [&](const auto& file) {
    // Unused slots of a row are empty views, so the row's length is the run of names before the
    // first empty one.
    std::size_t length = 0;
    while (length < file.size() && !file[length].empty()) ++length;
    // Lengths must agree, so neither a parent folder nor a path below a listed file matches.
    if (names.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
      if (!component_names(names[i], file[i]) && !(i + 1 < length && is_unknown_component(names[i]))) return false;
    return true;
  });
}

// The comparison is exact, so callers must pass the bare program name; `/usr/bin/tolvar` is not
// recognised.
bool is_tolvar_program_name(std::string_view name) { return name == "tolvar" || name == "tolvar-core"; }

}  // namespace tolvar::governance
