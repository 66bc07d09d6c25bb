// `tolvar mcp serve` driven by the official MCP SDK client over stdio.
// Usage: node mcp_sdk_client.mjs <path to tolvar>
// Exits 77 (skipped) when the SDK is not installed under tests/tools.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const bin = process.argv[2];
if (!bin) {
  console.error('usage: node mcp_sdk_client.mjs <path to tolvar>');
  process.exit(2);
}
const sdk = fileURLToPath(new URL('../tools/node_modules/@modelcontextprotocol/sdk/dist/esm/', import.meta.url));
if (!existsSync(join(sdk, 'client', 'index.js'))) {
  console.log('skip: @modelcontextprotocol/sdk is not installed (cd tests/tools && npm ci)');
  process.exit(77);
}
const { Client } = await import(join(sdk, 'client', 'index.js'));
const { StdioClientTransport } = await import(join(sdk, 'client', 'stdio.js'));

const tmp = mkdtempSync(join(tmpdir(), 'tolvar-mcp-sdk-'));
const home = join(tmp, 'home');
const project = join(tmp, 'project');
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const textOf = (result) => result?.content?.[0]?.text ?? '';

function write(path, text) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, text);
}

function layOutProject() {
  mkdirSync(home, { recursive: true });
  const step = (id, status) => ({
    id, title: `Step ${id}`, seat: 'frontend-engineer', kind: 'build', depends_on: [],
    acceptance: 'source-present', evidence: [], status,
  });
  const plan = { steps: [step('s1', 'done'), step('s2', 'active'), step('s3', 'pending')], risks: [], open_questions: [] };
  write(join(project, '.tolvar', 'plan.json'), JSON.stringify(plan, null, 2));
  const rows = [];
  for (let n = 1; n <= 25; n++) rows.push(JSON.stringify({ ts: n, ts_ms: n * 1000, tool: 'Write', decision: 'audit' }));
  write(join(project, '.tolvar', 'audit', 'tool-calls.jsonl'), rows.join('\n') + '\n');
}

async function main() {
  layOutProject();
  const transport = new StdioClientTransport({
    command: resolve(bin),
    args: ['mcp', 'serve'],
    cwd: project,
    env: { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin' },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'tolvar-sdk-check', version: '1.0.0' });
  await client.connect(transport);
  check(client.getServerVersion()?.name === 'tolvar-governance', 'server name after initialize');

  const { tools } = await client.listTools();
  const names = tools.map((tool) => tool.name).join(',');
  check(names === 'govern_file,govern_command,plan_status,contract_check,lessons_recall,governance_summary',
    `tools in catalog order: ${names}`);

  const secret = await client.callTool({
    name: 'govern_file',
    arguments: { file_path: 'src/k.ts', content: 'const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag";\n' },
  });
  check(secret.isError === true, 'govern_file on a hard-coded key is an error');
  check(textOf(secret).startsWith('BLOCKED (QK-SEC-003): '), `govern_file text: ${textOf(secret)}`);

  const rm = await client.callTool({ name: 'govern_command', arguments: { command: 'rm -rf /' } });
  check(rm.isError === true && textOf(rm).startsWith('BLOCKED (QK-SEC-002): '), `govern_command: ${textOf(rm)}`);
  const ls = await client.callTool({ name: 'govern_command', arguments: { command: 'ls -la' } });
  check(ls.isError === false && textOf(ls) === 'PASS: no governance violations detected.', `ls: ${textOf(ls)}`);

  const plan = JSON.parse(textOf(await client.callTool({ name: 'plan_status', arguments: {} })));
  check(plan.has_plan === true && plan.progress?.done === 1 && plan.progress?.total === 3,
    `plan progress: ${JSON.stringify(plan.progress)}`);

  const summary = JSON.parse(textOf(await client.callTool({
    name: 'governance_summary', arguments: { project_root: project },
  })));
  // The fixture's last rows, then one row for each of the two blocks above
  // (a pass writes none), in the order they were asked.
  const rows = summary.audit_tail ?? [];
  const tail = rows.slice(0, 8).map((row) => row.ts).join(',');
  check(rows.length === 10 && tail === '18,19,20,21,22,23,24,25', `audit tail: ${JSON.stringify(rows)}`);
  const blocks = rows.slice(8).map((row) => JSON.stringify(row));
  check(blocks.length === 2 && blocks[0].includes('govern_file') && blocks[0].includes('src/k.ts') &&
    blocks[1].includes('govern_command') && blocks[1].includes('rm -rf /'), `the blocks' rows: ${blocks}`);
  check(summary.total_clauses === 32, `total_clauses: ${summary.total_clauses}`);

  try {
    await client.callTool({ name: 'no_such_tool', arguments: {} });
    check(false, 'an unknown tool is refused');
  } catch (error) {
    check(error.code === -32602, `unknown tool error code: ${error.code} ${error.message}`);
  }

  const pong = await client.ping();
  check(pong !== null && typeof pong === 'object' && Object.keys(pong).length === 0, `ping: ${JSON.stringify(pong)}`);

  await client.close();
}

try {
  await main();
} catch (error) {
  failures.push(`client failed: ${error?.stack ?? error}`);
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
for (const failure of failures) console.log(`FAIL: ${failure}`);
process.exit(failures.length === 0 ? 0 : 1);
