// Retrieval quality over the corpus the program carries, measured the way a
// user meets it: realistic queries in Chinese, English and a mix of both,
// each with the document written for it, and queries on topics the corpus
// does not cover, which must find nothing. The test prints the rank of every
// intended document and fails under the targets: the intended document
// among the first three hits for 90 % of the on-topic queries and for 85 %
// of the Chinese and of the English ones each, no hit at all for an
// off-topic query, and never two documents tied at the cap among the first
// three hits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/knowledge/bundle.hpp"
#include "knowledge/retrieve.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::knowledge {
namespace {

// The language a query is typed in, which decides the tally it counts toward. Mixed queries have
// no threshold of their own and weigh only in the "all" share.
enum class Lang { Chinese, English, Mixed };

// One row of the table. The pointers refer to string literals, so a row owns nothing and stays
// valid for the whole run. The test branches on a null document: such a row must yield no hits,
// while the other rows are ranked and counted.
struct QualityCase {
  Lang lang;
  const char* query;
  const char* document;  // under the corpus root; null: the corpus does not cover the query
  // Printed for off-topic rows, in the report and in the failure message; for on-topic rows it
  // serves the reader of the table alone.
  const char* reason;    // why this document answers it, or why nothing does
};

// The result doubles as the tally key. The thresholds look up "zh" and "en" by these spellings, so
// changing one here without changing it there would leave a share of 0.0 and fail the test.
const char* lang_name(Lang lang) {
  switch (lang) {
    case Lang::Chinese: return "zh";
    case Lang::English: return "en";
    case Lang::Mixed: return "mixed";
  }
  // Reached only for a value outside the enumerators. As the switch has no default label,
  // compilers that check enum switches can point out a new language that lacks a case.
  return "?";
}

// Written for this test; the queries of the report that asked for it are
// checked apart, below.
const std::vector<QualityCase> kQualityCases = {
    {Lang::Chinese, "缓存击穿和缓存穿透怎么防", "backend/01-standards/caching-strategy.md",
     "the caching standard's rules against breakdown and penetration"},
    {Lang::Chinese, "月底开票时热点行锁竞争导致连接池耗尽", "database/05-cases/case-lock-contention.md",
     "the month-end invoicing case: hot rows, deadlocks, an exhausted pool"},
    {Lang::Chinese, "支付超时自动重试导致用户被重复扣款", "backend/05-cases/case-double-charge-incident.md",
     "the double-charge case: retries without an idempotency key"},
    {Lang::Chinese, "证书过期自动续期静默失败", "devops/05-cases/case-expired-certificate.md",
     "the expired-certificate case whose renewal failed silently for 61 days"},
    {Lang::Chinese, "服务端渲染水合错误 页面闪烁", "frontend/05-cases/case-hydration-mismatch.md",
     "the hydration-mismatch case on a server-rendered site"},
    {Lang::Chinese, "应用冷启动太慢怎么优化", "mobile/05-cases/case-cold-start.md",
     "the case that halved a mobile app's cold start"},
    {Lang::Chinese, "监控指标标签基数爆炸", "observability/05-cases/case-cardinality-explosion.md",
     "the metrics-cardinality case: a raw path as a label"},
    {Lang::Chinese, "时区问题导致预约时间差一小时", "testing/05-cases/case-timezone-bug.md",
     "the timezone case: appointments an hour off twice a year"},
    {Lang::Chinese, "链接预览被利用访问云主机元数据", "security/05-cases/case-ssrf-metadata.md",
     "the SSRF case: a link preview reading the metadata service"},
    {Lang::Chinese, "改地址栏里的编号就能下载别人公司的导出报表", "security/05-cases/case-idor-export.md",
     "the IDOR case: sequential export ids checked only for login"},
    {Lang::Chinese, "离线编辑同步冲突导致字段丢失", "mobile/05-cases/case-offline-sync-conflicts.md",
     "the offline-sync case that lost fields on merge"},
    {Lang::Chinese, "单页应用内存泄漏 标签页崩溃", "frontend/05-cases/case-memory-leak-spa.md",
     "the long-lived SPA whose tab ran out of memory"},
    {Lang::Chinese, "秒杀时单个库存热点分区被限流", "backend/05-cases/case-hot-partition.md",
     "the flash-sale case: one stock key on one partition"},
    {Lang::Chinese, "不停机修改表结构", "backend/02-playbooks/zero-downtime-schema-change.md",
     "the expand-contract playbook for schema changes without downtime"},
    {Lang::Chinese, "接口限流用令牌桶还是滑动窗口", "backend/01-standards/rate-limiting-and-quotas.md",
     "the rate-limiting standard, which compares the algorithms"},
    {Lang::Chinese, "偶发失败的不稳定测试怎么隔离", "testing/02-playbooks/taming-flaky-tests.md",
     "the flaky-test playbook: measure, quarantine, fix"},
    {Lang::Chinese, "误删数据后按时间点恢复数据库", "database/02-playbooks/point-in-time-recovery.md",
     "the point-in-time recovery drill"},
    {Lang::Chinese, "接口版本管理与废弃下线", "api/01-standards/api-versioning-and-deprecation.md",
     "the API versioning and deprecation standard"},
    {Lang::Chinese, "简历里藏指令让招聘助手泄露数据", "ai/05-cases/case-prompt-injection.md",
     "the prompt-injection case: instructions hidden in a résumé"},
    {Lang::Chinese, "领域驱动设计怎么划分限界上下文", "architecture/01-standards/domain-driven-design.md",
     "the DDD standard on drawing bounded contexts"},
    {Lang::Chinese, "告警太多值班疲劳怎么降噪", "observability/02-playbooks/alert-tuning.md",
     "the playbook for noisy alerts and alert fatigue"},
    {Lang::Chinese, "依赖包维护者账号被盗 供应链投毒", "security/05-cases/case-dependency-hijack.md",
     "the hijacked-dependency case: a stolen maintainer account"},
    {Lang::Chinese, "老单体应用按接缝拆分成微服务", "backend/05-cases/case-monolith-split.md",
     "the case that split a monolith along its seams"},
    {Lang::Chinese, "小程序首屏白屏 分包预下载", "miniprogram/01-standards/miniprogram-performance.md",
     "the mini program performance standard: first screen, subpackages"},
    {Lang::Chinese, "如何腌制四川泡菜", nullptr, "cooking: nothing in an engineering corpus"},
    {Lang::Chinese, "钢琴调音的基本步骤", nullptr, "piano tuning"},
    {Lang::Chinese, "宠物猫呕吐不吃东西怎么办", nullptr, "pet care (the corpus has a 'pets, not cattle' page)"},

    {Lang::English, "read replica returns stale data right after a write", "database/05-cases/case-replication-lag.md",
     "the replication-lag case: read-your-writes"},
    {Lang::English, "rotating a leaked API key", "security/02-playbooks/secret-leak-response.md",
     "the leaked-secret playbook: revoke and rotate"},
    {Lang::English, "structured logging with correlation ids", "observability/01-standards/logging-standard.md",
     "the logging standard"},
    {Lang::English, "agreeing on SLOs and an error budget policy", "observability/02-playbooks/defining-slos.md",
     "the playbook for defining SLOs with a team"},
    {Lang::English, "pods in CrashLoopBackOff after a credential rotation", "cloud-native/05-cases/case-crashloop.md",
     "the CrashLoopBackOff case after rotating database credentials"},
    {Lang::English, "abandoned replication slot filled the disk with WAL", "devops/05-cases/case-disk-full-cascade.md",
     "the disk-full cascade that began with a forgotten CDC slot"},
    {Lang::English, "strangler fig routing facade for a legacy system",
     "architecture/02-playbooks/strangler-fig-migration.md", "the strangler-fig playbook"},
    {Lang::English, "assistant cites sources that do not support the answer",
     "ai/05-cases/case-hallucinated-citations.md", "the hallucinated-citations case"},
    {Lang::English, "introducing property-based tests with generators and shrinking",
     "testing/02-playbooks/introducing-property-based-tests.md", "the property-based testing playbook"},
    {Lang::English, "migrating to post-quantum key exchange", "quantum/01-standards/post-quantum-cryptography.md",
     "the post-quantum migration standard (hybrid key exchange)"},
    {Lang::English, "rolling out a shared terraform module to many teams",
     "devops/02-playbooks/terraform-module-rollout.md", "the shared Terraform module playbook"},
    {Lang::English, "tests that sleep instead of waiting for the condition",
     "testing/04-antipatterns/sleep-based-waits.md", "the sleep-based waits anti-pattern"},
    {Lang::English, "cherry-pick a hotfix onto the production release branch",
     "release-engineering/02-playbooks/hotfix-process.md", "the hotfix process"},
    {Lang::English, "double-entry ledger with reversals", "industries/fintech/ledger-design.md",
     "the ledger design guide"},
    {Lang::English, "knitting a sweater for beginners", nullptr, "a craft hobby"},
    {Lang::English, "sourdough starter feeding schedule", nullptr, "baking"},
    {Lang::English, "history of the Roman empire", nullptr, "ancient history"},

    {Lang::Mixed, "Kubernetes 集群升级步骤", "devops/02-playbooks/kubernetes-cluster-upgrade.md",
     "the cluster upgrade playbook"},
    {Lang::Mixed, "React Native 版本升级 新架构", "cross-platform/02-playbooks/react-native-upgrade.md",
     "the React Native upgrade playbook (new architecture)"},
    {Lang::Mixed, "Dockerfile 评审清单 镜像体积", "devops/03-checklists/dockerfile-review.md",
     "the Dockerfile review checklist"},
    {Lang::Mixed, "OpenAPI 契约优先开发流程", "api/02-playbooks/openapi-first-workflow.md",
     "the OpenAPI-first workflow"},
    {Lang::Mixed, "GDPR 用户要求删除个人数据", "compliance/02-playbooks/data-subject-requests.md",
     "the data-subject request playbook (erasure)"},
    {Lang::Mixed, "CDC 变更数据捕获 binlog 同步", "data-engineering/02-playbooks/cdc-pipeline.md",
     "the change-data-capture playbook"},
    {Lang::Mixed, "PostgreSQL 大版本升级 逻辑复制", "database/02-playbooks/postgres-major-upgrade.md",
     "the PostgreSQL major upgrade playbook"},
    {Lang::Mixed, "Photoshop 人像抠图技巧", nullptr, "photo editing"},
};

using Hits = std::vector<tolvar::knowledge::KnowledgeHit>;

// The staged corpus and an empty project, once for the suite; every
// setting that retrieval reads from the environment cleared.
class RetrievalQuality : public ::testing::Test {
 protected:
  // GoogleTest runs this once, before the first test of the suite. scratch_ has to be assigned
  // first because corpus(), project() and home() all dereference it.
  static void SetUpTestSuite() {
    scratch_ = new test_support::TempDir();
    std::filesystem::create_directories(corpus());
    std::filesystem::create_directories(project());
    std::filesystem::create_directories(home());
    // A result that tests true counts as failed staging. Checking it matters because over an empty
    // corpus the off-topic queries would find nothing and so pass for the wrong reason.
    ASSERT_FALSE(extract_bundle_dir(embedded_knowledge_tree(), corpus()));
  }
  // Runs once after the last test. From here on the path helpers must not be called, since
  // scratch_ is null again.
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  // The three directories are siblings, so the project and the home never contain the corpus. Each
  // helper builds its path on demand and needs scratch_ to be set.
  static std::filesystem::path corpus() { return scratch_->path() / "knowledge"; }
  static std::filesystem::path project() { return scratch_->path() / "project"; }
  static std::filesystem::path home() { return scratch_->path() / "home"; }

