// Throughput of the whole rule table (all 113 content checks, no server gate)
// over four kinds of large input. Each must finish in well under a second.
// Then the two calls every write makes (the write floor and the rule table)
// on a clean 5 KB component, as the hook judges it on every Write, and on
// 5 MB and 50 MB of clean source: the bytes/s of the three sizes show whether
// the cost grows linearly with the text.

#include <benchmark/benchmark.h>

#include <string>

#include "governance/rules.hpp"
#include "governance/secrets.hpp"
#include "governance/sensitive_paths.hpp"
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

// Two texts, byte for byte different, taken in turn: a scan keeps the last
// text's views for the next call on the same text (the rule table after the
// write floor), and a benchmark that judged one text over and over would
// measure only that.
struct Alternating {
  explicit Alternating(const std::string& text) : first(text), second(text + "\n") {}
  const std::string& next() { return (turn = !turn) ? first : second; }
  std::string first, second;
  bool turn = false;
};

void run_table(benchmark::State& state, const std::string& path, const std::string& content) {
  const GovernancePolicy policy;
  Alternating texts(content);
  for (auto _ : state) {
    auto d = scan_content_with_policy(path, texts.next(), policy, false);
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
  Alternating texts(content);
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::governance::detect_secrets("src/catalogue.ts", texts.next()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}
void BM_DestructiveCommand(benchmark::State& state) {
  const std::string command = "cd web && npm ci && npm run build -- --mode production | tee build.log";
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::governance::check_destructive_command(command));
}

// The hook's benchmark payload (bench/hook_startup.sh): about 5 KB of small
// components that pass every check.
std::string hook_component() {
  std::string out = "import { useState } from 'react';\n\n";
  for (int i = 1; i <= 40; ++i) {
    out += "export function Row" + std::to_string(i) + "({ label, value }: { label: string; value: number }) {\n";
    out += "  return <li className=\"row\">{label}: {value.toFixed(2)}</li>;\n}\n";
  }
  return out;
}

// Clean TypeScript of about `size` bytes: modules with comments, strings,
// template literals, JSX and nesting, each with its own names.
std::string clean_source(std::size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    const std::string n = std::to_string(i);
    out += "/**\n * Totals of order batch " + n + ", kept in cents to avoid rounding.\n */\n";
    out += "export interface Batch" + n + " { id: string; lines: ReadonlyArray<number>; note?: string }\n\n";
    out += "// Sums the lines of one batch; an empty batch totals zero.\n";
    out += "export function total" + n + "(batch: Batch" + n + "): number {\n";
    out += "  let sum = 0;\n  for (const line of batch.lines) {\n    if (line > 0) {\n      sum += line;\n    }\n  }\n";
    out += "  return sum;\n}\n\n";
    out += "export function label" + n + "(batch: Batch" + n + "): string {\n";
    out += "  const note = batch.note ?? \"no note\";\n";
    out += "  return `batch ${batch.id}: ${total" + n + "(batch)} cents (${note})`;\n}\n\n";
    out += "export function Row" + n + "({ batch }: { batch: Batch" + n + " }) {\n";
    out += "  return <li className=\"batch-row\">{label" + n + "(batch)}</li>;\n}\n\n";
  }
  return out;
}

// The write floor, then the rule table: what `ci` and the hook run per file.
void run_write_checks(benchmark::State& state, const std::string& path, const std::string& content) {
  const GovernancePolicy policy;
  Alternating texts(content);
  for (auto _ : state) {
    const std::string& text = texts.next();
    auto floor = tolvar::governance::pre_write_floor_decision(path, text);
    auto table = scan_content_with_policy(path, text, policy, false);
    if (floor.fired || table.fired) state.SkipWithError("the clean text has a finding");
    benchmark::DoNotOptimize(floor);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
}

void BM_WriteChecksHookComponent5KB(benchmark::State& state) {
  static const std::string content = hook_component();
  run_write_checks(state, "src/components/Rows.tsx", content);
}
void BM_WriteChecksSource5MB(benchmark::State& state) {
  static const std::string content = clean_source(5 * 1024 * 1024);
  run_write_checks(state, "src/orders/batches.tsx", content);
}
void BM_WriteChecksSource50MB(benchmark::State& state) {
  static const std::string content = clean_source(50 * 1024 * 1024);
  run_write_checks(state, "src/orders/batches.tsx", content);
}

BENCHMARK(BM_TableTsx10KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableMinifiedJs1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableDeclarations2MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableQuoteHeavy5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecretsQuoteHeavy5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestructiveCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteChecksHookComponent5KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteChecksSource5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteChecksSource50MB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
