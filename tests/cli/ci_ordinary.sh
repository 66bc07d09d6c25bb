#!/usr/bin/env bash
# `tolvar ci` and the pre-commit hook on ordinary code: a project that
# `tolvar init` set up, holding an Express server, a React client, a FastAPI
# service, a Go service, their tests and their configuration, passes with
# exit 0, and a one-line commit goes through the hook. Style and hygiene
# advice is reported as WARN and blocks nothing; a real secret still blocks.
# Usage: ci_ordinary.sh <path to tolvar>
set -u

bin="$1"
case "$bin" in
  */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

source "$(dirname "$0")/lib/wait.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

export GIT_CONFIG_NOSYSTEM=1
export GIT_CEILING_DIRECTORIES="$tmp"
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
export HOME="$tmp/home"
root="$tmp/project"
mkdir -p "$HOME" "$root"

# put <path>: writes standard input to a file of the project.
put() {
  mkdir -p "$(dirname "$root/$1")"
  cat >"$root/$1"
}

# --- Express -----------------------------------------------------------------
put server/app.js <<'X'
const express = require('express');
const app = express();
app.use(express.json());
const todos = [];
app.get('/api/todos', (req, res) => res.json(todos));
app.post('/api/todos', (req, res) => {
  const todo = { id: todos.length + 1, title: String(req.body.title || '') };
  todos.push(todo);
  res.status(201).json(todo);
});
module.exports = app;
X
put server/index.js <<'X'
const app = require('./app');
const port = process.env.PORT || 3000;
app.listen(port, () => {
  console.log(`listening on ${port}`);
});
X
put server/routes/users.js <<'X'
const { Router } = require('express');
const router = Router();
router.get('/:id', async (req, res) => {
  const user = await req.db.query('SELECT * FROM users WHERE id = ?', [req.params.id]);
  res.json(user);
});
module.exports = router;
X
put server/middleware/errors.js <<'X'
module.exports = function errors(err, req, res, next) {
  res.status(err.status || 500).json({ error: err.expose ? err.message : 'internal error' });
};
X
put server/db.js <<'X'
const { Pool } = require('pg');
module.exports = new Pool({ connectionString: process.env.DATABASE_URL });
X
put server/app.test.js <<'X'
const app = require('./app');
let server, port;
beforeAll(done => { server = app.listen(0, () => { port = server.address().port; done(); }); });
afterAll(done => server.close(done));
test('lists todos', async () => {
  const res = await fetch(`http://127.0.0.1:${port}/api/todos`);
  expect(res.status).toBe(200);
});
X
put server/users.test.js <<'X'
const request = require('supertest');
const app = require('./app');
test('creates a todo', async () => {
  const res = await request(app).post('/api/todos').send({ title: 'milk' });
  expect(res.status).toBe(201);
});
X

# --- React -------------------------------------------------------------------
put web/src/App.jsx <<'X'
import { useEffect, useState } from 'react';
import TodoList from './TodoList';
export default function App() {
  const [todos, setTodos] = useState([]);
  useEffect(() => { fetch('/api/todos').then(r => r.json()).then(setTodos); }, []);
  return <main><h1>Todos</h1><TodoList todos={todos} /></main>;
}
X
put web/src/TodoList.jsx <<'X'
export default function TodoList({ todos }) {
  return <ul>{todos.map(t => <li key={t.id}>{t.title}</li>)}</ul>;
}
X
put web/src/api.js <<'X'
export async function removeTodo(id) {
  const res = await fetch(`/api/todos/${id}`, { method: 'DELETE' });
  if (!res.ok) throw new Error(`delete failed: ${res.status}`);
}
export const loadTodo = id => fetch(`/api/todos/${encodeURIComponent(id)}`).then(r => r.json());
X
put web/src/hooks/useTodos.ts <<'X'
import { useEffect, useState } from 'react';
export function useTodos(filter: string) {
  const [items, setItems] = useState<string[]>([]);
  useEffect(() => { fetch(`/api/todos?filter=${filter}`).then(r => r.json()).then(setItems); }, [filter]);
  return items;
}
X
put web/src/main.tsx <<'X'
import { createRoot } from 'react-dom/client';
import App from './App';
createRoot(document.getElementById('root')!).render(<App />);
X
put web/src/App.test.jsx <<'X'
import { render, screen } from '@testing-library/react';
import App from './App';
test('shows the title', () => {
  global.fetch = jest.fn(() => Promise.resolve({ json: () => Promise.resolve([]) }));
  render(<App />);
  expect(screen.getByText('Todos')).toBeTruthy();
});
X
put web/src/utils/format.ts <<'X'
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;
X
put web/vite.config.ts <<'X'
import { defineConfig } from 'vite';
export default defineConfig({ server: { proxy: { '/api': 'http://localhost:3000' } } });
X