  // Asks for five hits although the targets look at three: an intended document in fourth or fifth
  // place then appears in the report with its rank, which tells a near miss from a document that
  // was not found. Options other than top_k keep their defaults.
  static Hits ask(const char* query) {
    return tolvar::knowledge::retrieve(project(), corpus(), tolvar::knowledge::RetrieveOptions{.top_k = 5}, query);
  }

  // 1-based position of the first hit from `document`; none when absent.
  static std::optional<std::size_t> rank_of(const Hits& hits, const char* document) {
    // Hits are sections, so one document can occur several times, and the first match gives its
    // best position. With hits from A, B, B the rank of B is 2. `document` must not be null; the
    // caller handles off-topic rows before it gets here.
    for (std::size_t i = 0; i < hits.size(); ++i)
      if (hits[i].chunk.meta.path == document) return i + 1;
    return std::nullopt;
  }

  // Builds the tail of a failure message. Every entry starts with its own line break, so the text
  // can be appended to a sentence, and an empty result adds nothing.
  static std::string top_paths(const Hits& hits) {
    std::ostringstream out;
    // Nine significant digits tell any two different float values apart, so a score just under the
    // cap does not print as a plain 1.
    out << std::setprecision(9);
    for (std::size_t i = 0; i < hits.size() && i < 3; ++i)
      out << "\n      " << hits[i].chunk.meta.path << " — " << hits[i].chunk.meta.section << " " << hits[i].score;
    return out.str();
  }

