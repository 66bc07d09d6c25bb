// The design-system contract: which system a run binds (the user's choice,
// the UI/UX document's declared direction, the requirement's product type),
// the block that quotes it, and names that must never become paths.

#include <gtest/gtest.h>

#include <string>

#include "agent/team/design_contract.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using test_support::write_file;

// The constants from here to the families note are literal copies of the expected wording, joined
// by the tests as heading, source sentence, rules, system text and notes. The two line feeds in
// front let a caller append the block straight after a body.
constexpr std::string_view kHeading = "\n\n## 设计系统(绑定契约 · BINDING DESIGN CONTRACT)\n\n";
// Starts with the full stop that closes the source sentence, which is why the sentences written in
// the tests end without one.
constexpr std::string_view kRules =
    "。\n\n这是你的**强制设计契约**(默认生效,非可选):\n"
    "- 逐字使用下面的 `:root` 设计 token、字体族、间距刻度、组件样式;不要另起一套颜色/字号。\n"
    "- 在 UIUX 文档里用 `## Visual direction` 声明此方向并说明为何契合本产品。\n"
    "- 只有有充分理由才可改档,改了也必须**仍是一套完整 token 契约**,绝不退回 generic(无 token、系统默认字体、紫渐变、"
    "emoji 图标)。\n\n";
// Stands in for the anti-slop file in the documents phase. It needs that file to exist: the test
// with a declared direction has none, and its block ends right after the system text.
constexpr std::string_view kCondensed =
    "\n\n> 设计原则(精简)：先 commit 一个方向(Motif)+真实参照，反 generic —— distinctive 字体(非 Inter/Roboto 当主字)、"
    "OKLCH、主色+sharp accent、contextual 阴影、atmospheric 背景、motion 自证存在。在 UIUX 文档里把这些落成具体 token 与"
    "规则；完整反 AI-slop 硬规格(letter-spacing/缓动/字号等)见 `knowledge/design-systems/anti-ai-slop.md`，实现阶段严格执"
    "行。\n";
constexpr std::string_view kMapNote =
    "\n\n> 起步调色板与字体对：先查 `knowledge/design-systems/product-type-design-map.md` 取最接近本产品类型的一行(已做 "
    "WCAG 调整的 Primary/Accent/Background + 字体对)，再据所选档位细化。\n";
// Has no line feeds in front because it directly follows the map note, which ends its own line.
// Together the two form one quoted passage.
constexpr std::string_view kFamiliesNote =
    "> 若上面的默认档位不完全契合，可查 `knowledge/design-systems/aesthetic-families.md` 从全光谱家族里**具名 commit "
    "一个**(neumorphism/cyberpunk/bento/spatial…)，绝不回退 generic。\n";

// Rows are tried from the top and the first match decides, so the order of the table is part of
// the behaviour. Latin words match without regard to case and need a boundary on both sides, while
// Chinese words match anywhere in the text.
TEST(RecommendDesignSystem, ProductTypeTable) {
  struct Case {
    const char* requirement;
    const char* name;
    // The label is needed besides the name, because modern-minimal is both a row's system and the
    // fallback. For "a crm2 clone" the name alone would look like a hit on "crm"; the general
    // label shows that no row matched.
    const char* label;
  };
  const Case cases[] = {
      // Row 1 is tried before the community words of row 6.
      {"A luxury watch store for members of our community", "premium-luxury", "高端/奢侈/财富/汽车"},
      // "art" sits inside smart and startup: only "crm" matches.
      {"smart startup CRM", "modern-minimal", "SaaS/工具/AI/效率"},
      // "ai" touches Chinese letters on both sides; 助手 decides.
      {"做一个ai助手", "modern-minimal", "SaaS/工具/AI/效率"},
      {"An ART gallery for local painters", "brutalist-bold", "创意/作品集/文化/时尚"},
      {"dev tool for teams", "tech-utility", "开发者/数据后台/运维"},  // before row 8's "tool"
      {"做一个 AI 写作平台", "editorial-clean", "内容/出版/媒体"},       // 写作 (row 4) before ai (row 8)
      {"a crm2 clone", "modern-minimal", "通用产品"},                  // a digit is no boundary
      {"", "modern-minimal", "通用产品"},
  };
  for (const Case& c : cases) {
    const DesignRecommendation got = recommend_design_system(c.requirement);
    EXPECT_EQ(got.name, c.name) << c.requirement;
    EXPECT_EQ(got.label, c.label) << c.requirement;
  }
}

