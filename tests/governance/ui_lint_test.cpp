#include <gtest/gtest.h>

#include "governance/ui_lint.hpp"

namespace tolvar::governance {
namespace {

std::vector<std::string> rules_of(const std::vector<DesignFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.rule);
  return out;
}

const DesignFinding* find_rule(const std::vector<DesignFinding>& findings, std::string_view rule) {
  for (const auto& f : findings)
    if (f.rule == rule) return &f;
  return nullptr;
}

TEST(UiLint, OnlyUiExtensionsAreLinted) {
  const std::string purple = "color: #6366F1;";
  EXPECT_EQ(rules_of(lint_design_source("Button.TSX", purple)), std::vector<std::string>{"ai-purple"});
  for (std::string_view path : {"Makefile", "notes.md", "app.jsx.bak", "styles.", "README"})
    EXPECT_TRUE(lint_design_source(path, purple).empty()) << path;
}

TEST(UiLint, PurpleIsHardAndFirstWithTheListedColour) {
  const auto findings = lint_design_source("a.css", "h1 { color: #6366F1; font-weight: 900; }");
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].rule, "ai-purple");
  EXPECT_EQ(findings[0].severity, DesignSeverity::Hard);
  EXPECT_EQ(findings[0].message,
            "AI-slop indigo/purple `#6366f1` \xE2\x80\x94 the single most recognizable AI tell. Commit to a "
            "distinctive brand hue from the chosen design system instead.");
  EXPECT_EQ(findings[1].rule, "heavy-display-weight");
  EXPECT_EQ(findings[1].severity, DesignSeverity::Soft);
}

TEST(UiLint, CommentsAreIgnoredStringsAndMarkupAreNot) {
  EXPECT_TRUE(lint_design_source("a.ts", "// brand was #7c3aed\nconst x = 1;").empty());
  EXPECT_EQ(rules_of(lint_design_source("a.tsx", "const c = '#7c3aed';")), std::vector<std::string>{"ai-purple"});
  EXPECT_EQ(rules_of(lint_design_source("a.tsx", "<p>Signed, John Doe</p>")),
            std::vector<std::string>{"placeholder-name"});
}

TEST(UiLint, OverusedFontCountsOnlyThePrimaryFamily) {
  const auto f = lint_design_source("a.css", "body { font-family: 'Inter', system-ui; }");
  ASSERT_NE(find_rule(f, "overused-font"), nullptr);
  EXPECT_EQ(find_rule(f, "overused-font")->message,
            "`inter` as the primary typeface is an AI default \xE2\x80\x94 pick a distinctive display font (it may "
            "remain in the fallback stack).");
  EXPECT_EQ(find_rule(lint_design_source("a.css", "body { font-family: system-ui, Inter; }"), "overused-font"), nullptr);
  EXPECT_EQ(find_rule(lint_design_source("a.css", "body { font-family: 'Satoshi', Inter, sans-serif; }"),
                      "overused-font"),
            nullptr);
}

TEST(UiLint, BounceEasing) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"transition: all .3s cubic-bezier(0.68, -0.55, 0.27, 1.55);", true},
      {"transition: all .3s cubic-bezier(0.16, 1, 0.3, 1);", false},
      {"transition: all .3s cubic-bezier(0.2, 1.1, 0.3, 1);", false},
      {"transition: cubic-bezier(0.1, 2, x, 1);", false},  // three numbers only
      {"transition: cubic-bezier(0.1, 1, 0.3, 1) , cubic-bezier(0.1, 1, 0.3, 1.2);", true},
      {"transition: cubic-bezier(0.68, -0.55, 0.27, 1.55", false},  // never closed
  };
  for (const auto& [css, fires] : cases)
    EXPECT_EQ(find_rule(lint_design_source("a.css", css), "bounce-easing") != nullptr, fires) << css;
}

TEST(UiLint, BuzzwordsNeedTwoDistinctPhrases) {
  EXPECT_EQ(find_rule(lint_design_source("a.html", "<h1>Unleashed power</h1>"), "buzzwords"), nullptr);
  const auto f = lint_design_source("a.html", "<h1>Unleashed power for world-class teams</h1>");
  ASSERT_NE(find_rule(f, "buzzwords"), nullptr);
  EXPECT_EQ(find_rule(f, "buzzwords")->message,
            "Generic marketing buzzwords (unleash, world-class) \xE2\x80\x94 write product-specific copy that names the "
            "real benefit.");
}