  // How many documents among the first three hits show the capped score
  // 1.0. Two sections of one document that the query meets only through the
  // document's title can score exactly alike; hits from different documents
  // tie at the cap only when something caps them.
  static std::size_t documents_at_cap_in_top_three(const Hits& hits) {
    // Collects distinct paths, not hits. Scores of 1.0 for A, A, B give 2, which the tests reject;
    // 1.0, 1.0 for A and 0.97 for B give 1, which they accept. No hits give 0.
    std::vector<std::string> documents;
    for (std::size_t i = 0; i < hits.size() && i < 3; ++i)
      if (hits[i].score >= 1.0F && std::find(documents.begin(), documents.end(), hits[i].chunk.meta.path) == documents.end())
        documents.push_back(hits[i].chunk.meta.path);
    return documents.size();
  }

  // GoogleTest builds a new fixture object for each test, after the suite setup, so home() can
  // already use scratch_ here. Whatever is looked up through HOME lands in an empty directory
  // instead of the home of the person running the tests.
  test_support::ScopedEnv home_env{"HOME", home().c_str()};
  test_support::ScopedEnv tolvar_home{"TOLVAR_HOME", nullptr};
  test_support::ScopedEnv min_score{"TOLVAR_KNOWLEDGE_MIN_SCORE", nullptr};
  test_support::ScopedEnv min_coverage{"TOLVAR_KNOWLEDGE_MIN_COVERAGE", nullptr};
  test_support::ScopedEnv idf_floor{"TOLVAR_KNOWLEDGE_IDF_FLOOR", nullptr};

