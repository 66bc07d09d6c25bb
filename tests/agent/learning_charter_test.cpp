// The default team charter in the three UI languages.

#include <gtest/gtest.h>

#include <string>

#include "agent/learning/charter.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::learning {
namespace {

using i18n::Lang;

// Compares the whole document, so a change of wording, bullet order or blank lines in the English
// catalog must be repeated here. Rule ids need not be unique, as QK-CODE-002 heads two bullets,
// and bullets without an id start straight with their text.
TEST(Charter, EnglishDocumentIsExact) {
  EXPECT_EQ(render_constitution(Lang::En),
            "# Team Charter — the non-negotiables this team builds to\n\n"
            "These are the operating principles your AI development team treats as non-negotiable. They are derived "
            "from the rules Tolvar actually enforces and the craft its firmware injects into every turn — not "
            "aspirations. Edit this file to make the charter your own; your edits are respected and never "
            "overwritten.\n"
            "\n## Craft & code\n"
            "- (QK-CODE-001) Icons come from a declared icon library (Lucide / Heroicons / Tabler) — never emoji as "
            "functional icons.\n"
            "- (QK-CODE-002) Colors come from design tokens (CSS variables / theme keys) — never hardcoded hex "
            "literals in components.\n"
            "- (QK-CODE-002) No AI-slop: no purple/indigo gradients or the Tailwind indigo/violet accent, no "
            "placeholder titles or lorem ipsum, no default-font-only type. We commit to one deliberate design "
            "direction.\n"
            "- (QK-CODE-003) Frontend calls match the backend's real routes — the API contract is the source of "
            "truth on both sides.\n"
            "- Server code is structured in clean layers, inputs are validated, and content is real and "
            "representative — never placeholder boxes.\n"
            "- Evidence over memory: every \"done\" is grounded in the project's real build / test / lint — we "
            "report only what actually passes, and tests are real, not stubs.\n"
            "\n## Security\n"
            "- (QK-SEC-003) No hardcoded secrets, API keys, or credentials in source — they belong in environment "
            "configuration.\n"
            "- (QK-SEC-001) No writes into version-control internals, secret stores, or toolchain config (.git, "
            ".env, and similar) — those paths are protected.\n"
            "\n## How we govern ourselves\n"
            "- The deterministic floor governs: coverage, contract, and verification decide whether work is done. "
            "The model never grades its own work — critic opinions are advisory only.\n"
            "- Irreversible actions always confirm first — destructive or unrecoverable steps require explicit "
            "approval regardless of autonomy level.\n"
            "\n---\n\n"
            "Enforcement is fail-open: a bug in the governor never blocks your work, but these non-negotiables are "
            "checked before every file write and surfaced in review. Run /constitution any time to read this "
            "charter.\n");
}

// Checks the Chinese documents by samples instead of in full: the title of each, some headings
// with the bullet that follows, and one footer. Most rewording inside a catalog therefore passes,
// while a mixed-up catalog or a changed layout fails.
TEST(Charter, ChineseDocumentsUseTheirOwnCatalogsInTheSameShape) {
  const std::string zh_cn = render_constitution(Lang::ZhCn);
  const std::string zh_tw = render_constitution(Lang::ZhTw);
  EXPECT_TRUE(zh_cn.starts_with("# 团队章程 —— 本团队构建时绝不妥协的原则\n\n")) << zh_cn;
  EXPECT_TRUE(zh_tw.starts_with("# 團隊章程 —— 本團隊建置時絕不妥協的原則\n\n")) << zh_tw;
  // Heading and first bullet are matched as one string, which also pins that no blank line stands
  // between them.
  EXPECT_NE(zh_cn.find("\n## 工艺与代码\n- (QK-CODE-001) 图标来自声明的图标库"), std::string::npos);
  EXPECT_NE(zh_tw.find("\n## 安全\n- (QK-SEC-003) 原始碼中不硬編碼金鑰"), std::string::npos);
  EXPECT_NE(zh_cn.find("\n## 我们如何自我治理\n- 由确定性底线说了算"), std::string::npos);
  // The footer is read from the catalog, so it can be reworded freely. What stays fixed is the
  // frame: a blank line, the rule, another blank line, the footer and a single closing newline.
  const std::string footer(i18n::t_in(Lang::ZhTw, "constitution.footer"));
  EXPECT_TRUE(zh_tw.ends_with("\n\n---\n\n" + footer + "\n"));
}

TEST(Charter, DefaultIsRecognisedOnlyForItsOwnLanguage) {
  for (const Lang lang : i18n::kAllLangs) {
    const std::string trimmed(text::trim(render_constitution(lang)));
    // Tries each text against each language, so a default charter left over from another UI
    // language counts as not default for the current one.
    for (const Lang other : i18n::kAllLangs) EXPECT_EQ(is_default_constitution(trimmed, other), lang == other);
    std::string changed = trimmed;
    // Swaps one byte and keeps the length, so a comparison by size alone would not notice. The
    // conditional guarantees a real change: a byte that is already 'x' becomes 'y'. In Chinese
    // text this may split a multi-byte character, and the answer must still be false.
    changed[changed.size() / 2] = changed[changed.size() / 2] == 'x' ? 'y' : 'x';
    for (const Lang other : i18n::kAllLangs) EXPECT_FALSE(is_default_constitution(changed, other));
  }
  // The untrimmed document is not the trimmed default; the caller trims.
  EXPECT_FALSE(is_default_constitution(render_constitution(Lang::En), Lang::En));
}

}  // namespace
}  // namespace tolvar::agent::learning