TEST(UiLint, InventedMetrics) {
  const auto trusted = lint_design_source("a.html", "<p>Trusted by 10,000+ teams worldwide</p>");
  ASSERT_NE(find_rule(trusted, "invented-metrics"), nullptr);
  EXPECT_EQ(find_rule(trusted, "invented-metrics")->message,
            "Invented metric \"trusted by 10,000+ teams\" \xE2\x80\x94 never ship unverifiable stats; use real numbers "
            "or remove the claim.");
  for (std::string_view copy : {"<p>Ship 10x faster</p>", "<p>Ship 10 x faster</p>", "<p>99.9% uptime</p>"})
    EXPECT_NE(find_rule(lint_design_source("a.html", copy), "invented-metrics"), nullptr) << copy;
  EXPECT_EQ(find_rule(lint_design_source("a.html", "<p>a max faster path</p>"), "invented-metrics"), nullptr);
  // The window start moves back to a character start inside CJK text.
  const auto cjk = lint_design_source("a.html", "<p>\xE9\x80\x9F\xE5\xBA\xA6 99% uptime</p>");
  ASSERT_NE(find_rule(cjk, "invented-metrics"), nullptr);
}

TEST(UiLint, CreamBandAndPureSurfaces) {
  EXPECT_NE(find_rule(lint_design_source("a.css", "a{color:#fdf6e3}"), "cream-band"), nullptr);
  EXPECT_NE(find_rule(lint_design_source("a.css", "a{color:#FAF7F0}"), "cream-band"), nullptr);
  EXPECT_EQ(find_rule(lint_design_source("a.css", "a{color:#ffffff}"), "cream-band"), nullptr);
  EXPECT_EQ(find_rule(lint_design_source("a.css", "a{color:#f5deb3}"), "cream-band"), nullptr);
  const auto black = lint_design_source("a.css", "a{background: #000}");
  ASSERT_NE(find_rule(black, "pure-bw-surface"), nullptr);
  EXPECT_NE(find_rule(black, "pure-bw-surface")->message.find("Pure `#000` as a surface fill"), std::string::npos);
  EXPECT_EQ(find_rule(lint_design_source("a.css", "a{background: #0008}"), "pure-bw-surface"), nullptr);
  EXPECT_EQ(find_rule(lint_design_source("a.css", "a{background-color: #fff5e6}"), "pure-bw-surface"), nullptr);
}

TEST(UiLint, EmDashesCountFromFive) {
  const std::string dash = "\xE2\x80\x94";
  std::string four = "<p>";
  for (int i = 0; i < 4; ++i) four += "a " + dash + " ";
  EXPECT_EQ(find_rule(lint_design_source("a.vue", four), "em-dash-overuse"), nullptr);
  const auto five = lint_design_source("a.vue", four + dash);
  ASSERT_NE(find_rule(five, "em-dash-overuse"), nullptr);
  EXPECT_EQ(find_rule(five, "em-dash-overuse")->message,
            "5 em-dashes \xE2\x80\x94 overuse reads as machine-written; prefer periods/commas.");
}

TEST(UiLint, HeavyWeightNeedsADisplaySizeExceptAbove800) {
  EXPECT_EQ(find_rule(lint_design_source("a.css", "h1{font-size: 24px; font-weight: 700}"), "heavy-display-weight"),
            nullptr);
  const auto big = lint_design_source("a.css", "h1{font-size: 3rem; font-weight: bold}");
  ASSERT_NE(find_rule(big, "heavy-display-weight"), nullptr);
  EXPECT_NE(find_rule(big, "heavy-display-weight")->message.find("Display weight `700`"), std::string::npos);
  EXPECT_NE(find_rule(lint_design_source("a.css", "h1{font-weight: 900 !important}"), "heavy-display-weight"),
            nullptr);
}

TEST(ExtractFonts, DistinctLowerCaseNamesWithoutVariables) {
  EXPECT_EQ(extract_fonts("--font-sans: var(--x), 'Geist', Geist, $brand;"), std::vector<std::string>{"geist"});
  EXPECT_EQ(extract_fonts("body { font-family: \"Source Serif 4\", Georgia, serif }\n--font-mono: `JetBrains Mono`;"),
            (std::vector<std::string>{"source serif 4", "georgia", "serif", "jetbrains mono"}));
  // A value without a terminator is cut at 160 bytes on a character start.
  const std::string long_value = "font-family: a," + std::string(152, 'b') + ",\xE4\xB8\xAD\xE6\x96\x87";
  EXPECT_EQ(extract_fonts(long_value), (std::vector<std::string>{"a", "\xE4\xB8\xAD"}));
}

}  // namespace
}  // namespace tolvar::governance