  // Static because the suite setup and teardown are static and the staged corpus is shared by all
  // tests of the fixture. The tests must therefore treat the directory as read-only, or one could
  // change the results of another.
  static test_support::TempDir* scratch_;
};

// Null until the suite setup runs, so nothing is created on disk during static initialization.
test_support::TempDir* RetrievalQuality::scratch_ = nullptr;

// Runs the whole table, then judges shares instead of single rows: an on-topic miss is tolerated
// up to the thresholds, whereas a hit for an off-topic query or a tie at the cap fails by itself.
// The checks are EXPECTs, so one failure does not cut the report short.
TEST_F(RetrievalQuality, OurQuerySetMeetsTheTargets) {
  struct Tally {
    int top_three = 0;
    int total = 0;
  };
  std::map<std::string, Tally> on_topic;  // by language, and "all"
  std::ostringstream report;
  report << "rank  lang   query -> intended document\n";
  for (const QualityCase& c : kQualityCases) {
    const Hits hits = ask(c.query);
    // Applies to off-topic rows too; when they find nothing, as they should, the count is 0 and
    // the check passes.
    EXPECT_LE(documents_at_cap_in_top_three(hits), 1u) << c.query << ": the first three tie at the cap" << top_paths(hits);
    // Off-topic rows leave the loop before the tallies are touched, so they cannot raise or lower
    // the shares. This branch also keeps a null document away from rank_of.
    if (c.document == nullptr) {
      report << (hits.empty() ? "none" : "HITS") << "  " << lang_name(c.lang) << "  " << c.query << " -> (off topic: "
             << c.reason << ")\n";
      EXPECT_TRUE(hits.empty()) << c.query << " is off topic (" << c.reason << ") yet found:" << top_paths(hits);
      continue;
    }
    const std::optional<std::size_t> rank = rank_of(hits, c.document);
    // An absent document has no rank and counts as a miss, just like one at rank 4 or 5.
    const bool found = rank && *rank <= 3;
    // Each on-topic row is counted twice, under its language and under "all". The map creates a
    // zeroed tally the first time a key is used.
    for (const std::string& key : {std::string(lang_name(c.lang)), std::string("all")}) {
      on_topic[key].total += 1;
      on_topic[key].top_three += found ? 1 : 0;
    }
    // A document ranked 4 prints its rank and is marked MISSED as well, followed by the hits that
    // came before it; "-" means it was not among the returned hits.
    report << (rank ? std::to_string(*rank) : std::string("-")) << "     " << lang_name(c.lang) << "  " << c.query
           << " -> " << c.document << (found ? "" : "   MISSED, top three:" + top_paths(hits)) << "\n";
  }
  // Printed whether or not the targets are met, and before they are checked, so the ranks are at
  // hand when a share falls short.
  std::cout << report.str();

  // A language with no rows yields 0.0 instead of a division by zero, so its threshold fails and
  // an emptied part of the table cannot pass unnoticed.
  const auto share = [&](const std::string& key) {
    const Tally& t = on_topic[key];
    return t.total == 0 ? 0.0 : static_cast<double>(t.top_three) / static_cast<double>(t.total);
  };
  // Comes before the calls to share(), whose map lookup would add an empty tally for a missing
  // key.
  for (const auto& [key, tally] : on_topic)
    std::cout << "on-topic in the top three, " << key << ": " << tally.top_three << "/" << tally.total << "\n";
  // The table holds 45 on-topic rows, so 41 must be found (41/45 is 0.911, 40/45 is 0.889). Adding
  // or removing rows shifts how many misses are allowed.
  EXPECT_GE(share("all"), 0.90);
  // With 24 Chinese rows, 21 must be found (0.875); 20 would give 0.833.
  EXPECT_GE(share("zh"), 0.85);
  // With 14 English rows, 12 must be found (0.857); 11 would give 0.786.
  EXPECT_GE(share("en"), 0.85);
}

// The queries quoted where the fault was reported: each intended document
// first or second, and nothing for the four off-topic ones.
TEST_F(RetrievalQuality, TheReportedQueriesBehave) {
  // Unlike the table above, every entry has to pass by itself: there is no share that could absorb
  // a miss.
  struct Reported {
    const char* query;
    const char* document;
    std::size_t worst_rank;
  };
  const std::vector<Reported> found = {
      {"鸿蒙应用分布式能力", "harmony/01-standards/harmonyos-distributed-capabilities.md", 2},
      {"灰度发布失败如何快速回滚", "cicd/02-playbooks/progressive-delivery.md", 2},
      {"线上数据库主从延迟导致读到旧数据", "database/05-cases/case-replication-lag.md", 2},
      {"日志里不小心打印了访问令牌", "security/05-cases/case-token-in-logs.md", 2},
      {"微信小程序支付回调怎么验签", "miniprogram/01-standards/miniprogram-login-and-payment.md", 2},
  };
  for (const Reported& r : found) {
    const Hits hits = ask(r.query);
    const std::optional<std::size_t> rank = rank_of(hits, r.document);
    // The rank is tested for presence before it is read, so a document missing from the hits fails
    // with "nowhere" in the message.
    EXPECT_TRUE(rank && *rank <= r.worst_rank) << r.query << " → " << r.document << " ranks "
                                               << (rank ? std::to_string(*rank) : "nowhere") << top_paths(hits);
    EXPECT_LE(documents_at_cap_in_top_three(hits), 1u) << r.query << top_paths(hits);
  }
  // The second ask() is part of the failure message, which GoogleTest evaluates only when the
  // check fails, so a passing query is retrieved once.
  for (const char* query : {"工业PLC梯形图编程规范", "如何给打印机安装驱动", "COBOL copybook parsing on a mainframe",
                            "tuning an FPGA for timing closure"})
    EXPECT_TRUE(ask(query).empty()) << query << top_paths(ask(query));
}

}  // namespace
}  // namespace tolvar::app::knowledge
