#pragma once

// Small repositories for the adopt scan tests, each made as a real git
// repository (so the scan also meets a `.git` directory it must skip).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace tolvar::agent::adopt::fixtures {

struct RepoFile {
  std::string path;
  std::string text;
};

inline bool git_available() { return std::system("git --version >/dev/null 2>&1") == 0; }

// Writes the files under `root` and commits them with git when it is there.
inline void make_repo(const std::filesystem::path& root, const std::vector<RepoFile>& files) {
  std::filesystem::create_directories(root);
  for (const RepoFile& f : files) test_support::write_file(root / f.path, f.text);
  if (!git_available()) return;
  const std::string q = "'" + root.string() + "'";
  const std::string cmd = "cd " + q +
                          " && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git init -q . && "
                          "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git add -A && "
                          "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@t "
                          "-c commit.gpgsign=false commit -q --allow-empty -m init >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
}

// An Express backend with a Vite/React frontend that calls it through
// fetch, axios and SWR.
inline std::vector<RepoFile> express_vite_react() {
  return {
      {"package.json",
       R"({
  "name": "shop",
  "scripts": {"dev": "vite", "build": "vite build", "test": "vitest", "lint": "eslint ."},
  "dependencies": {"express": "4", "react": "18", "swr": "2", "axios": "1"},
  "devDependencies": {"vite": "5", "typescript": "5"}
})"},
      {"package-lock.json", "{}"},
      {"tsconfig.json", "{}"},
      {"server.js",
       "const express = require('express');\nconst app = express();\n"
       "app.get('/api/items', (req, res) => res.json([]));\n"
       "app.post('/api/items', (req, res) => res.status(201).end());\napp.listen(3001);\n"},
      {"src/App.tsx",
       "import axios from 'axios';\nimport useSWR from 'swr';\n\n"
       "export function App() {\n"
       "  const { data } = useSWR('/api/profile');\n"
       "  const load = () => fetch('/api/items?page=1');\n"
       "  const add = (item) => fetch(\"/api/items\", { method: 'POST', body: JSON.stringify(item) });\n"
       "  const drop = (id) => axios.delete(`/api/items/${id}`);\n"
       "  return null;\n}\n"},
      {"src/main.tsx", "import { App } from './App';\n// fetch('/api/commented-out')\nexport default App;\n"},
      {"index.html", "<!doctype html><div id=root></div>\n"},
      {"node_modules/left-pad/index.js", "fetch('/api/never-seen');\n"},
  };
}

inline std::vector<RepoFile> nextjs_app_router() {
  return {
      {"package.json", R"({"scripts": {"dev": "next dev", "build": "next build"}, "dependencies": {"next": "14"}})"},
      {"pnpm-lock.yaml", "lockfileVersion: 6\n"},
      {"app/page.tsx",
       "export default async function Page() {\n  const r = await fetch('/api/posts');\n  return null;\n}\n"},
      {"app/api/posts/route.ts", "export async function GET() { return Response.json([]); }\n"},
  };
}

inline std::vector<RepoFile> fastapi() {
  return {
      {"pyproject.toml", "[project]\nname = \"svc\"\n\n[tool.mypy]\nstrict = true\n"},
      {"app/main.py",
       "from fastapi import FastAPI\n\napp = FastAPI()\n\n\n@app.get(\"/items/{item_id}\")\n"
       "def read_item(item_id: int):\n    return {\"id\": item_id}\n"},
  };
}

inline std::vector<RepoFile> flask() {
  return {
      {"requirements.txt", "flask\n"},
      {"app.py", "from flask import Flask\napp = Flask(__name__)\n\n@app.route('/')\ndef index():\n    return 'hi'\n"},
      {"templates/index.html", "<html></html>\n"},
  };
}

inline std::vector<RepoFile> django() {
  return {
      {"requirements.txt", "django\n"},
      {"manage.py", "import sys\nfrom django.core.management import execute_from_command_line\n"},
      {"shop/urls.py", "from django.urls import path\nurlpatterns = [path('api/orders/', lambda r: None)]\n"},
      {"shop/static/shop.js", "fetch('/api/orders/', {method: 'post'});\n"},
  };
}

inline std::vector<RepoFile> rust_crate() {
  return {
      {"Cargo.toml", "[package]\nname = \"tool\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"},
      {"src/main.rs", "fn main() {\n    println!(\"hello\");\n}\n"},
      {"target/debug/build.rs", "fn never_indexed() {}\n"},
  };
}

inline std::vector<RepoFile> go_module() {
  return {
      {"go.mod", "module example.com/svc\n\ngo 1.21\n"},
      {"main.go", "package main\n\nfunc main() {}\n"},
      {"vendor/x/x.go", "package x\n"},
  };
}

inline std::vector<RepoFile> spring() {
  return {
      {"pom.xml", "<project></project>\n"},
      {"src/main/java/com/acme/ItemController.java",
       "package com.acme;\n\n@RestController\npublic class ItemController {\n"
       "  @GetMapping(\"/api/items\")\n  public String list() { return \"[]\"; }\n}\n"},
      {"src/main/resources/static/app.js", "axios.get('/api/items');\n"},
  };
}

inline std::vector<RepoFile> deno_app() {
  return {
      {"deno.json", R"({"tasks": {"dev": "deno run -A main.ts"}})"},
      {"package.json", R"({"dependencies": {"vite": "5"}})"},
      {"main.ts", "Deno.serve(() => new Response('ok'));\n"},
  };
}

// A Node backend in src/backend with its own frontend directory.
inline std::vector<RepoFile> backend_plus_frontend() {
  return {
      {"package.json", R"({"scripts": {"dev": "node src/backend/server.mjs", "test": "node --test"}})"},
      {"src/backend/server.mjs", "import http from 'node:http';\nhttp.createServer(() => {}).listen(3000);\n"},
      {"frontend/package.json", R"({"devDependencies": {"vite": "5"}})"},
      {"frontend/yarn.lock", ""},
      {"frontend/src/api.js",
       "export const list = () => api.get('/api/todos');\nexport const add = (t) => api.post('/api/todos', t);\n"
       "export const one = (id) => fetch(`/api/todos/${id}`);\n"},
  };
}

}  // namespace tolvar::agent::adopt::fixtures
