/*
 * Flags text that mentions a blocked site and packages whose names imitate popular ones. Both
 * checks lower the content and return at the first hit, so one call reports one finding. The
 * package check first looks for listed imitations as quoted names; for package.json it goes on to
 * collect the declared dependencies, decode each name into characters and measure its edit
 * distance to a list of popular packages. The only shared state is constant tables.
 */
#include "governance/supply_chain_checks.hpp"

#include <algorithm>
#include <vector>

#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

struct BlockedSite {
  std::string_view needle, reason;
};

// Needles must be lower case, because they are searched in lowered content. Table order decides
// the report: text holding both "ww.getintopc" and "crack" is reported under the former, which
// stands earlier.
constexpr BlockedSite kBlockedSites[] = {
    {"mediafire.com", "pirated-software / malware distribution hub"},
    {"softonic.com", "known malware download mirror"},
    {"sourceforge.net/p/",
     "SourceForge project pages host outdated/bundled-installers — use the upstream GitHub release"},
    {"ww.getintopc", "piracy / crack distribution"},
    {"crack", "software-crack distribution domain"},
    {"keygen", "keygen / license-crack distribution domain"},
    {"warez", "warez / pirated-software distribution domain"},
    {"torrent", "pirated-content torrent tracker"},
    {"ngrok-free", "ngrok-free tunnel URLs are ephemeral and can be hijacked — use a stable domain"},
};

constexpr std::string_view kKnownTyposquats[] = {
    "lodahs", "lodas", "reactt", "vuexx",    "momen",    "expres", "axio",        "chokudar",
    "babelcli", "cross-envv", "mocha2", "mongose", "receact", "vuee", "ngular", "expresjs",
    "bluebrid", "asyc", "chalkk", "commandeer", "download-cli", "fscc"};

constexpr std::string_view kPopularPackages[] = {
    "react",    "vue",     "angular",    "express",  "lodash",    "axios",  "chalk",  "mocha",   "mongoose",
    "moment",   "async",   "bluebird",   "request",  "webpack",   "babel",  "eslint", "typescript", "jest",
    "dotenv",   "cors",    "helmet",     "jsonwebtoken", "passport", "sequelize", "mysql", "pg", "redis",
    "grpc",     "kafka",   "ramda",      "zod",      "yup",       "joi",    "prisma", "drizzle", "tailwind",
    "postcss",  "vite",    "rollup",     "esbuild",  "swc",       "rxjs",   "immer",  "zustand", "recoil",
    "jotai",    "swr",     "tanstack",   "headlessui", "radix"};

// Decodes to whole characters so that edit_distance counts a replaced accented letter as one edit,
// not as one per UTF-8 byte.
std::u32string chars_of(std::string_view s) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(decode_at(s, pos));
  return out;
}

// Levenshtein distance kept in a single row: before the pass for i, row[j] holds the cost of
// turning the first i - 1 characters of a into the first j of b. "webpak" to "webpack" costs 1,
// while the swap in "raect" to "react" costs 2.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before the overwrite, since the next column needs this previous-row value as its
      // diagonal.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Dependency names declared in the "dependencies" and "devDependencies" sections.
std::vector<std::string_view> manifest_dependencies(std::string_view content) {
  // The names are views into content, so they are valid only while that buffer lives.
  std::vector<std::string_view> names;
  bool in_section = false;
  for_each_line(content, [&](std::string_view raw) {
    std::string_view line = trim_both(raw);
    // The header line itself is left out, or its own key would be collected as a package name.
    if (line.starts_with("\"dependencies\"") || line.starts_with("\"devDependencies\"")) {
      in_section = true;
      return;
    }
    if (!in_section) return;
    if (line == "}" || (line.starts_with("}") && !contains(line, "\":"))) {
      in_section = false;
      return;
    }
    std::size_t q1 = line.find('"');
    if (q1 == std::string_view::npos) return;
    std::size_t q2 = line.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return;
    std::string_view name = line.substr(q1 + 1, q2 - q1 - 1);
    if (name.empty() || name.front() == '/') return;
    names.push_back(name);
  });
  return names;
}

}  // namespace

Decision check_malicious_domain(std::string_view path, std::string_view content) {
  const SharedText c = lowered(content);
  for (const auto& site : kBlockedSites) {
    if (!contains(c, site.needle)) continue;
    return Decision::fire(
        "QK-SEC-005",
        cat({"Tolvar: known-malicious domain in content (QK-SEC-005). `", path, "` references `", site.needle, "` — ",
             site.reason,
             ". Do not fetch from or link to this domain. Find a legitimate alternative (the official package "
             "registry, vendor docs, or a trusted mirror)."}));
  }
  return Decision::pass();
}

Decision check_typosquat_package(std::string_view path, std::string_view content) {
  const bool manifest = file_name_of(path) == "package.json";
  if (!manifest && !contains(content, "from \"") && !contains(content, "require(\"")) return Decision::pass();
  const SharedText c = lowered(content);
  for (auto name : kKnownTyposquats) {
    // The quotes are part of the needle, so "axio" is found as a complete quoted name but not
    // inside "axios".
    if (!contains(c, cat({"\"", name, "\""}))) continue;
    return Decision::fire(
        "QK-SEC-006",
        cat({"Tolvar: known typosquatted package (QK-SEC-006). `", path, "` references `", name,
             "` — a known imitation of a popular package, planted to catch typo'd installs. It may contain malware. "
             "Replace with the correct package name. (If this IS the real name, add it to .tolvar/rules.toml "
             "exclusions.)"}));
  }
  if (!manifest) return Decision::pass();
  for (auto name : manifest_dependencies(content)) {
    const std::string folded = lower(name);
    // Very short names are skipped because unrelated ones easily lie one edit apart, as "swc" and
    // "swr" in the popular list do.
    if (folded.size() < 4) continue;
    const std::u32string dep = chars_of(folded);
    for (auto popular : kPopularPackages) {
      if (folded == popular) continue;
      const std::u32string pop = chars_of(popular);
      // Sizes are unsigned, so the smaller is subtracted from the larger to keep the result from
      // wrapping.
      const std::size_t diff = dep.size() > pop.size() ? dep.size() - pop.size() : pop.size() - dep.size();
      // The length gap is a lower bound on the distance, so a gap above 1 rules a pair out before
      // the costlier row computation.
      if (diff > 1 || edit_distance(dep, pop) != 1) continue;
      return Decision::fire(
          "QK-SEC-006",
          cat({"Tolvar: possible typosquat (QK-SEC-006). `", path, "` has `", name,
               "` which is one character from the popular package `", popular,
               "`. This is a common typosquatting pattern. Confirm this is the intended package — if it's a typo, "
               "install `", popular, "` instead."}));
    }
  }
  return Decision::pass();
}

}  // namespace tolvar::governance
