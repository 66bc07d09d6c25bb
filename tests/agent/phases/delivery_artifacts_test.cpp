// The delivery writer on temporary projects, with the scan and the review
// report replaced by fakes so that only the writer's own logic is judged:
// the order of its artefacts, their audit rows, the names with the stamp,
// which failures end the call and which only leave an artefact out, and the
// validated-decision lesson with the learned-store calls around it.

#include "agent/phases/delivery_artifacts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/phases/scorecard.hpp"
#include "agent/quality/quality_gate.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/records/security_scan.hpp"
#include "core/text.hpp"
#include "phases_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using learning::Lesson;
using learning::LessonKind;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Paths = std::vector<fs::path>;

// The instant of fixed_now written as year, month, day, hour, minute and second. Tests also spell
// these digits out in file names, so the two must change together.
constexpr std::string_view kStamp = "20250304050607";

std::chrono::system_clock::time_point fixed_now() {
  return std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + 5h + 6min + 7s;
}

// One tool reports two findings and one was skipped. Neither stops a delivery: the full run below
// still produces its pack with this scan.
records::SecurityScan fixed_scan() {
  records::SecurityScan scan;
  scan.timestamp = "2025-03-04T05:06:00Z";
  scan.results.push_back({"tolvar-sast", "sast", records::ScanStatus::Findings, 2, "2 finding(s)"});
  scan.results.push_back({"gitleaks", "secrets", records::ScanStatus::Skipped, 0, "gitleaks not installed"});
  return scan;
}

struct AuditRow {
  std::string tool, file, decision, clause, reason;
  bool operator==(const AuditRow&) const = default;
};

// Lets gtest print a readable row when a comparison fails.
std::ostream& operator<<(std::ostream& out, const AuditRow& row) {
  return out << row.tool << " | " << row.file << " | " << row.decision << " | " << row.clause << " | " << row.reason;
}

// Gives each test its own temporary project and a set of fake services that note their names in
// `calls_`, so a test can check the order of the steps as well as their results. gtest builds a
// new fixture object per test, so the logs start empty. The fakes capture `this`, so even a copy
// of `services_` writes to the logs of the same fixture.
class DeliveryArtifacts : public ::testing::Test {
 protected:
  DeliveryArtifacts() {
    run_.project_root = dir_.path();
    run_.slug = "shop";
    run_.requirement = "a small tool";
    services_.run_security_scan = [this](const fs::path&) {
      calls_.push_back("scan");
      return fixed_scan();
    };
    services_.write_review_report = [this](const fs::path& root, std::string_view slug) {
      calls_.push_back("review");
      // The fake really creates the file, because tests look for the report on disk as well as in
      // the returned list.
      const fs::path path = root / "output" / (std::string(slug) + "-review-report.md");
      write_file(path, "# Review\n");
      return path;
    };
    services_.rank_lessons = [this](const fs::path&, const std::vector<Lesson>& fresh) {
      calls_.push_back("rank");
      // Lessons are appended, so after several deliveries the list holds those of all the calls.
      ranked_.insert(ranked_.end(), fresh.begin(), fresh.end());
    };
    services_.recall_lessons = [this](const fs::path&) { calls_.push_back("recall"); };
    services_.distill_skills = [this](const fs::path&, const SkillDraft& draft) {
      calls_.push_back("distill");
      drafts_.push_back(draft);
    };
    services_.now = fixed_now;
  }

  fs::path root() const { return dir_.path(); }
  fs::path release(std::string_view name) const { return root() / "release" / name; }
  // Runs on the fixture's own members, so a test changes `run_` or `services_` first and then
  // calls this.
  Paths deliver() { return write_delivery_artifacts(run_, services_); }

  // Stores a gate result under the name that belongs to the slug "shop". A test that does not call
  // this, or write the file itself, delivers without any gate result.
  void quality_report(bool passed, std::uint32_t score) const {
    quality::QualityReport report;
    report.passed = passed;
    report.total_score = score;
    write_file(root() / "output/shop-quality-gate.json", json::write_pretty(report));
  }

