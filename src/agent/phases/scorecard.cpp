/*
 * Builds the delivery page as one string, from top to bottom, out of what lies under the project
 * root at the moment of the call. The stored gate report is read once and feeds the score, the
 * verdict and the checks table; the compliance mapping and the documents count only by their
 * presence, the pack only by its hash. The helpers return finished HTML fragments, which the
 * render function appends in page order, so a tag opened in one append is closed in a later one.
 * Report texts, slug and stamp are escaped on the way in, while catalogue strings are inserted as
 * they are.
 */
#include "agent/phases/scorecard.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <ctime>
#include <system_error>

#include "agent/quality/gate_details.hpp"
#include "agent/state/run_outcome.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/proof_pack.hpp"
#include "platform/sha256.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::phases {

namespace {

using governance::html_escape;

// Applied to the raw text before escaping, so the cut never falls inside an escaped entity and the
// entity's extra characters do not use up the limit.
constexpr std::size_t kDetailsChars = 120;

// The head of the page up to the opening of the body; the colour tokens come
// in a light and a dark set, everything else is plain layout.
constexpr std::string_view kStyle =
    ":root{--bg:#f7f8fa;--surface:#fff;--ink:#161a20;--muted:#6b7480;--line:#e6e9ee;--ok:#127a4b;--ok-bg:#e4f4ec;"
    "--warn:#9a6b00;--warn-bg:#fcf2da;--bad:#b3261e;--bad-bg:#fbe7e6;--accent:#1f6feb;--radius:14px}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#0c0e12;--surface:#14171d;--ink:#eef1f5;--muted:#9aa3af;"
    "--line:#242a33;--ok:#3ad07f;--ok-bg:#10241a;--warn:#e3b341;--warn-bg:#2a2310;--bad:#ff6b6b;--bad-bg:#2a1414;"
    "--accent:#5b9bff}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--bg);color:var(--ink);font:15px/1.6 -apple-system,BlinkMacSystemFont,\"Segoe UI\","
    "\"PingFang SC\",\"Noto Sans CJK SC\",\"Microsoft YaHei\",sans-serif}\n"
    ".wrap{max-width:760px;margin:0 auto;padding:32px 20px 48px}\n"
    ".head{display:flex;justify-content:space-between;align-items:baseline;gap:12px;flex-wrap:wrap}\n"
    ".brand{font-weight:600;letter-spacing:.02em}\n"
    ".brand b{color:var(--accent)}\n"
    ".date{color:var(--muted);font-size:13px}\n"
    "h1{margin:18px 0 4px;font-size:28px;line-height:1.25;word-break:break-word}\n"
    "h2{margin:32px 0 10px;font-size:16px}\n"
    ".sub{margin:0 0 20px;color:var(--muted)}\n"
    ".hero{display:flex;align-items:center;gap:24px;padding:20px 24px;background:var(--surface);"
    "border:1px solid var(--line);border-radius:var(--radius)}\n"
    ".score{font-size:56px;font-weight:700;line-height:1}\n"
    ".score small{font-size:18px;font-weight:500;color:var(--muted)}\n"
    ".score.ok{color:var(--ok)}.score.warn{color:var(--warn)}.score.bad{color:var(--bad)}\n"
    ".verdict{font-size:20px;font-weight:600;margin-bottom:4px}\n"
    ".verdict.ok{color:var(--ok)}.verdict.warn{color:var(--warn)}\n"
    "table{width:100%;border-collapse:collapse;background:var(--surface);border:1px solid var(--line)}\n"
    "th,td{padding:8px 12px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}\n"
    "th{font-size:13px;color:var(--muted);font-weight:600}\n"
    ".num{text-align:right;font-variant-numeric:tabular-nums}\n"
    ".muted{color:var(--muted)}\n"
    ".pill{display:inline-block;padding:1px 10px;border-radius:999px;font-size:12px;font-weight:600;"
    "white-space:nowrap}\n"
    ".pill.ok{color:var(--ok);background:var(--ok-bg)}.pill.warn{color:var(--warn);background:var(--warn-bg)}"
    ".pill.bad{color:var(--bad);background:var(--bad-bg)}\n"
    ".badges{display:flex;gap:8px;flex-wrap:wrap;margin-bottom:6px}\n"
    ".badge{padding:4px 12px;border:1px solid var(--line);border-radius:var(--radius);background:var(--surface);"
    "font-size:13px;font-weight:600}\n"
    ".hash{padding:12px 14px;background:var(--surface);border:1px solid var(--line);border-radius:var(--radius);"
    "font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;font-size:13px;word-break:break-all}\n"
    ".foot{margin-top:36px;color:var(--muted);font-size:13px}\n";

// The error_code overload turns a missing path or a failed lookup into false instead of an
// exception, and the code itself is dropped. Symbolic links are followed, so a link to a regular
// file counts, while a directory does not.
bool is_scorecard_regular_path(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The bounds are inclusive and tested from the top down: 90 gives ok, 89 and 75 give warn, 74
// gives bad. The words must match the `.score` variants in kStyle, or the number loses its colour.
std::string_view score_class(std::uint32_t score) {
  if (score >= 90) return "ok";
  if (score >= 75) return "warn";
  return "bad";
}

// Without a default label a compiler can warn when a new status has no case here. The words
// returned name the `.pill` variants in kStyle.
std::string_view status_class(quality::CheckStatus status) {
  switch (status) {
    case quality::CheckStatus::Passed: return "ok";
    case quality::CheckStatus::Warning: return "warn";
    case quality::CheckStatus::Failed:
    case quality::CheckStatus::NotApplicable: break;
  }
  return "bad";
}

// Without a report the table still gets one row, whose colspan must follow the four columns of the
// header. A report that holds no checks gives an empty string and so an empty table body.
std::string check_rows(const std::optional<quality::QualityReport>& report) {
  if (!report) return fmt::format("<tr><td colspan=\"4\" class=\"muted\">{}</td></tr>\n", i18n::t("scorecard.no_report"));
  std::string rows;
  for (const quality::QualityCheck& check : report->checks) {
    const std::string shown = quality::shown_gate_detail(check.details);
    // Cut first and trimmed afterwards, so a space left at the cut goes too and the cell can end
    // up shorter than the limit.
    const std::string_view details = text::trim(text::truncate_chars(shown, kDetailsChars));
    rows += fmt::format(
        "<tr><td>{}</td><td class=\"num\">{}</td><td><span class=\"pill {}\">{}</span></td>"
        "<td class=\"muted\">{}</td></tr>\n",
        html_escape(quality::shown_check_name(check.name)), check.score, status_class(check.status),
        html_escape(quality::check_status_name(check.status)),
        html_escape(details));
  }
  return rows;
}

// The flag says only that the mapping file exists. Its content is not read here, so the badges are
// the same for every project that has one.
std::string compliance_block(bool mapped) {
  if (!mapped) return fmt::format("<p class=\"muted\">{}</p>\n", i18n::t("scorecard.no_mapping"));
  return fmt::format(
      "<div class=\"badges\"><span class=\"badge\">SOC 2</span><span class=\"badge\">ISO 27001</span>"
      "<span class=\"badge\">EU AI Act</span></div>\n"
      "<p class=\"muted\">{}</p>\n",
      i18n::t("scorecard.mapping_note"));
}

// Every listed document gets a row whether it exists or not, which makes a gap visible on the
// page. For the slug `shop` the first path is `output/shop-prd.md`.
std::string document_rows(const std::filesystem::path& root, std::string_view slug) {
  struct Doc {
    std::string_view name;
    std::string_view suffix;
  };
  constexpr std::array<Doc, 3> kDocs{Doc{"PRD", "prd"}, Doc{"Architecture", "architecture"}, Doc{"UI/UX", "uiux"}};
  std::string rows;
  for (const Doc& doc : kDocs) {
    const std::string relative = fmt::format("output/{}-{}.md", slug, doc.suffix);
    // The lookup uses the raw path and only the displayed copy is escaped; an escaped name could
    // point at a different file.
    const bool produced = is_scorecard_regular_path(root / relative);
    rows += fmt::format(
        "<tr><td>{}</td><td class=\"muted\">{}</td><td><span class=\"pill {}\">{}</span></td></tr>\n",
        html_escape(doc.name), html_escape(relative), produced ? "ok" : "warn",
        i18n::t(produced ? "scorecard.doc_produced" : "scorecard.doc_missing"));
  }
  return rows;
}

// The page's language tag; Simplified Chinese pages have always said "zh".
std::string_view scorecard_page_lang() {
  switch (i18n::current_lang()) {
    case i18n::Lang::ZhTw: return "zh-Hant";
    case i18n::Lang::En: return "en";
    case i18n::Lang::ZhCn: break;
  }
  return "zh";
}

// gmtime_r fills the caller's own struct, so threads do not share a buffer as they would with
// gmtime. The day is the UTC one: 23:30 on the 1st in a zone two hours behind UTC is shown as the
// 2nd.
std::string utc_date(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:%Y-%m-%d}", utc);
}

}  // namespace

