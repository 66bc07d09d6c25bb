// Throughput of the whole rule table (all 113 content checks, no server gate)
// over four kinds of large input. Each must finish in well under a second.

#include <benchmark/benchmark.h>

#include <string>

#include "governance/rules.hpp"
#include "governance/secrets.hpp"
#include "governance/shell_check.hpp"

namespace {

using tolvar::governance::GovernancePolicy;
using tolvar::governance::scan_content_with_policy;

// A realistic React component, repeated to about 10 KB.
std::string tsx_file() {
  const std::string component = R"(import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import styles from "./UserList.module.css";

type User = { id: string; name: string };

export function UserList({ endpoint }: { endpoint: string }) {
  const { t } = useTranslation();
  const [users, setUsers] = useState<User[]>([]);
  useEffect(() => {
    const controller = new AbortController();
    fetch(endpoint, { signal: controller.signal })
      .then((r) => r.json())
      .then(setUsers)
      .catch(() => setUsers([]));
    return () => controller.abort();
  }, [endpoint]);
  return (
    <ul className={styles.list}>
      {users.map((user) => (
        <li key={user.id}>
          <img src={`/avatars/${user.id}.png`} alt={user.name} />
          <span>{user.name}</span>
        </li>
      ))}
    </ul>
  );
}
)";
  std::string out;
  while (out.size() < 10 * 1024) out += component;
  return out;
}

// One line of minified script, about 1 MB.
std::string minified_js() {
  const std::string chunk =
      "function a(b){return b.map(function(c){return c*2}).filter(Boolean)};var x=document.getElementById('app');"
      "if(x&&x.dataset){x.dataset.ready='1'}const y={k:1,v:[1,2,3]};export function z(q){return q?y.v:y.k};";
  std::string out;
  while (out.size() < 1024 * 1024) out += chunk;
  return out;
}

// About 2 MB of declarations, each used once at the very end (the worst case
// for counting declared names over the whole content).
std::string declarations() {
  std::string decl, uses;
  for (int i = 0; decl.size() + uses.size() < 2 * 1024 * 1024; ++i) {
    decl += "const setting" + std::to_string(i) + "Value = computeSetting(" + std::to_string(i) + ");\n";
    uses += "register(setting" + std::to_string(i) + "Value);\n";
  }
  return decl + uses;
}

// About 5 MB of data with quotes everywhere: long low-entropy literals that
// every literal-scanning pass must examine.
std::string quote_heavy() {
  const std::string row =
      R"({ "id": "item-000001", "label": "a plain label for the catalogue", "tags": ['alpha', 'beta', "gamma"], )"
      R"("path": "catalogue/section/item", "note": "quoted 'inner' text here" },)"
      "\n";
  std::string out = "export const items = [\n";
  while (out.size() < 5 * 1024 * 1024) out += row;
  return out + "];\n";
}

void run_table(benchmark::State& state, const std::string& path, const std::string& content) {
  const GovernancePolicy policy;
  for (auto _ : state) {
    auto d = scan_content_with_policy(path, content, policy, false);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}

void BM_TableTsx10KB(benchmark::State& state) {
  static const std::string content = tsx_file();
  run_table(state, "src/components/UserList.tsx", content);
}
void BM_TableMinifiedJs1MB(benchmark::State& state) {
  static const std::string content = minified_js();
  run_table(state, "dist/app.min.js", content);
}
void BM_TableDeclarations2MB(benchmark::State& state) {
  static const std::string content = declarations();
  run_table(state, "src/settings.ts", content);
}
void BM_TableQuoteHeavy5MB(benchmark::State& state) {
  static const std::string content = quote_heavy();
  run_table(state, "src/catalogue.ts", content);
}
void BM_SecretsQuoteHeavy5MB(benchmark::State& state) {
  static const std::string content = quote_heavy();
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::governance::detect_secrets("src/catalogue.ts", content));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}
void BM_DestructiveCommand(benchmark::State& state) {
  const std::string command = "cd web && npm ci && npm run build -- --mode production | tee build.log";
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::governance::check_destructive_command(command));
}

BENCHMARK(BM_TableTsx10KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableMinifiedJs1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableDeclarations2MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableQuoteHeavy5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecretsQuoteHeavy5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestructiveCommand)->Unit(benchmark::kMicrosecond);

}  // namespace
