// The delivery scorecard page: one whole page against a reviewed golden
// copy, then the rules that decide its classes and texts, the escaping of
// outside text and the page a project with nothing to show gets.

#include "agent/phases/scorecard.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "support/scoped_lang.hpp"
#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quality::QualityCheck;
using quality::QualityReport;
using testing::golden;
using testing::TempDir;
using testing::write_file;

// The same digits end the archive's name in zip(). The time of day differs from the clock value
// that render passes, so stamp and clock are separate inputs.
constexpr std::string_view kScorecardStamp = "20250304050607";

bool contains(const std::string& page, std::string_view part) { return page.find(part) != std::string::npos; }

// The status goes through the real parser, so a test may use only words that parse_check_status
// accepts.
QualityCheck check(std::string name, std::string_view status, std::uint32_t score, std::string details) {
  QualityCheck c;
  c.name = std::move(name);
  c.category = "artifact";
  c.status = quality::parse_check_status(status).value();
  c.score = score;
  c.details = std::move(details);
  return c;
}

// Each test gets its own temporary project. report() leaves a gate file where the page looks for
// it by slug, and render() builds the page from whatever the test has put on disk, so skipping
// report() stands for a project whose gate has not run.
class Scorecard : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  // Just a path: the archive exists only in a test that writes it.
  fs::path zip() const { return root() / "release/proof-pack-shop-20250304050607.zip"; }

  // The verdict and the total are set apart from the checks, so a test can pair a passing gate
  // with a failed check. The file name is fixed to the slug "shop", and the tests that loop rely
  // on a second call replacing the first report.
  void report(bool passed, std::uint32_t score, std::vector<QualityCheck> checks) const {
    QualityReport r;
    r.passed = passed;
    r.total_score = score;
    r.checks = std::move(checks);
    write_file(root() / "output/shop-quality-gate.json", json::write_pretty(r));
  }

  std::string render(std::string_view slug = "shop") const {
    // A fixed instant, the last second of 4 March 2025, keeps the page independent of the day the
    // test runs.
    const auto now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + 23h + 59min + 59s;
    return render_delivery_scorecard(root(), slug, kScorecardStamp, zip(), now);
  }

  TempDir dir_;
};

TEST_F(Scorecard, WholePage) {
  report(false, 82,
         {check("PRD content", "passed", 100, "All sections present"),
          check("<script>alert(1)</script>", "warning", 60, "  uses <b>bold</b> & more  "),
          check("Emoji block events", "failed", 30, "3 emoji found")});
  write_file(root() / "output/shop-compliance-mapping.json", "{}");
  write_file(root() / "output/shop-prd.md", "# PRD\n");
  fs::create_directories(root() / "output/shop-uiux.md");  // a directory is no document
  // The archive needs to exist with fixed bytes, since the golden copy covers the hash box too;
  // with no archive that box reads (unavailable), as NothingToShow checks.
  write_file(zip(), "proof");
  EXPECT_EQ(render(), golden("scorecard.shop.golden"));
}

TEST_F(Scorecard, OutsideTextIsEscaped) {
  report(true, 95, {check("<script>alert(1)</script>", "failed", 90, "a & <i>b</i><img src=x onerror=alert(1)>")});
  const std::string page = render();
  // The search covers the whole page for the opening of the tag, so the page's own markup may not
  // contain a script element either.
  EXPECT_FALSE(contains(page, "<script")) << page;
  EXPECT_FALSE(contains(page, "<img")) << page;
  EXPECT_TRUE(contains(page, "<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"));
  // The onerror text is still there, but with its angle brackets encoded it is plain text and no
  // element is created.
  EXPECT_TRUE(contains(page, "<td class=\"muted\">a &amp; &lt;i&gt;b&lt;/i&gt;&lt;img src=x onerror=alert(1)&gt;</td>"));
  EXPECT_TRUE(contains(page, "script-src 'none'"));

  // A slug is a sanitized file name; a raw one passed by mistake is escaped too.
  const std::string raw = render("<script>x</script>");
  EXPECT_FALSE(contains(raw, "<script")) << raw;
  EXPECT_TRUE(contains(raw, "<h1>&lt;script&gt;x&lt;/script&gt;</h1>"));
  EXPECT_TRUE(contains(raw, "<td class=\"muted\">output/&lt;script&gt;x&lt;/script&gt;-prd.md</td>"));
}