// Reading and parsing can each end in none, and the caller cannot tell which of them did.
std::optional<quality::QualityReport> stored_quality_report(const std::filesystem::path& root,
                                                            std::string_view slug) {
  const auto read = files::read_regular_file(quality::quality_gate_json_path(root, slug), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return quality::parse_quality_report(read.bytes);
}

// Each input has its own fallback, so even an empty project gives a whole page: no report means
// score 0 and a one-row table, no mapping a note, no document a warn pill, no digest a
// placeholder.
std::string render_delivery_scorecard(const std::filesystem::path& root, std::string_view slug,
                                      std::string_view stamp, const std::filesystem::path& zip,
                                      std::chrono::system_clock::time_point now) {
  const auto report = stored_quality_report(root, slug);
  const bool mapped = is_scorecard_regular_path(root / "output" / (std::string(slug) + "-compliance-mapping.json"));
  // Hashes the pack as it is on disk now, so it must be complete before this call; any later
  // change to it leaves the page with a digest that no longer matches. For the same reason the
  // page cannot be added to the pack it describes.
  const std::string digest = platform::sha256_file_hex(zip).value_or("(unavailable)");
  // A missing report therefore shows as 0/100 in the bad colour; the verdict text is chosen
  // separately below.
  const std::uint32_t score = report ? report->total_score : 0;
  // The same reading of the gate report as the run's ending record.
  const state::RunVerdict verdict = state::verdict_of_gate(report.has_value(), report && report->passed);
  const bool passed = verdict == state::RunVerdict::Passed;
  // Any verdict other than the two named here reads as not checked.
  const std::string_view verdict_key = passed                                    ? "scorecard.passed"
                                       : verdict == state::RunVerdict::NotPassed ? "scorecard.not_passed"
                                                                                 : "scorecard.not_checked";
  // The slug is a sanitized file-name component and the stamp digits, so
  // escaping them changes nothing, except for a caller that passes raw text.
  const std::string title = html_escape(slug);

  std::string page;
  // The charset comes before any text because a page opened from disk has no HTTP header to name
  // its encoding.
  page += fmt::format("<!doctype html>\n<html lang=\"{}\">\n<head>\n<meta charset=\"utf-8\">\n", scorecard_page_lang());
  // The stylesheet sits inside the page, so without 'unsafe-inline' for styles the layout would be
  // lost. Scripts are blocked, so one added to this page would not run.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data:; script-src 'none'; base-uri 'none'; form-action 'none'\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  // The title goes in already escaped. Escaping the finished sentence again would show an
  // ampersand in the slug as entity text.
  page += fmt::format("<title>{}</title>\n", i18n::t_args("scorecard.title", {title}));
  // The stylesheet is passed as an argument because fmt would read its braces as replacement
  // fields if it were part of the format string.
  page += fmt::format("<style>\n{}</style>\n</head>\n<body>\n<div class=\"wrap\">\n", kStyle);
  page += fmt::format(
      "<div class=\"head\"><span class=\"brand\">Tol<b>var</b> · {}</span>"
      "<span class=\"date\">{} · {}</span></div>\n",
      i18n::t("scorecard.brand"), utc_date(now), html_escape(stamp));
  page += fmt::format("<h1>{}</h1>\n", title);
  // Only a passing build is offered as proof of delivery.
  page += fmt::format("<p class=\"sub\">{}</p>\n", i18n::t(passed ? "scorecard.subtitle" : "scorecard.subtitle_unpassed"));
  // Number and verdict are coloured independently: a score of 95 whose gate did not pass shows an
  // ok number beside a warn verdict. The verdict uses only ok and warn, the two variants kStyle
  // defines for it.
  page += fmt::format(
      "<div class=\"hero\"><div class=\"score {}\">{}<small>/100</small></div>"
      "<div><div class=\"verdict {}\">{}</div>"
      "<div class=\"muted\">{}</div></div></div>\n",
      score_class(score), score, passed ? "ok" : "warn", i18n::t(verdict_key),
      i18n::t("scorecard.score_note"));
  // The four headings fix the cell count that check_rows has to produce for each row.
  page += fmt::format(
      "<h2>{}</h2>\n<table>\n<thead><tr><th>{}</th><th>{}</th><th>{}</th><th>{}</th></tr></thead>\n<tbody>\n",
      i18n::t("scorecard.checks_heading"), i18n::t("scorecard.col_check"), i18n::t("scorecard.col_score"),
      i18n::t("scorecard.col_status"), i18n::t("scorecard.col_details"));
  page += check_rows(report);
  page += "</tbody>\n</table>\n";
  page += fmt::format("<h2>{}</h2>\n<p class=\"muted\">{}</p>\n", i18n::t("scorecard.governance_heading"),
                      i18n::t("scorecard.governance_note"));
  page += fmt::format("<h2>{}</h2>\n", i18n::t("scorecard.compliance_heading"));
  page += compliance_block(mapped);
  page += fmt::format("<h2>{}</h2>\n<table>\n<thead><tr><th>{}</th><th>{}</th><th>{}</th></tr></thead>\n<tbody>\n",
                      i18n::t("scorecard.docs_heading"), i18n::t("scorecard.col_doc"), i18n::t("scorecard.col_path"),
                      i18n::t("scorecard.col_status"));
  page += document_rows(root, slug);
  page += "</tbody>\n</table>\n";
  // The digest is either hex or the fixed placeholder, so it goes in without escaping.
  page += fmt::format("<h2>{}</h2>\n<div class=\"hash\">{}</div>\n", i18n::t("scorecard.hash_heading"), digest);
  // Switches on the same flag as the subtitle, so the top and the foot of the page cannot
  // disagree.
  page += fmt::format("<p class=\"foot\">{}</p>\n", i18n::t(passed ? "scorecard.foot" : "scorecard.foot_unpassed"));
  page += "</div>\n</body>\n</html>\n";
  return page;
}

}  // namespace tolvar::agent::phases