  // Reads the log as one JSON object per line and keeps only the delivery's own rows. `tool` and
  // `decision` have to be present in those rows, while the other fields become empty when absent.
  std::vector<AuditRow> delivery_audit_rows() const {
    std::vector<AuditRow> rows;
    const std::string log = read_file(root() / ".tolvar/audit/tool-calls.jsonl");
    std::size_t start = 0;
    while (start < log.size()) {
      const std::size_t end = log.find('\n', start);
      // On a last line without a newline `end` is npos; the length is then far too large and
      // substr cuts it at the end of the text.
      const auto row = nlohmann::json::parse(log.substr(start, end - start));
      if (row.value("tool", "") == "tolvar/agent.delivery")
        rows.push_back({row["tool"], row.value("file", ""), row["decision"], row.value("clause", ""),
                        row.value("reason", "")});
      // Needed before the step below: npos + 1 is 0, and the loop would start again from the first
      // line.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return rows;
  }

  AuditRow audit(const fs::path& file, std::string clause, std::string reason) const {
    return {"tolvar/agent.delivery", file.string(), "audit", std::move(clause), std::move(reason)};
  }

  // Returns the stored lines unparsed, so that a test can also check the exact text and key order.
  // A newline at the end does not produce an extra empty line.
  std::vector<std::string> validated_lines() const {
    const std::string store = read_file(root() / ".tolvar/learned/_raw/validated-decisions.jsonl");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < store.size();) {
      const std::size_t end = store.find('\n', start);
      lines.push_back(store.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // Declared first, so the directory exists before the other members and outlives them.
  TempDir dir_;
  state::RunContext run_;
  DeliveryServices services_;
  std::vector<std::string> calls_;
  std::vector<Lesson> ranked_;
  std::vector<SkillDraft> drafts_;
};

TEST_F(DeliveryArtifacts, EveryArtefactInOrderWithItsAuditRow) {
  quality_report(true, 93);
  const fs::path mapping = root() / "output/shop-compliance-mapping.json";
  const fs::path notes = root() / "output/shop-delivery-notes.md";
  const fs::path scan = root() / ".tolvar/audit/security-scan.json";
  const fs::path review = root() / "output/shop-review-report.md";
  const fs::path zip = release("proof-pack-shop-20250304050607.zip");
  const fs::path manifest = release("proof-pack-shop-20250304050607.manifest.txt");
  const fs::path scorecard = release("scorecard-shop-20250304050607.html");

  // The compliance mapping heads the list here. Runs that start without a gate report or earlier
  // audit rows begin with the notes instead.
  EXPECT_EQ(deliver(), (Paths{mapping, notes, scan, review, zip, manifest, scorecard}));
  EXPECT_EQ(calls_, (std::vector<std::string>{"recall", "scan", "review"})) << "nothing validated, nothing distilled";

  // Seven files but four rows: the notes, the manifest and the scorecard get none of their own.
  EXPECT_EQ(delivery_audit_rows(),
            (std::vector<AuditRow>{audit(mapping, "QK-EVID-004", "compliance mapping written"),
                                   audit(scan, "QK-SEC-003", "pre-PR security scan written"),
                                   audit(review, "QK-EVID-005", "PR review report written"),
                                   audit(zip, "QK-EVID-005", "proof pack assembled")}));
  // Reads the record back from disk, which shows that the scan survives writing and parsing
  // unchanged.
  EXPECT_EQ(records::read_security_scan(root()), fixed_scan());

  const std::string listed = read_file(manifest);
  // The manifest holds one name per line with no newline after the last.
  EXPECT_TRUE(listed.starts_with("README.md\n")) << listed;
  EXPECT_FALSE(listed.ends_with('\n'));
  // Rendering again with the same stamp, pack and time must give the identical page, which is
  // possible only because the clock is fixed.
  EXPECT_EQ(read_file(scorecard), render_delivery_scorecard(root(), "shop", kStamp, zip, fixed_now()));
  EXPECT_NE(read_file(scorecard).find("通过 · PASSED"), std::string::npos);
}

// The output of a real program run on a path (empty when it cannot run).
std::string program_output(const std::string& command) {
  std::string out;
  // A null pipe means the command could not be started. A program that is not installed shows up
  // differently: the shell runs, complains on stderr, and the output stays empty.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Checked with the real unzip and sha256sum: the manifest lists exactly what
// the pack holds, and the scorecard shows the pack's own digest.
TEST_F(DeliveryArtifacts, ManifestAndScorecardAgreeWithThePackOnDisk) {
  quality_report(true, 93);
  write_file(root() / "output/shop-prd.md", "# PRD\n");
  deliver();
  const fs::path zip = release("proof-pack-shop-20250304050607.zip");
  // `-Z1` prints bare entry names in archive order, so the comparison below fixes the manifest's
  // order as well as its content.
  std::string listing = program_output("unzip -Z1 '" + zip.string() + "' 2>/dev/null");
  if (listing.empty()) GTEST_SKIP() << "unzip is not installed";
  // unzip ends its last name with a newline and the manifest does not, so it is removed before
  // comparing.
  if (listing.ends_with('\n')) listing.pop_back();
  EXPECT_EQ(read_file(release("proof-pack-shop-20250304050607.manifest.txt")), listing);
  // sha256sum prints 64 hex digits followed by the file name. If the program is absent the text is
  // empty and the size check below stops the test.
  const std::string digest = program_output("sha256sum '" + zip.string() + "'").substr(0, 64);
  ASSERT_EQ(digest.size(), 64u);
  const std::string page = read_file(release("scorecard-shop-20250304050607.html"));
  EXPECT_NE(page.find("<div class=\"hash\">" + digest + "</div>"), std::string::npos);
  // The page must carry a content security policy and contain no script element.
  EXPECT_NE(page.find("http-equiv=\"Content-Security-Policy\""), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST_F(DeliveryArtifacts, SlugFallsBackToTheSanitizedDirectoryName) {
  run_.slug.clear();
  // The expected names use the directory name unchanged, so this relies on temporary names that
  // hold nothing the sanitizer would replace.
  const std::string dir_name = root().filename().string();
  const Paths written = deliver();
  // Guards the index below: with fewer than three entries `size() - 3` would wrap round to a huge
  // number. The last three are the pack, its manifest and the scorecard.
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written.front(), root() / "output" / (dir_name + "-delivery-notes.md"));
  EXPECT_EQ(written[written.size() - 3], release("proof-pack-" + dir_name + "-" + std::string(kStamp) + ".zip"));
}

// Steps that only inform never end the call; their artefact is left out of
// the list and gets no audit row.
TEST_F(DeliveryArtifacts, ScanAndReviewFailuresOnlyLeaveThemOut) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&, DeliveryServices&)> arrange;
  };
  const std::vector<Case> cases = {
      {"scan record cannot be written",
       [](const fs::path& project, DeliveryServices&) {
         // A directory standing at the record's path makes the write fail whatever rights the test
         // runs with, which file permissions would not do for root.
         fs::create_directories(project / ".tolvar/audit/security-scan.json");
       }},
      {"scan itself throws",
       [](const fs::path&, DeliveryServices& services) {
         services.run_security_scan = [](const fs::path&) -> records::SecurityScan { throw Error("boom"); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    const fs::path project = fresh.path();
    // The run and the services are copied, so one case cannot affect the next or the fixture.
    state::RunContext run = run_;
    run.project_root = project;
    DeliveryServices services = services_;
    // The review fails in both cases, so each round covers a failed scan step and a failed review
    // together. The pack, manifest and scorecard must still follow.
    services.write_review_report = [](const fs::path&, std::string_view) -> fs::path {
      throw Error("cannot write output/shop-review-report.md");
    };
    c.arrange(project, services);
    EXPECT_EQ(write_delivery_artifacts(run, services),
              (Paths{project / "output/shop-delivery-notes.md",
                     project / "release/proof-pack-shop-20250304050607.zip",
                     project / "release/proof-pack-shop-20250304050607.manifest.txt",
                     project / "release/scorecard-shop-20250304050607.html"}));
    const std::string log = read_file(project / ".tolvar/audit/tool-calls.jsonl");
    EXPECT_EQ(log.find("pre-PR security scan written"), std::string::npos);
    EXPECT_EQ(log.find("PR review report written"), std::string::npos);
    EXPECT_NE(log.find("proof pack assembled"), std::string::npos);
  }
}

// Only `release/`, the pack and its manifest end the call; a scorecard that
// cannot be written is left out. What came before stays on disk either way.
TEST_F(DeliveryArtifacts, ReleaseStepsThatEndTheCall) {
  struct Case {
    std::string name;
    // For `release` the obstacle is a file, because a directory is wanted there; for the others it
    // is a directory, because a file is wanted.
    std::string blocked;  // a directory (or, for `release`, a file) planted at this path
    bool fails;
  };
  const std::vector<Case> cases = {
      {"release is a file", "release", true},
      {"pack cannot be created", "release/proof-pack-shop-20250304050607.zip", true},
      {"manifest cannot be written", "release/proof-pack-shop-20250304050607.manifest.txt", true},
      {"scorecard cannot be written", "release/scorecard-shop-20250304050607.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    const fs::path project = fresh.path();
    state::RunContext run = run_;
    run.project_root = project;
    if (c.blocked == "release") write_file(project / "release", "not a directory");
    else fs::create_directories(project / c.blocked);
    if (c.fails) {
      // The call throws and returns no list, so the earlier artefacts can only be checked on disk.
      EXPECT_THROW(write_delivery_artifacts(run, services_), Error);
      EXPECT_TRUE(fs::is_regular_file(project / "output/shop-delivery-notes.md"));
      EXPECT_TRUE(fs::is_regular_file(project / ".tolvar/audit/security-scan.json"));
      EXPECT_TRUE(fs::is_regular_file(project / "output/shop-review-report.md"));
      // This holds even when only the manifest is blocked and the pack itself was written: the
      // pack's row is logged only once the manifest is done.
      EXPECT_EQ(read_file(project / ".tolvar/audit/tool-calls.jsonl").find("proof pack assembled"), std::string::npos);
    } else {
      const Paths written = write_delivery_artifacts(run, services_);
      ASSERT_FALSE(written.empty());
      // With the scorecard left out, the manifest becomes the last entry.
      EXPECT_EQ(written.back(), project / "release/proof-pack-shop-20250304050607.manifest.txt");
    }
  }
}

TEST_F(DeliveryArtifacts, ManifestFailureKeepsTheZipWithoutItsAuditRow) {
  fs::create_directories(release("proof-pack-shop-20250304050607.manifest.txt"));
  try {
    deliver();
    FAIL() << "the manifest write must end the call";
  } catch (const Error& error) {
    // The message has to name the file that could not be written, so that the user can find the
    // obstacle.
    EXPECT_NE(std::string(error.what()).find("proof-pack-shop-20250304050607.manifest.txt"), std::string::npos)
        << error.what();
  }
  // The finished pack is not rolled back when the step after it fails.
  EXPECT_TRUE(fs::is_regular_file(release("proof-pack-shop-20250304050607.zip")));
}

TEST_F(DeliveryArtifacts, WorkerNotesAreKeptAndMissingOnesGetTheTemplate) {
  // The template text depends on the language, so it is fixed before the English wording is
  // compared.
  test_support::ScopedLang english(i18n::Lang::En);
  // An empty file is the sharpest case: its existence alone decides, not whether it has content.
  write_file(root() / "output/shop-delivery-notes.md", "");
  Paths written = deliver();
  EXPECT_EQ(written.front(), root() / "output/shop-delivery-notes.md");
  EXPECT_EQ(read_file(root() / "output/shop-delivery-notes.md"), "") << "the worker's file is never touched";

  fs::remove(root() / "output/shop-delivery-notes.md");
  // One second later gives the second delivery its own stamp, ending in 08, so its release files
  // get names of their own.
  services_.now = [] { return fixed_now() + 1s; };
  written = deliver();
  const std::string notes = read_file(root() / "output/shop-delivery-notes.md");
  // Notes created from the template are listed exactly once, just like notes that were already
  // there.
  EXPECT_EQ(std::count(written.begin(), written.end(), root() / "output/shop-delivery-notes.md"), 1);
  EXPECT_TRUE(notes.starts_with("# Delivery notes — shop\n\n> Deployment recipe produced by the worker")) << notes;
  EXPECT_TRUE(notes.ends_with("\n\n_(how to run the production build locally)_")) << notes;
  // 26 newlines and none at the end make 27 lines.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 26);
}

// In Chinese the placeholder reads Chinese, and keeps the headings that
// `/deploy` and doctor look up, each followed by a placeholder line only.
TEST_F(DeliveryArtifacts, ChineseNotesKeepTheHeadingsTheirReadersLookUp) {
  for (const auto& [lang, title] :
       {std::pair{i18n::Lang::ZhCn, "# 交付笔记 — shop\n"}, std::pair{i18n::Lang::ZhTw, "# 交付筆記 — shop\n"}}) {
    test_support::ScopedLang scoped(lang);
    const std::string notes = delivery_notes_template("shop");
    EXPECT_TRUE(notes.starts_with(title)) << notes;
    // The English text is made inside a lambda so that the language override lasts only for that
    // one call; the Chinese text has already been rendered.
    const std::string english = [] {
      test_support::ScopedLang en(i18n::Lang::En);
      return delivery_notes_template("shop");
    }();
    std::vector<std::string> headings, english_headings;
    // Both texts go through the same scan, with pointers choosing the input and the list that its
    // headings are added to.
    for (const auto& [text, out] : {std::pair{&notes, &headings}, std::pair{&english, &english_headings}}) {
      std::size_t at = 0;
      // The search includes the newline before the heading, so `## ` in the middle of a line does
      // not count, and `at + 1` then skips that newline.
      while ((at = text->find("\n## ", at)) != std::string::npos) {
        const std::size_t end = text->find('\n', at + 1);
        out->push_back(text->substr(at + 1, end - at - 1));
        // Under each heading only a placeholder, which no reader takes for a value.
        const std::size_t body = text->find_first_not_of('\n', end);
        // If nothing followed the heading, `body` would be npos and `at` would throw, which also
        // fails the test.
        EXPECT_EQ(text->at(body), '_') << text->substr(at + 1, 40);
        // Resumes on the newline that ends this heading, so that a heading on the very next line
        // would still be found.
        at = end;
      }
    }
    // The headings must be the same text in the same order as in English; only the title and the
    // text around them may be translated.
    EXPECT_EQ(headings, english_headings);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 26);
  }
}

TEST_F(DeliveryArtifacts, NotesPathThatIsNoRegularFileIsNeitherWrittenNorListed) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& notes, const fs::path& outside)> plant;
  };
  const std::vector<Case> cases = {
      {"directory", [](const fs::path& notes, const fs::path&) { fs::create_directories(notes); }},
      {"dangling link", [](const fs::path& notes, const fs::path& outside) {
         // The link needs its parent directory, which a new project does not have yet.
         fs::create_directories(notes.parent_path());
         // The target does not exist, so a write that followed the link would create it. The check
         // that `outside` is still absent detects exactly that.
         fs::create_symlink(outside, notes);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "victim.md";
    state::RunContext run = run_;
    run.project_root = fresh.path();
    c.plant(fresh.path() / "output/shop-delivery-notes.md", outside);
    // The call has to complete here: an unusable notes path costs only the notes entry, not the
    // delivery.
    const Paths written = write_delivery_artifacts(run, services_);
    EXPECT_EQ(std::count(written.begin(), written.end(), fresh.path() / "output/shop-delivery-notes.md"), 0);
    EXPECT_FALSE(fs::exists(outside));
  }
}

// The clock moves from 05:06:07 to 05:06:08, so the pack names differ and the first pack stays.
// The audit log is shared by both runs: three rows from the first and four from the second, which
// adds the mapping, make 7.
TEST_F(DeliveryArtifacts, RunningTwiceWritesASecondPackUnderANewStamp) {
  const Paths first = deliver();
  services_.now = [] { return fixed_now() + 1s; };
  const Paths second = deliver();
  EXPECT_EQ(second[second.size() - 3], release("proof-pack-shop-20250304050608.zip"));
  for (const fs::path& path : first) EXPECT_TRUE(fs::exists(path)) << path;
  // Scan, review and pack each time; the first run's rows are evidence the second maps.
  EXPECT_EQ(delivery_audit_rows().size(), 7u);
}

// ---- the validated decision and the learned-store calls -----------------

class ValidatedDecision : public DeliveryArtifacts {
 protected:
  // Three planned endpoints; the backend registers all but POST /api/items.
  void plan_and_build() const {
    write_file(root() / "output/shop-architecture.md",
               "# Architecture\n\n## API\n\n| Method | Path | Description |\n|---|---|---|\n"
               "| GET | /api/items | List items |\n| POST | /api/items | Add an item |\n"
               "| GET | /api/users/:id | One user |\n");
    write_file(root() / "server/app.js",
               "const app = express();\napp.get('/api/items', list);\napp.get('/api/users/:id', one);\n");
  }
};

TEST_F(ValidatedDecision, NoImplementedPathWritesNoRecordButUpkeepStillRuns) {
  // There is no plan, no backend and no gate report here, so nothing can be validated. The recall
  // step still runs, while rank and distill do not.
  const Paths written = deliver();
  EXPECT_FALSE(fs::exists(root() / ".tolvar/learned/_raw/validated-decisions.jsonl"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"recall", "scan", "review"}));
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[written.size() - 2], release("proof-pack-shop-20250304050607.manifest.txt"));
}

// A path the backend lacks under one method is not claimed under another.
TEST_F(ValidatedDecision, RecordNamesOnlyFullyImplementedPaths) {
  plan_and_build();
  quality_report(true, 92);
  deliver();
  // GET /api/items is served, but the planned POST on the same path is not, so the whole path
  // drops out and only /api/users/:id remains in the one record.
  const auto lines = validated_lines();
  ASSERT_EQ(lines.size(), 1u);
  // Checked on the raw text because parsing would hide the order of the keys.
  EXPECT_TRUE(lines[0].starts_with(R"({"kind":"validated_pattern","domain":"api","title":"Implemented API contract)"
                                   R"( for shop","body":)"))
      << lines[0];
  const auto lesson = learning::parse_lesson_line(lines[0]);
  ASSERT_TRUE(lesson);
  // Paths keep the `:id` spelling of the plan here, unlike the `{id}` of a written contract.
  EXPECT_EQ(lesson->body,
            "The shop run produced an OpenAPI contract with these IMPLEMENTED endpoints:\n/api/users/:id\n\n"
            "These endpoints were implemented (verified against the delivered source) and the run passed the quality "
            "gate. Reuse this entity decomposition for similar requirements.\n\n"
            "Requirement: a small tool");
  EXPECT_EQ(lesson->fix, "Reuse this proven entity decomposition for similar projects.");
  EXPECT_EQ(lesson->root_cause,
            "This contract was generated from the requirement and the endpoints were implemented in the delivered "
            "source.");
  EXPECT_EQ(lesson->keywords, learning::keyword_tokens("shop", "/api/users/:id", "a small tool"));
  EXPECT_EQ(lesson->source_requirement, "a small tool");
  // Taken from the injected clock, so the stored time can be compared exactly.
  EXPECT_EQ(lesson->first_seen, "2025-03-04T05:06:07Z");
  EXPECT_EQ(lesson->occurrences, 1u);
  // 0.5 has an exact binary form, so plain equality is reliable.
  EXPECT_EQ(lesson->trust, 0.5F);
  EXPECT_FALSE(lesson->invalidated);
  EXPECT_FALSE(lesson->efficacy);
  // The ranking step receives the same lesson that was stored, with no field changed on the way.
  EXPECT_EQ(ranked_, std::vector<Lesson>{*lesson});
  // The learning steps all come before the scan and the review: first the new lesson is ranked,
  // then lessons are recalled, then skills are distilled.
  EXPECT_EQ(calls_, (std::vector<std::string>{"rank", "recall", "distill", "scan", "review"}));
}

TEST_F(ValidatedDecision, EveryValidatedRecordIsDistilledWithTheGateOutcome) {
  plan_and_build();
  quality_report(true, 95);
  // A failure placed in the store of validated decisions must be passed over when skills are
  // distilled.
  Lesson old_failure = learning::make_lesson(LessonKind::Failure);
  old_failure.title = "an old failure";
  Lesson blank_body = learning::make_lesson(LessonKind::ValidatedPattern);
  blank_body.domain = "api";
  blank_body.title = "older decision";
  // Only whitespace, which has to count as no body; the draft is then expected to carry the fix,
  // "reuse it", in its place.
  blank_body.body = " \n\t";
  blank_body.fix = "reuse it";
  blank_body.keywords = {"older"};
  blank_body.source_requirement = "before";
  // The two old records are stored before the delivery, so the new one is appended as the third
  // line and is read as `lines[2]` below.
  learning::append_lessons(root(), learning::kValidatedDecisionsStore, {blank_body, old_failure});

  deliver();
  const auto lines = validated_lines();
  ASSERT_EQ(lines.size(), 3u);
  const auto fresh = learning::parse_lesson_line(lines[2]);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->body.find("\n\nThese endpoints were implemented (verified against the delivered source) and the "
                             "run passed the quality gate. Reuse"),
            std::string::npos)
      << fresh->body;
  // Three records give two drafts, in store order: the old decision with its fix as the text, then
  // the new one with its full body. The failure between them leaves no draft.
  EXPECT_EQ(drafts_, (std::vector<SkillDraft>{
                         {"older decision", "reuse it", "", "api", {"older"}, "before", true},
                         {fresh->title, fresh->body, "", "api", fresh->keywords, "a small tool", true},
                     }));
}

// A run whose gate did not pass proved nothing: no success pattern is
// recorded or distilled from it, whatever it implemented.
TEST_F(ValidatedDecision, AGateThatDidNotPassFeedsNoSuccessMemory) {
  struct Case {
    std::string name;
    std::optional<std::string> gate_file;
  };
  // "failed" gets its report from the helper inside the loop, so its `gate_file` is empty just
  // like that of "missing". The "unreadable" text is valid JSON but holds only one field of the
  // report.
  for (const Case& c : std::vector<Case>{{"failed", std::nullopt}, {"unreadable", R"({"passed": true})"},
                                         {"missing", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // The cases share one project, so the learned store, the audit log and the last gate report
    // are cleared; otherwise one case could decide the next.
    fs::remove_all(root() / ".tolvar");
    fs::remove_all(root() / "output");
    drafts_.clear();
    // The backend implements the same paths in each case, so the gate result alone keeps the store
    // and the drafts empty.
    plan_and_build();
    if (c.name == "failed") quality_report(false, 64);
    if (c.gate_file) write_file(root() / "output/shop-quality-gate.json", *c.gate_file);
    deliver();
    EXPECT_TRUE(validated_lines().empty());
    EXPECT_TRUE(drafts_.empty());
  }
}

}  // namespace
}  // namespace tolvar::agent::phases