TEST_F(Scorecard, ScoreBoundaries) {
  struct Case {
    std::uint32_t score;
    std::string_view expected;
  };
  // The values sit on both sides of each limit: 90 and up is ok, 75 to 89 is warn, anything lower
  // is bad. The gate passes in every case, so 74 shows as bad although the verdict is positive:
  // the class comes from the score alone.
  for (const Case& c : {Case{100, "ok"}, Case{90, "ok"}, Case{89, "warn"}, Case{75, "warn"}, Case{74, "bad"},
                        Case{0, "bad"}}) {
    report(true, c.score, {});
    EXPECT_TRUE(contains(render(), fmt::format("<div class=\"score {}\">{}<small>/100</small></div>", c.expected,
                                               c.score)))
        << c.score;
  }
}

TEST_F(Scorecard, StatusClassFollowsTheStatus) {
  // The scores 1 to 4 would all be bad by the score rule, yet "passed" with score 1 gets the ok
  // class, so a pill follows the status. A status of n/a falls in with bad.
  report(true, 90,
         {check("a", "passed", 1, ""), check("b", "warning", 2, ""), check("c", "failed", 3, ""),
          check("d", "n/a", 4, "")});
  const std::string page = render();
  EXPECT_TRUE(contains(page, "<span class=\"pill ok\">passed</span>"));
  EXPECT_TRUE(contains(page, "<span class=\"pill warn\">warning</span>"));
  EXPECT_TRUE(contains(page, "<span class=\"pill bad\">failed</span>"));
  EXPECT_TRUE(contains(page, "<span class=\"pill bad\">n/a</span>"));
}

// Cut at 120 characters (not bytes), then trimmed, then escaped.
TEST_F(Scorecard, DetailsAreCutTrimmedAndEscaped) {
  struct Case {
    std::string details;
    std::string shown;
  };
  // Case one: three spaces and the 8 characters of "x<y & z>" use 11 of the 120, leaving room for
  // 109 of the 289 b's; trimming first would leave 112. Case two: 130 three-byte characters become
  // 120, where a cut at 120 bytes would leave 40. Case three: 119 c's and one space fill the
  // limit, and the trim then removes that space.
  const std::vector<Case> cases = {
      {"   x<y & z>" + std::string(289, 'b'), "x&lt;y &amp; z&gt;" + std::string(109, 'b')},
      {[] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += "质";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 120; ++i) s += "质";
         return s;
       }()},
      {std::string(119, 'c') + "   tail", std::string(119, 'c')},
  };
  for (const Case& c : cases) {
    report(true, 90, {check("n", "passed", 90, c.details)});
    // The closing tags are part of the expected text, so an ellipsis or any other mark after the
    // cut would fail here.
    EXPECT_TRUE(contains(render(), "<td class=\"muted\">" + c.shown + "</td></tr>")) << c.details;
  }
}

// A report that did not pass is told as such, and the page is not offered
// as proof of delivery; only a passing one is.
TEST_F(Scorecard, OnlyAPassingGateIsOfferedAsProofOfDelivery) {
  // The verdict is finished markup, while subtitle and foot are catalog keys that the loop looks
  // up in the current language.
  struct Case {
    bool passed;
    std::string verdict;
    std::string_view subtitle;
    std::string_view foot;
  };
  const std::vector<Case> cases = {
      {true, "<div class=\"verdict ok\">" + std::string(i18n::t("scorecard.passed")) + "</div>", "scorecard.subtitle",
       "scorecard.foot"},
      {false, "<div class=\"verdict warn\">未通过</div>", "scorecard.subtitle_unpassed", "scorecard.foot_unpassed"},
  };
  for (const Case& c : cases) {
    // The score is 81 both times, so the changed texts can't come from the score.
    report(c.passed, 81, {check("n", c.passed ? "passed" : "failed", 81, "d")});
    const std::string page = render();
    EXPECT_TRUE(contains(page, c.verdict)) << c.passed;
    EXPECT_TRUE(contains(page, "<p class=\"sub\">" + std::string(i18n::t(c.subtitle)) + "</p>")) << c.passed;
    EXPECT_TRUE(contains(page, "<p class=\"foot\">" + std::string(i18n::t(c.foot)) + "</p>")) << c.passed;
  }
}

TEST_F(Scorecard, NothingToShow) {
  const std::string page = render();
  EXPECT_TRUE(contains(page, "<div class=\"score bad\">0<small>/100</small></div>"));
  EXPECT_TRUE(contains(page, "<div class=\"verdict warn\">未检查</div>"));
  EXPECT_TRUE(contains(page, "<tr><td colspan=\"4\" class=\"muted\">未找到质量报告 — 质量门未检查</td></tr>"));
  EXPECT_TRUE(contains(page, i18n::t("scorecard.subtitle_unpassed")));
  // This works only while the unpassed subtitle does not contain the passing one as a substring;
  // keep that in mind when rewording the catalog.
  EXPECT_FALSE(contains(page, i18n::t("scorecard.subtitle")));
  EXPECT_TRUE(contains(page, "<p class=\"muted\">未生成合规映射。</p>"));
  EXPECT_FALSE(contains(page, "class=\"badge\""));
  EXPECT_TRUE(contains(page, "<div class=\"hash\">(unavailable)</div>"));
  // This is the Chinese label for a produced document, so its absence shows that no document row
  // claims to exist.
  EXPECT_FALSE(contains(page, "已产出"));
}

