/*
 * Feeds snippets and package manifests to two checks, one for words and hosts tied to malicious
 * downloads and one for package names that imitate popular ones. The first table tests firing and
 * message fragments, the second complete messages with their clause. Most manifest rows go through
 * a helper that plants an imitation outside the dependency block, so a row expected to pass also
 * proves that this block is ignored.
 */
#include "governance/supply_chain_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

// The caller supplies finished lines for the dependencies object: own indentation, commas between
// entries, none after the last, and a newline at the end. Any other shape breaks the JSON.
std::string manifest(const std::string& deps) {
  // The expresss entry under peerDependencies is in every result. With react as the only
  // dependency the check must stay silent, which it can do only by not reading the peer block.
  return "{\n  \"name\": \"app\",\n  \"dependencies\": {\n" + deps + "  },\n  \"peerDependencies\": {\n    \"expresss\": \"1\"\n  }\n}\n";
}

// Domain words match inside longer words and without case, so ssh-keygen yields keygen. With two
// hits the report need not follow the text: torrent comes first in the row, yet crack is named.
// Known imitations need the whole name in double quotes. The near match allows one character of
// difference, as from vuex to vue, ignores case but reports the name as written, and leaves short
// names like pg alone. reactt is also one character from react, but the known list answers first.
const std::vector<CheckCase> kSupplyChainCases = {
    // slot 43
    {"domain_keygen", &check_malicious_domain, "setup.sh", "ssh-keygen -t ed25519", true, "`keygen`"},
    {"domain_torrent", &check_malicious_domain, "README.md", "Downloads via BitTorrent are faster.", true, "`torrent`"},
    {"domain_crack_first", &check_malicious_domain, "notes.txt", "torrent and crack", true, "`crack`"},
    {"domain_upper_case", &check_malicious_domain, "notes", "see WAREZ sites", true, "`warez`"},
    {"domain_host", &check_malicious_domain, "a.md", "get it from https://www.mediafire.com/file/x", true, "`mediafire.com`"},
    {"domain_sourceforge_project", &check_malicious_domain, "a.md", "https://sourceforge.net/p/foo/", true},
    {"domain_clean", &check_malicious_domain, "a.md", "https://github.com/org/repo/releases", false},
    // slot 44
    {"typo_known_import", &check_typosquat_package, "a.js", "import m from \"momen\";", true, "`momen`"},
    {"typo_single_quotes", &check_typosquat_package, "a.js", "const m = require('momen')", false},
    {"typo_known_inside_longer", &check_typosquat_package, "a.js", "import _ from \"lodash\";", false},
    {"typo_near_expresss", &check_typosquat_package, "package.json", manifest("    \"expresss\": \"^4.0.0\"\n"), true, "`expresss` which is one character from the popular package `express`"},
    {"typo_near_keeps_case", &check_typosquat_package, "package.json", manifest("    \"Expresss\": \"^4.0.0\"\n"), true, "`Expresss`"},
    {"typo_vuex", &check_typosquat_package, "package.json", manifest("    \"vuex\": \"4\"\n"), true, "popular package `vue`"},
    {"typo_mysql2", &check_typosquat_package, "package.json", manifest("    \"mysql2\": \"3\"\n"), true, "popular package `mysql`"},
    {"typo_short_names", &check_typosquat_package, "package.json", manifest("    \"swr\": \"2\",\n    \"pg\": \"8\"\n"), false},
    {"typo_leftpad_comment", &check_typosquat_package, "package.json", manifest("    \"//\": \"note\",\n    \"left-pad\": \"1\"\n"), false},
    {"typo_known_first", &check_typosquat_package, "package.json", manifest("    \"reactt\": \"1\"\n"), true, "known imitation"},
    {"typo_peer_not_read", &check_typosquat_package, "package.json", manifest("    \"react\": \"18\"\n"), false},
    {"typo_dev_dependencies", &check_typosquat_package, "web/package.json", "{\n  \"devDependencies\": {\n    \"eslinte\": \"1\"\n  }\n}\n", true, "`eslint`"},
    {"typo_out_of_scope", &check_typosquat_package, "notes.md", "\"momen\"", false},
};

// The typosquat check has two messages under one clause, one for a listed imitation and one for a
// near match that also names the popular package. In the listed one, the first of the two closing
// brackets at the end belongs to the message.
const std::vector<ExactCase> kSupplyChainExact = {
    {"domain", &check_malicious_domain, "setup.sh", "ssh-keygen -t ed25519\n", "QK-SEC-005",
     R"m(Tolvar: known-malicious domain in content (QK-SEC-005). `setup.sh` references `keygen` — keygen / license-crack distribution domain. Do not fetch from or link to this domain. Find a legitimate alternative (the official package registry, vendor docs, or a trusted mirror).)m"},
    {"typosquat_known", &check_typosquat_package, "a.js", "import m from \"momen\";\n", "QK-SEC-006",
     R"m(Tolvar: known typosquatted package (QK-SEC-006). `a.js` references `momen` — a known imitation of a popular package, planted to catch typo'd installs. It may contain malware. Replace with the correct package name. (If this IS the real name, add it to .tolvar/rules.toml exclusions.))m"},
    {"typosquat_near", &check_typosquat_package, "package.json", "{\n  \"dependencies\": {\n    \"Expresss\": \"^4.0.0\"\n  }\n}\n", "QK-SEC-006",
     R"m(Tolvar: possible typosquat (QK-SEC-006). `package.json` has `Expresss` which is one character from the popular package `express`. This is a common typosquatting pattern. Confirm this is the intended package — if it's a typo, install `express` instead.)m"},
};

// Rows that call manifest are built during static initialization, before main runs, so the helper
// must not depend on anything a test sets up.
TOLVAR_CHECK_SUITES(SupplyChain, kSupplyChainCases, kSupplyChainExact);

}  // namespace
}  // namespace tolvar::governance