# --- FastAPI -----------------------------------------------------------------
put api/main.py <<'X'
from fastapi import FastAPI
from .models import Item

app = FastAPI()
items: list[Item] = []


@app.get("/items")
def list_items() -> list[Item]:
    return items


@app.post("/items", status_code=201)
def add_item(item: Item) -> Item:
    items.append(item)
    return item
X
put api/models.py <<'X'
from pydantic import BaseModel


class Item(BaseModel):
    name: str
    done: bool = False
X
put api/settings.py <<'X'
import os

DATABASE_URL = os.environ.get("DATABASE_URL", "sqlite:///./app.db")
X
put api/__init__.py <<'X'
X
put api/test_main.py <<'X'
from fastapi.testclient import TestClient
from .main import app

client = TestClient(app)


def test_add_item():
    response = client.post("/items", json={"name": "milk"})
    assert response.status_code == 201
X
put api/test_live.py <<'X'
import requests


def test_health(live_server_port):
    response = requests.get(f"http://127.0.0.1:{live_server_port}/items")
    assert response.status_code == 200
X

# --- Go ----------------------------------------------------------------------
put svc/main.go <<'X'
package main

import (
	"log"
	"net/http"
)

func main() {
	http.HandleFunc("/healthz", func(w http.ResponseWriter, r *http.Request) { w.WriteHeader(http.StatusOK) })
	log.Fatal(http.ListenAndServe(":8080", nil))
}
X
put svc/store.go <<'X'
package main

import "sync"

type Store struct {
	mu    sync.Mutex
	items []string
}

func (s *Store) Add(item string) {
	s.mu.Lock()
	defer s.mu.Unlock()
	s.items = append(s.items, item)
}
X
put svc/store_test.go <<'X'
package main

import "testing"

func TestAdd(t *testing.T) {
	var s Store
	s.Add("milk")
	if len(s.items) != 1 {
		t.Fatalf("got %d items", len(s.items))
	}
}
X
put svc/client.go <<'X'
package main

import "net/http"

func ping() (*http.Response, error) {
	return http.Get("http://localhost:8080/healthz")
}
X

put svc/handlers.go <<'X'
package main

import (
	"encoding/json"
	"net/http"
)

func listItems(s *Store) http.HandlerFunc {
	return func(w http.ResponseWriter, r *http.Request) {
		w.Header().Set("Content-Type", "application/json")
		_ = json.NewEncoder(w).Encode(s.items)
	}
}
X
put web/src/components/Button.tsx <<'X'
type Props = { label: string; onClick: () => void };
export function Button({ label, onClick }: Props) {
  return <button type="button" className="btn" onClick={onClick}>{label}</button>;
}
X

# --- configuration and tooling -----------------------------------------------
put package.json <<'X'
{ "name": "todo", "private": true, "scripts": { "start": "node server/index.js", "test": "jest" } }
X
put tsconfig.json <<'X'
{ "compilerOptions": { "strict": true, "jsx": "react-jsx", "module": "esnext" } }
X
put jest.config.js <<'X'
module.exports = { testEnvironment: 'node', roots: ['<rootDir>/server', '<rootDir>/web/src'] };
X
put .eslintrc.js <<'X'
module.exports = { extends: ['eslint:recommended'], env: { node: true, browser: true } };
X
put web/tailwind.config.js <<'X'
module.exports = { content: ['./src/**/*.{js,jsx,ts,tsx}'], theme: { extend: {} } };
X
put scripts/seed.js <<'X'
const db = require('../server/db');
async function seed() {
  await db.query('INSERT INTO todos (title) VALUES ($1)', ['first']);
}
seed().then(() => process.exit(0));
X
put .github/workflows/ci.yml <<'X'
name: ci
on: [push]
jobs:
  test:
    runs-on: ubuntu-latest
    steps:
      - uses: actions/checkout@v4
      - run: npm test