bool holds_han_text(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // next_code_point moves pos forward, which is what ends the loop. The two ranges cover Han
    // ideographs but not Chinese punctuation or full-width forms, so those would go unnoticed.
    const char32_t cp = text::next_code_point(text, pos);
    if ((cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF)) return true;
  }
  return false;
}

// The page is written in the interface language and says so in its tag; the
// stored report's own texts are shown as they are.
TEST_F(Scorecard, PageFollowsTheInterfaceLanguage) {
  // The stored detail is English on purpose: Han text in it would make the check for a page
  // without Han characters fail.
  report(true, 95, {check("PRD content", "passed", 95, "All sections present")});
  write_file(root() / "output/shop-prd.md", "# PRD\n");
  {
    // The inner block ends the English setting before Traditional Chinese is set below, so the two
    // guards do not overlap.
    test_support::ScopedLang english{i18n::Lang::En};
    const std::string page = render();
    EXPECT_FALSE(holds_han_text(page)) << page;
    EXPECT_TRUE(contains(page, "<html lang=\"en\">"));
    EXPECT_TRUE(contains(page, "<title>shop — delivery scorecard · Tolvar</title>"));
    EXPECT_TRUE(contains(page, "<div class=\"verdict ok\">PASSED</div>"));
    EXPECT_TRUE(contains(page, "<th>Check</th><th>Score</th><th>Status</th><th>Details</th>"));
    EXPECT_TRUE(contains(page, "<span class=\"pill ok\">produced</span>"));
    EXPECT_TRUE(contains(page, "<tr><td>PRD content</td>")) << page;
  }
  test_support::ScopedLang traditional{i18n::Lang::ZhTw};
  const std::string page = render();
  EXPECT_TRUE(contains(page, "<html lang=\"zh-Hant\">"));
  EXPECT_TRUE(contains(page, "交付成績單"));
  EXPECT_TRUE(contains(page, "<div class=\"verdict ok\">通過 · PASSED</div>"));
  // The report holds "PRD content", so this check name is translated when the page is rendered and
  // not when the report is stored.
  EXPECT_TRUE(contains(page, "<tr><td>PRD 內容</td>")) << page;
  // Each of these characters is written differently in Traditional Chinese, so a single label left
  // in Simplified is caught.
  for (std::string_view simplified : {"绩", "质", "检", "证", "产", "过"})
    EXPECT_FALSE(contains(page, simplified)) << simplified;
}

// A report written in Simplified Chinese (as earlier versions always did)
// shows its catalog details in the reader's language; other details as stored.
TEST_F(Scorecard, StoredCatalogDetailsFollowTheReader) {
  // The first detail is stored as the exact Simplified catalog text, which is how it can be
  // recognised and shown in English. The second is ordinary Chinese text and has to come through
  // unchanged.
  report(false, 40,
         {check("Real source code present", "failed", 0, std::string(i18n::t_in(i18n::Lang::ZhCn, "quality.no_real_source"))),
          check("PRD content", "passed", 95, "所有章节齐全")});
  test_support::ScopedLang english{i18n::Lang::En};
  const std::string page = render();
  EXPECT_TRUE(contains(page, "<td class=\"muted\">No real source files were produced — ")) << page;
  EXPECT_FALSE(contains(page, "未产出任何真实源码文件")) << page;
  EXPECT_TRUE(contains(page, "<td class=\"muted\">所有章节齐全</td>")) << page;
}

// The strict reader refuses what the gate never writes, such as a score with
// a fraction: that is no report at all.
TEST_F(Scorecard, RejectedReportCountsAsNone) {
  report(true, 95, {check("a", "passed", 95, "")});
  std::string text = testing::read_file(root() / "output/shop-quality-gate.json");
  // The total and the check's score are both 95, so the first match is a score whichever the
  // writer puts first. If neither were found, replace would throw on the npos position.
  const auto at = text.find("95");
  text.replace(at, 2, "95.5");
  write_file(root() / "output/shop-quality-gate.json", text);
  const std::string page = render();
  EXPECT_TRUE(contains(page, "<div class=\"score bad\">0<small>"));
  EXPECT_TRUE(contains(page, "未找到质量报告 — 质量门未检查"));
  // The stored report says it passed, so this shows that the whole report is dropped and not just
  // the bad number.
  EXPECT_FALSE(contains(page, "通过 · PASSED"));
}

}  // namespace
}  // namespace tolvar::agent::phases