TEST(DetectDeclaredArchetype, OnlyASingleHyphenatedNameUnderTheHeadingBinds) {
  struct Case {
    const char* document;
    std::optional<std::string_view> declared;
  };
  // The heading may differ in level, case and line ending, and the name comes back in lower case.
  // The section ends at the next heading: in the "TBD" case soft-warm stands under the colour
  // palette and does not count. Two names in one section give no answer rather than the first one.
  const Case cases[] = {
      {"# UI/UX\n\n## Visual direction\n\nWe commit to tech-utility.\n\n## Color palette\n", "tech-utility"},
      {"### VISUAL DIRECTION\r\nGLASS-AURORA, for the AI feel\r\n", "glass-aurora"},
      {"## Visual direction\nmodern-minimal versus tech-utility: we compare both.\n", std::nullopt},
      {"## Visual direction\nModern Minimal\n", std::nullopt},
      {"## Visual direction\nTBD\n## Color palette\nsoft-warm tokens\n", std::nullopt},
      {"We like premium-luxury.\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_declared_archetype(c.document), c.declared) << c.document;
}

// A project folder "shop" whose knowledge tree the tests fill.
class DesignContract : public ::testing::Test {
 protected:
  // No slug, system or template is set, so each test adds just the choice it is about. The folder
  // name "shop" serves as the slug, which is why the UI/UX document is stored as
  // output/shop-uiux.md.
  DesignContract() {
    context_.project_root = dir_.path() / "shop";
    fs::create_directories(context_.project_root);
  }
  // Paths are relative to the project root. A second call with the same path replaces the text,
  // which the test of the declared direction uses to change the document halfway.
  void put(const std::string& relative, std::string_view text) const {
    write_file(context_.project_root / relative, text);
  }
  // Just the presence of these files matters in the documents phase: each adds its note, while
  // contents such as "map" never reach the block. The frontend phase, in contrast, quotes the
  // anti-slop text.
  void put_reference_tables() const {
    put("knowledge/design-systems/anti-ai-slop.md", "ANTI SLOP RULES");
    put("knowledge/design-systems/product-type-design-map.md", "map");
    put("knowledge/design-systems/aesthetic-families.md", "families");
  }

  test_support::TempDir dir_;
  state::RunContext context_;
};

// With no chosen system and no UI/UX document, the word "luxury" selects premium-luxury and the
// sentence quotes the product type's label. Comparing the whole block also fixes the order of the
// three notes.
TEST_F(DesignContract, RecommendationIsBoundWhenNothingWasChosen) {
  put("knowledge/design-systems/premium-luxury.md", "LUXURY TOKENS");
  put_reference_tables();
  context_.requirement = "A luxury watch store for members";
  EXPECT_EQ(render_design_contract(context_, Phase::Docs),
            std::string(kHeading) +
                "**默认自动选定**(产品类型: 高端/奢侈/财富/汽车) → `premium-luxury`。无需用户手动 /design —— Tolvar "
                "的设计系统默认就生效" +
                std::string(kRules) + "LUXURY TOKENS" + std::string(kCondensed) + std::string(kMapNote) +
                std::string(kFamiliesNote));
}

TEST_F(DesignContract, FrontendQuotesTheAntiSlopRulesWhole) {
  put("knowledge/design-systems/soft-warm.md", "WARM");
  put("knowledge/design-systems/anti-ai-slop.md", "ANTI SLOP RULES");
  context_.design_system = "soft-warm";
  context_.requirement = "A luxury watch store";  // the user's choice wins
  // The rules follow the system text after one blank line, and the condensed note is absent, so
  // the frontend phase does not get the same guidance twice.
  EXPECT_EQ(render_design_contract(context_, Phase::Frontend),
            std::string(kHeading) + "用户通过 `/design soft-warm` 选定" + std::string(kRules) + "WARM\n\nANTI SLOP RULES");
  // In the documents phase only the condensed note stands for it.
  const std::string docs = render_design_contract(context_, Phase::Docs);
  EXPECT_EQ(docs.find("ANTI SLOP RULES"), std::string::npos);
  // The block stops at the condensed note because this project has neither the map nor the
  // families file.
  EXPECT_TRUE(docs.ends_with(std::string("WARM") + std::string(kCondensed)));
}

TEST_F(DesignContract, DeclaredDirectionOfTheUiuxDocumentComesNext) {
  put("knowledge/design-systems/tech-utility.md", "TECH");
  // The requirement alone would give premium-luxury; the single name under the heading overrides
  // it.
  put("output/shop-uiux.md", "## Visual direction\nWe pick tech-utility.\n");
  context_.requirement = "A luxury watch store";
  EXPECT_EQ(render_design_contract(context_, Phase::Docs),
            std::string(kHeading) + "沿用 UIUX 文档已声明的视觉方向 `tech-utility`" + std::string(kRules) + "TECH");

  // A document comparing two directions binds neither: the requirement decides.
  put("output/shop-uiux.md", "## Visual direction\ntech-utility or modern-minimal?\n");
  // The file of the recommended system is added only now, because without it the fallback would
  // give no block and there would be no name to find.
  put("knowledge/design-systems/premium-luxury.md", "LUXURY");
  EXPECT_NE(render_design_contract(context_, Phase::Docs).find("`premium-luxury`"), std::string::npos);
}

// The two blocks are independent: a system name without a file drops the contract, heading
// included, while the template still prints under its own heading.
TEST_F(DesignContract, SeedTemplateStandsAloneWhenTheSystemHasNoFile) {
  context_.design_system = "no-such-system";
  context_.seed_template = "saas-landing";
  put("knowledge/seed-templates/saas-landing.md", "HERO, PRICING");
  EXPECT_EQ(render_design_contract(context_, Phase::Frontend),
            "\n\n## Active seed template\n\nThe user selected this template via `/template saas-landing`. Follow its "
            "page structure and quality gates.\n\nHERO, PRICING");
}

// The requirement does select a system, but its file is absent. The result is an empty string and
// not a bare heading, so it can be appended to a body without a check.
TEST_F(DesignContract, NothingReadableGivesNoBlock) {
  context_.requirement = "A luxury watch store";
  EXPECT_EQ(render_design_contract(context_, Phase::Frontend), "");
}

TEST_F(DesignContract, ChosenNamesAreNeverUsedAsPaths) {
  // Joined to the design-systems folder, "../secret" would resolve to this file and "sub/name" to
  // the next one. Both exist, so an empty result comes from refusing the name and not from a
  // missing file.
  put("knowledge/secret.md", "SECRET");
  put("knowledge/design-systems/sub/name.md", "NESTED");
  // This is the system an empty requirement falls back to. Since it is readable here, the empty
  // result also shows that a refused name is not replaced by the recommendation.
  put("knowledge/design-systems/modern-minimal.md", "MINIMAL");
  // The backslash is listed because it separates folders on Windows, and the dots because they
  // name folders themselves.
  const char* const names[] = {"../secret", "sub/name", "sub\\name", "..", "."};
  for (const char* name : names) {
    context_.design_system = name;
    context_.seed_template = name;
    EXPECT_EQ(render_design_contract(context_, Phase::Frontend), "") << name;
  }
}

}  // namespace
}  // namespace tolvar::agent::team