X

# --- the project as `tolvar init` leaves it ---------------------------------
"$bin" init --project-root "$root" >"$tmp/init.out" 2>&1 || fail "init failed: $(cat "$tmp/init.out")"
[ -f "$root/.tolvarrc" ] || fail "init wrote no .tolvarrc"

scanned=$(find "$root" -type f \( -name '*.js' -o -name '*.jsx' -o -name '*.ts' -o -name '*.tsx' -o -name '*.py' -o -name '*.go' \) | wc -l)
[ "$scanned" -ge 30 ] || fail "the fixture holds only $scanned source files"

out="$(timeout "$wait_secs" "$bin" ci --project-root "$root" 2>"$tmp/err")"
rc=$?
[ "$rc" -eq 0 ] || fail "ci on ordinary code exited $rc:
$out
$(cat "$tmp/err")"
if printf '%s\n' "$out" | grep -q '^BLOCK'; then fail "ci blocked ordinary code:
$(printf '%s\n' "$out" | grep '^BLOCK')"; fi
if printf '%s\n' "$out" | grep -q 'tolvarrc'; then fail "ci reported tolvar's own settings file: $out"; fi
if printf '%s\n' "$out" | grep -q 'QK-SEC-009'; then fail "a relative or loopback URL was called SSRF: $out"; fi
printf '%s\n' "$out" | grep -q "0 blocked" || fail "the summary does not say 0 blocked: $out"

# --- the pre-commit hook lets a one-line change through ---------------------
git -C "$root" init -q && git -C "$root" config user.name "Tolvar Test" &&
  git -C "$root" config user.email test@example.invalid && git -C "$root" config commit.gpgsign false ||
  fail "git init"
(cd "$root" && "$bin" install --base pre-commit >"$tmp/install.out" 2>&1) ||
  fail "pre-commit install failed: $(cat "$tmp/install.out")"
git -C "$root" add -A && git -C "$root" commit -q -m "the project" >"$tmp/commit1" 2>&1 ||
  fail "the first commit of ordinary code was refused: $(cat "$tmp/commit1")"
printf 'app.get("/api/health", (req, res) => res.json({ ok: true }));\n' >>"$root/server/app.js"
git -C "$root" add server/app.js && git -C "$root" commit -q -m "health route" >"$tmp/commit2" 2>&1 ||
  fail "a one-line commit to server/app.js was refused: $(cat "$tmp/commit2")"

# --- a real secret still blocks, in a source file and in .tolvarrc ----------
sk_line='const key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag";'
printf '%s\n' "$sk_line" >"$root/server/keys.js"
out="$(timeout "$wait_secs" "$bin" ci --project-root "$root" 2>/dev/null)"
rc=$?
[ "$rc" -eq 1 ] || fail "a secret in a source file did not block (exit $rc): $out"
printf '%s\n' "$out" | grep -q '^BLOCK .*server/keys.js' || fail "the secret's file is not named: $out"
git -C "$root" add server/keys.js
if git -C "$root" commit -q -m "keys" >"$tmp/commit3" 2>&1; then fail "the hook let a secret be committed"; fi
git -C "$root" reset -q server/keys.js && rm "$root/server/keys.js"

printf 'api_key = "sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag"\n' >>"$root/.tolvarrc"
out="$(timeout "$wait_secs" "$bin" ci --project-root "$root" 2>/dev/null)"
rc=$?
[ "$rc" -eq 1 ] || fail "a secret pasted into .tolvarrc did not block (exit $rc): $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok"
