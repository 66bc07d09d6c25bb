#include "governance/visual_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

const std::vector<CheckCase> kVisualCases = {
    // slot 110
    {"emoji_jsx_text", &check_emoji, "src/Hero.tsx", "<button>\xF0\x9F\x9A\x80 Launch</button>", true},
    {"emoji_string", &check_emoji, "a.ts", "const s = '\xF0\x9F\x9A\x80';", true},
    {"emoji_line_comment", &check_emoji, "a.ts", "// \xF0\x9F\x9A\x80 ship it", false},
    {"emoji_block_comment", &check_emoji, "a.ts", "/* \xF0\x9F\x9A\x80 */ const x = 1", false},
    {"emoji_check_mark", &check_emoji, "a.ts", "const ok = '\xE2\x9C\x94';", false},
    {"emoji_star", &check_emoji, "a.ts", "const rating = '\xE2\x98\x85';", false},
    {"emoji_glyph_then_emoji", &check_emoji, "a.ts", "'\xE2\x9C\x94 done \xF0\x9F\x8E\x89'", true},
    {"emoji_markdown", &check_emoji, "README.md", "# Hello \xF0\x9F\x91\x8B", true, "emoji detected in md source file (README.md)"},
    {"emoji_txt", &check_emoji, "notes.txt", "\xF0\x9F\x91\x8B", false},
    {"emoji_json", &check_emoji, "a.json", "{\"x\": \"\xF0\x9F\x91\x8B\"}", false},
    {"emoji_after_url_slashes", &check_emoji, "a.md", "see https://x.test/ \xF0\x9F\x91\x8B", false},
    {"emoji_upper_ext", &check_emoji, "Page.TSX", "<p>\xF0\x9F\x91\x8B</p>", true, "in tsx source file"},
    // slot 111
    {"color_css_hex", &check_hardcoded_colors, "a.css", "color: #3B82F6;", true, "in a.css: #3b82f6."},
    {"color_black_white", &check_hardcoded_colors, "a.css", ".a { color: #fff; background: #000000; }", false},
    {"color_char_ref", &check_hardcoded_colors, "a.tsx", "<p>&#123; braces</p>", false},
    {"color_anchor_attr", &check_hardcoded_colors, "a.tsx", "<a href=\"#abc\">top</a>", false},
    {"color_long_hex_run", &check_hardcoded_colors, "a.ts", "const x = '#abcdef12345'", false},
    {"color_issue_ref", &check_hardcoded_colors, "a.ts", "const note = 'see issue #123'", true, ": #123."},
    {"color_five_of_seven", &check_hardcoded_colors, "a.ts", "const c = ['#111111', '#222222', '#333333', '#444444', '#555555', '#666666', '#777777']", true, ": #111111, #222222, #333333, #444444, #555555. "},
    {"color_named_in_tsx", &check_hardcoded_colors, "a.tsx", "const s = { color: 'red' }", false},
    {"color_named_in_css", &check_hardcoded_colors, "a.css", ".a { color: red; }", true, "hardcoded color 'color: red'"},
    {"color_named_spaces_normalised", &check_hardcoded_colors, "a.scss", ".a { color :\tred; }", true, "hardcoded color 'color : red'"},
    {"color_oklch", &check_hardcoded_colors, "a.css", ".a { color: oklch(70% 0.1 200); }", true, ": oklch()."},
    {"color_rgba_black", &check_hardcoded_colors, "a.css", ".a { box-shadow: 0 0 1px rgba(0,0,0,.5); }", true, ": rgb()/rgba()."},
    {"color_tokens_dir", &check_hardcoded_colors, "src/tokens/colors.ts", "export const blue = '#3b82f6'", false},
    {"color_stories", &check_hardcoded_colors, "Button.stories.tsx", "const c = '#3b82f6'", false},
    {"color_test_file", &check_hardcoded_colors, "app.test.ts", "const c = '#3b82f6'", false},
    // The advice says "move it under tokens/": a top-level tokens/ folder is one.
    {"color_relative_tokens", &check_hardcoded_colors, "tokens/colors.css", ".a { color: #3b82f6; }", false},
    // The token file the design phase asks for holds the colours by definition.
    {"color_design_tokens_file", &check_hardcoded_colors, "public/design-tokens.css", ":root { --primary: #3b82f6; }", false},
    {"color_design_tokens_root", &check_hardcoded_colors, "design-tokens.css", ":root { --primary: #3b82f6; }", false},
    {"color_tokens_in_a_name", &check_hardcoded_colors, "src/mytokens/colors.css", ".a { color: #3b82f6; }", true},
    {"color_comment", &check_hardcoded_colors, "a.ts", "// #3b82f6", false},
    {"color_html_out_of_scope", &check_hardcoded_colors, "a.html", "<p style=\"color: #3b82f6\">", false},
    // slot 112
    {"slop_lorem", &check_ai_slop, "a.tsx", "<p>{\"Lorem ipsum\"}</p>", true, "Lorem ipsum placeholder text"},
    {"slop_lorem_comment", &check_ai_slop, "a.tsx", "// Lorem ipsum", false},
    {"slop_gradient", &check_ai_slop, "a.tsx", "const bg = 'linear-gradient(#7c3aed, pink)'", true, "Purple-to-pink gradient"},
    {"slop_colors_no_gradient", &check_ai_slop, "a.tsx", "const a = 'purple'; const b = 'pink'", false},
    {"slop_console", &check_ai_slop, "a.ts", "console.log(x)", true, "console.log() debug residue"},
    {"slop_console_test_file", &check_ai_slop, "a.test.ts", "console.log(x)", false},
    {"slop_html", &check_ai_slop, "a.html", "<p>Lorem ipsum</p>", false},
    {"slop_email", &check_ai_slop, "a.ts", "const e = 'john@example.org'", true, "Fake placeholder email"},
};

const std::vector<ExactCase> kVisualExact = {
    {"emoji", &check_emoji, "src/App.tsx", "<span>\xF0\x9F\x9A\x80</span>", "QK-CODE-001",
     R"m(Tolvar: emoji detected in tsx source file (src/App.tsx). Use a declared icon library (Lucide / Heroicons / Tabler) instead of emoji as functional icons. Replace the emoji before retrying.)m"},
    {"colors", &check_hardcoded_colors, "src/ui/theme.css", ".a { color: #3B82F6; border: 1px solid hsl(0 0% 50%); background: blue; }",
     "QK-CODE-002",
     R"m(Tolvar: hardcoded colors detected in src/ui/theme.css: #3b82f6, hsl()/hsla(), hardcoded color 'background: blue'. Use design tokens (CSS vars, theme constants, or Tailwind theme keys) from output/*-uiux.md instead. If this is a tokens / theme / design-system file, move it under tokens/ or theme/ to exempt the check.)m"},
    {"slop", &check_ai_slop, "src/Home.tsx",
     "<h1>Welcome to Acme</h1>\n<a href=\"https://example.com\">x</a>\nconsole.log(1)\n", "QK-CODE-002",
     R"m(Tolvar anti-slop: Generic 'Welcome to [App]' heading; example.com placeholder URL (use a real domain); console.log() debug residue (remove before shipping) detected in src/Home.tsx. These patterns make output look AI-generated. Use real content and design tokens from output/*-uiux.md.)m"},
};

TOLVAR_CHECK_SUITES(Visual, kVisualCases, kVisualExact);

}  // namespace
}  // namespace tolvar::governance
