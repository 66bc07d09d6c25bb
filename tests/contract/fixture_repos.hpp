/*
 * Turns lists of path and content into directories on disk or into git repositories, and starts
 * external programs for that purpose. The fixture functions only build and return a fresh Files
 * value and touch no disk. make_git_repo hands such a value to write_files, then calls run_program
 * three times inside the written directory, each time with the settings from hermetic_git_env.
 * run_program reports a failing program through its result and throws only when the pipe or the
 * fork fails; make_git_repo turns a non-zero exit into an exception. The functions are inline, so
 * several test sources can include the header.
 */
#pragma once

// Small real-world repositories for the contract extractors: each fixture is
// the files of one framework's project (backend routes, frontend calls and
// some code that is commented out), written into a directory and committed
// as one commit of a fresh git repository. Helpers to run a program (git,
// npm) with its output captured, without a shell.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "contract/backend_routes.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/validate.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves the declaration of this variable to the program. run_program reads it as the base
// of the child's environment.
extern char** environ;

// Readable failure messages for the extractors' records.
namespace tolvar::contract {

// The test framework finds PrintTo by argument-dependent lookup, so the overloads have to live in
// the namespace of the record types. An empty method stands for a route that answers every method:
// path /api/echo in server/index.js then prints as {ANY /api/echo in server/index.js}.
inline void PrintTo(const BackendRoute& route, std::ostream* out) {
  *out << "{" << (route.method ? upper_name(*route.method) : "ANY") << " " << route.path << " in " << route.file
       << "}";
}

inline void PrintTo(const ContractIssue& issue, std::ostream* out) {
  *out << "{" << wire_name(issue.kind) << ": " << issue.detail << "}";
}

// A question mark after the method marks a call whose method_known is false, so a method that was
// read from the code and one that was not look different in a failure message.
inline void PrintTo(const FrontendCall& call, std::ostream* out) {
  *out << "{" << upper_name(call.method) << (call.method_known ? "" : "?") << " " << call.path << " in " << call.file
       << "}";
}

}  // namespace tolvar::contract

namespace tolvar::test_support::fixtures {

// Relative path and content of each file of a fixture.
using Files = std::vector<std::pair<std::string, std::string>>;
using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

// Two exit codes can also come from run_program's own child branch: 126 when it could not change
// to the working directory and 127 when the program could not be started. The caller sees these as
// ordinary exit codes, not as exceptions.
struct ProgramResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs `argv` (looked up on PATH) in `cwd` with the current environment plus
// `env`, and waits for it.
inline ProgramResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                                 const EnvOverrides& env = {}) {
  // All strings and pointer arrays are built before the fork. The child has only the forking
  // thread, so a heap lock held by another thread at that moment would stay locked there; the
  // child branch therefore works only with memory prepared here.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item(*entry);
    bool overridden = false;
    // The equals sign is part of the comparison, so that only the exact name matches: an override
    // of PATH drops "PATH=/usr/bin" but keeps "PATHS=x".
    for (const auto& [name, value] : env) overridden |= item.starts_with(name + "=");
    // Inherited entries that are overridden are left out rather than followed by a second entry,
    // because which of two entries with the same name a program sees depends on how it searches.
    if (!overridden) environment.push_back(item);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> args;
  // The exec functions take pointers to non-const char but do not modify the strings, which is why
  // the const_cast is acceptable. The pointers refer to the caller's strings, so argv has to stay
  // unchanged until the child has started, and its first element has to name the program.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  // exec finds the end of the argument array by this null pointer; the environment array below
  // needs one too.
  args.push_back(nullptr);
  std::vector<char*> envp;
  // Pointers are taken only now that the environment is complete. Adding a string later could
  // reallocate the vector and leave these pointers dangling.
  for (std::string& item : environment) envp.push_back(item.data());
  envp.push_back(nullptr);
  const std::string dir = cwd.string();

  int pipe_fds[2];
  // Close-on-exec keeps both original pipe ends out of the started program, and out of programs
  // that other threads start meanwhile. The copies that dup2 makes on descriptors 1 and 2 do not
  // inherit the flag, so exactly those stay open for output.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // Only the child enters this branch, and it leaves by exec or _exit, never by returning into the
  // test. Both output streams go to the same pipe, so their text arrives in the order in which it
  // was written.
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    // With /dev/null as standard input, a program that asks a question reads end of file at once
    // instead of waiting for a terminal.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    // The directory changes before exec, so a program given with a relative path containing a
    // slash is resolved against cwd. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice. A bare program name is looked up
    // on the PATH of the calling process, so a PATH in env affects the started program but not
    // this lookup.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ProgramResult result;
  char buffer[4096];
  // The output is drained before waiting for the exit. A pipe holds a limited amount, so a program
  // with more output would block on writing while the parent blocked on waiting. The parent's own
  // write end had to be closed first, since read reports end of file only once no write end is
  // open; a background process that keeps the output open also prolongs this loop.
  while (true) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    // A positive count is data, which may be less than a full buffer and may contain null bytes,
    // hence the append with a length. Zero is end of file. A read interrupted by a signal is
    // repeated, while another error ends the loop and keeps what has arrived so far.
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // Collects the child so that it does not remain as a zombie, and repeats the wait when a signal
  // interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The raw status has to be decoded: a program that calls exit(3) yields 3, while one killed by a
  // signal has no exit code and leaves the default of -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Git that reads no configuration of this machine or user.
inline const EnvOverrides& hermetic_git_env() {
  // The first variable replaces the user's configuration file with an empty one, the second skips
  // the system-wide file. The list is built on first use and then shared by reference.
  static const EnvOverrides env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  return env;
}

inline void write_files(const std::filesystem::path& root, const Files& files) {
  // The root is created even when the list is empty. run_program changes into it afterwards, and
  // without the directory git would never start and the result would be 126.
  std::filesystem::create_directories(root);
  for (const auto& [relative, content] : files) write_file(root / relative, content);
}

// Writes `files` under `root` and commits them as the one commit of a new
// git repository (an empty commit when there are none).
inline void make_git_repo(const std::filesystem::path& root, const Files& files) {
  write_files(root, files);
  const auto git = [&](std::vector<std::string> args) {
    // The -c options stand before the subcommand because git takes them there as settings for this
    // one run. Name and email are needed since the user's configuration is not read and a commit
    // requires an identity. Signing is off so that no key is asked for, and the branch name does
    // not depend on git's default.
    args.insert(args.begin(), {"git", "-c", "user.name=Fixture Author", "-c", "user.email=fixture@example.com", "-c",
                               "commit.gpgsign=false", "-c", "init.defaultBranch=main"});
    // The working directory selects the repository, so root must already exist here.
    const ProgramResult result = run_program(args, root, hermetic_git_env());
    // Index 9 is the subcommand: the inserted prefix fills positions 0 to 8, which are "git" and
    // four pairs of -c and a setting. Adding or removing a setting shifts this index by two.
    if (result.exit_code != 0) throw std::runtime_error("git " + args[9] + " failed: " + result.output);
  };
  // The order is fixed: staging needs the repository, and the commit records only what was staged.
  git({"init", "-q"});
  git({"add", "-A"});
  // --allow-empty lets the commit succeed without files, and --no-verify skips the pre-commit and
  // commit-msg hooks.
  git({"commit", "-q", "--allow-empty", "--no-verify", "-m", "fixture"});
}

// Express API with a Vite + React frontend calling it through fetch, axios and SWR.
inline Files express_vite_react() {
  return {
      {"package.json", R"src({
  "name": "todo-app",
  "private": true,
  "type": "commonjs",
  "scripts": { "dev": "vite", "server": "node server/index.js" },
  "dependencies": { "express": "^4.19.2", "axios": "^1.7.2", "swr": "^2.2.5", "react": "^18.3.1" },
  "devDependencies": { "vite": "^5.3.1" }
}
)src"},
      {"vite.config.ts", R"src(import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  server: { proxy: { '/api': 'http://localhost:3000' } },
});
)src"},
      {"server/index.js", R"src(const express = require('express');

const app = express();
const router = express.Router();
const userRouter = express.Router();
const todos = [];

app.use(express.json());

app.get('/api/health', (req, res) => res.json({ ok: true }));

router.get('/todos', (req, res) => res.json(todos));
router.post('/todos', (req, res) => {
  const todo = { id: todos.length + 1, title: req.body.title, done: false };
  todos.push(todo);
  res.status(201).json(todo);
});
router.put('/todos/:id', (req, res) => res.json({ ...req.body, id: Number(req.params.id) }));
router.delete('/todos/:id', (req, res) => res.status(204).end());
userRouter.patch('/users/:id', (req, res) => res.json(req.body));
app.all('/api/echo', (req, res) => res.json({ method: req.method }));

// app.post('/api/legacy', legacyHandler);
/*
router.get('/todos/export', exportTodos);
*/

app.use('/api', router);
app.use('/api', userRouter);
app.listen(3000, () => console.log('listening on 3000'));
)src"},
      {"web/index.html", R"src(<!doctype html>
<html lang="en">
  <body>
    <div id="root"></div>
    <script type="module" src="/src/main.tsx"></script>
  </body>
</html>
)src"},
      {"web/src/main.tsx", R"src(import React from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';

createRoot(document.getElementById('root')!).render(<App />);
)src"},
      {"web/src/App.tsx", R"src(import axios from 'axios';
import useSWR from 'swr';
import { fetcher } from './api';

export default function App() {
  const { data: me } = useSWR('/api/users/me', fetcher);
  const save = (name: string) => axios('/api/profile', { method: 'patch', data: { name } });
  // const { data: stats } = useSWR('/api/stats', fetcher);
  return <button onClick={() => save('new name')}>{me?.name}</button>;
}
)src"},
      {"web/src/api.ts", R"src(import axios from 'axios';
import useSWR from 'swr';

export const fetcher = (url: string) => fetch(url).then((res) => res.json());

export async function listTodos() {
  const res = await fetch('/api/todos');
  return res.json();
}

export async function createTodo(title: string) {
  const res = await fetch('/api/todos', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ title }),
  });
  return res.json();
}

export function updateTodo(id: number, done: boolean) {
  return axios.put(`/api/todos/${id}`, { done });
}

export function removeTodo(id: number) {
  return axios.delete(`/api/todos/${id}?hard=1`);
}

export function useTodos() {
  return useSWR('/api/todos', fetcher);
}

// export const archive = () => fetch('/api/todos/archive', { method: 'POST' });
/* export const purge = () => axios.delete('/api/todos'); */
)src"},
  };
}

// Next.js with the App Router: file-based route handlers under app/api and
// client components calling them.
inline Files nextjs_app() {
  // The route has no path in its code: the directory of app/api/posts/route.ts gives /api/posts,
  // and the exported function names GET and POST give the methods. The calls in lib/posts.ts
  // differ in their receiver: api.get, a bare request and the nested services.api.get. The file
  // below .next lies in Next.js's build output directory and contains a fetch of its own, so its
  // path matters as much as its content.
  return {
      {"package.json", R"src({
  "name": "blog",
  "private": true,
  "scripts": { "dev": "next dev", "build": "next build" },
  "dependencies": { "next": "14.2.4", "react": "^18", "swr": "^2.2.5", "@tanstack/react-query": "^5.45.1" }
}
)src"},
      {"next.config.mjs", "/** @type {import('next').NextConfig} */\nconst nextConfig = {};\nexport default nextConfig;\n"},
      {"app/layout.tsx", R"src(export default function RootLayout({ children }: { children: React.ReactNode }) {
  return (
    <html lang="en">
      <body>{children}</body>
    </html>
  );
}
)src"},
      {"app/page.tsx", R"src('use client';

import useSWR from 'swr';
import { useMutation } from '@tanstack/react-query';

const fetcher = (url: string) => fetch(url).then((r) => r.json());

export default function Home() {
  const { data: posts } = useSWR('/api/posts', fetcher);
  const like = useMutation('/api/likes');

  async function publish(id: string) {
    await fetch(`/api/posts/${id}/publish`, { method: 'post' });
  }

  return (
    <main>
      {posts?.map((p: { id: string; title: string }) => (
        <article key={p.id} onClick={() => publish(p.id)}>
          {p.title}
        </article>
      ))}
    </main>
  );
}
)src"},
      {"app/api/posts/route.ts", R"src(import { NextResponse } from 'next/server';

export async function GET() {
  return NextResponse.json([{ id: '1', title: 'Hello' }]);
}

export async function POST(request: Request) {
  const body = await request.json();
  return NextResponse.json(body, { status: 201 });
}
)src"},
      {"lib/posts.ts", R"src(import { api } from './client';

export const getPost = (id: string) => api.get(`/api/posts/${id}`);
export const deleteComment = (postId: string, id: string) => api.delete(`/api/posts/${postId}/comments/${id}`);
export const loadFeed = () => request('/api/feed');
export const loadDrafts = () => services.api.get('/api/drafts');
)src"},
      {".next/static/chunks/app/page.js", "fetch('/api/built-chunk');\n"},
  };
}

// FastAPI with an APIRouter.
inline Files fastapi_app() {
  // The router's prefix is joined to each decorator path, so "/" becomes /items/ and "/{item_id}"
  // becomes /items/{item_id}; include_router adds no further prefix. The single api_route
  // decorator stands for two routes, GET and POST on /legacy. With /health and the four item
  // routes that makes seven pairs of method and path, while /admin is in comments.
  return {
      {"requirements.txt", "fastapi==0.111.0\nuvicorn==0.30.1\n"},
      {"app/__init__.py", ""},
      {"app/main.py", R"src(from fastapi import APIRouter, FastAPI
from pydantic import BaseModel

app = FastAPI(title="Inventory")
router = APIRouter(prefix="/items", tags=["items"])


class Item(BaseModel):
    name: str
    price: float


@app.get("/health")
def health():
    return {"ok": True}


@router.get("/")
def list_items():
    return []


@router.post("/")
def create_item(item: Item):
    return item


@router.put("/{item_id}")
def update_item(item_id: int, item: Item):
    return item


@router.delete("/{item_id}")
def delete_item(item_id: int):
    return None


@app.api_route("/legacy", methods=["GET", "POST"])
def legacy():
    return {}


# @app.get("/admin")
# def admin():
#     return {}

app.include_router(router)
)src"},
  };
}

// Flask with a blueprint.
inline Files flask_app() {
  // The blueprint's url_prefix turns "/" into /notes/ and "/<int:note_id>" into
  // /notes/<int:note_id>, each with two methods from its list. A route without a methods list,
  // such as the index, answers GET. The commented decorator has a second hash sign after its code.
  return {
      {"requirements.txt", "Flask==3.0.3\n"},
      {"app.py", R"src(from flask import Blueprint, Flask, jsonify, request

app = Flask(__name__)
bp = Blueprint("notes", __name__, url_prefix="/notes")
NOTES = {}


@app.route("/")
def index():
    return "ok"


@app.get("/ping")
def ping():
    return jsonify(pong=True)


@bp.route("/", methods=["GET", "POST"])
def notes():
    if request.method == "POST":
        NOTES[len(NOTES)] = request.json
    return jsonify(NOTES)


@bp.route("/<int:note_id>", methods=["PUT", "DELETE"])
def note(note_id):
    return jsonify(NOTES.get(note_id))


# @app.route("/admin")  # retired
# def admin():
#     return "admin"

app.register_blueprint(bp)
)src"},
  };
}

// Django project with an app's own URL configuration.
inline Files django_app() {
  // Django patterns carry no leading slash and no HTTP method; the view receives every method.
  // include("blog.urls") refers to blog/urls.py, so "blog/" and "<int:pk>/" combine to
  // /blog/<int:pk>/, and the empty pattern to /blog/. The archive route is a regular expression
  // with a named group, which matches /archive/2024/ for example. The admin URLs come from Django
  // itself and have no file here.
  return {
      {"manage.py", R"src(#!/usr/bin/env python
import os
import sys

if __name__ == "__main__":
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "mysite.settings")
    from django.core.management import execute_from_command_line

    execute_from_command_line(sys.argv)
)src"},
      {"mysite/__init__.py", ""},
      {"mysite/urls.py", R"src(from django.contrib import admin
from django.urls import include, path, re_path

from blog import views

urlpatterns = [
    path("admin/", admin.site.urls),
    path("blog/", include("blog.urls")),
    re_path(r"^archive/(?P<year>[0-9]{4})/$", views.archive),
    # path("old/", views.old),
]
)src"},
      {"blog/__init__.py", ""},
      {"blog/urls.py", R"src(from django.urls import path

from . import views

app_name = "blog"
urlpatterns = [
    path("", views.index, name="index"),
    path("<int:pk>/", views.detail, name="detail"),
]
)src"},
      {"blog/views.py", R"src(from django.http import HttpResponse, JsonResponse


def index(request):
    return HttpResponse("blog")


def detail(request, pk):
    return JsonResponse({"pk": pk})


def archive(request, year):
    return JsonResponse({"year": year})
)src"},
  };
}

// axum, one route a statement.
inline Files axum_app() {
  // One route call can carry several methods: get(show_user).delete(delete_user) gives GET and
  // DELETE on /users/:id. The lifetimes in label and the character literal '"' precede the routes
  // in the file. Neither opens a string, and a scanner that took one for a string start would
  // misread the route lines that follow.
  return {
      {"Cargo.toml", R"src([package]
name = "users"
version = "0.1.0"
edition = "2021"

[dependencies]
axum = "0.7"
tokio = { version = "1", features = ["full"] }
)src"},
      {"src/main.rs", R"src(use axum::{
    extract::Path,
    routing::{get, post},
    Router,
};

fn label<'a>(name: &'a str) -> &'a str {
    name
}

async fn health() -> &'static str {
    "ok"
}

async fn show_user(Path(id): Path<u64>) -> String {
    format!("user {id}")
}

async fn delete_user(Path(_id): Path<u64>) {}

async fn create_user() -> &'static str {
    label("created")
}

#[tokio::main]
async fn main() {
    let quote = '"';
    let mut app = Router::new();
    app = app.route("/health", get(health));
    app = app.route("/users/:id", get(show_user).delete(delete_user));
    app = app.route("/users", post(create_user));
    // app = app.route("/old", get(health));
    let _ = quote;
    let listener = tokio::net::TcpListener::bind("127.0.0.1:3000").await.unwrap();
    axum::serve(listener, app).await.unwrap();
}
)src"},
  };
}

// actix-web with attribute routes and a resource.
inline Files actix_app() {
  // Two ways of declaring routes stand side by side: attributes above the handlers, and a
  // web::resource whose chained calls give GET and POST on /items. The block comment spans an
  // attribute and its function, so its second line has no comment sign of its own.
  return {
      {"Cargo.toml", R"src([package]
name = "shop"
version = "0.1.0"
edition = "2021"

[dependencies]
actix-web = "4"
)src"},
      {"src/main.rs", R"src(use actix_web::{get, post, web, App, HttpResponse, HttpServer, Responder};

#[get("/hello/{name}")]
async fn greet(name: web::Path<String>) -> impl Responder {
    format!("Hello {name}!")
}

#[post("/echo")]
async fn echo(body: String) -> impl Responder {
    HttpResponse::Ok().body(body)
}

/* #[get("/old")]
async fn old() -> impl Responder { "old" } */

async fn list_items() -> impl Responder {
    HttpResponse::Ok().json(Vec::<String>::new())
}

async fn add_item() -> impl Responder {
    HttpResponse::Created().finish()
}

#[actix_web::main]
async fn main() -> std::io::Result<()> {
    HttpServer::new(|| {
        App::new()
            .service(greet)
            .service(echo)
            .service(web::resource("/items").route(web::get().to(list_items)).route(web::post().to(add_item)))
    })
    .bind(("127.0.0.1", 8080))?
    .run()
    .await
}
)src"},
  };
}

// gin.
inline Files gin_app() {
  // The group's prefix applies to calls on the variable api, so "/users" there is /api/users,
  // while r.GET("/ping") has no prefix. Any registers the path for all methods.
  return {
      {"go.mod", "module example.com/gin-app\n\ngo 1.22\n\nrequire github.com/gin-gonic/gin v1.10.0\n"},
      {"main.go", R"src(package main

import (
	"net/http"

	"github.com/gin-gonic/gin"
)

func main() {
	r := gin.Default()
	r.GET("/ping", func(c *gin.Context) {
		c.JSON(http.StatusOK, gin.H{"message": "pong"})
	})
	api := r.Group("/api")
	api.POST("/users", createUser)
	api.Any("/proxy", proxy)
	// r.DELETE("/old", removeOld)
	r.Run(":8080")
}

func createUser(c *gin.Context) { c.Status(http.StatusCreated) }
func proxy(c *gin.Context)      { c.Status(http.StatusOK) }
)src"},
  };
}

// chi.
inline Files chi_app() {
  // The parameter of the closure is also named r and hides the outer router, so the same r.Get
  // means /articles/{articleID} inside the block and / outside it. Only the nesting tells the two
  // apart. Handle names no method and its path ends in a wildcard.
  return {
      {"go.mod", "module example.com/chi-app\n\ngo 1.22\n\nrequire github.com/go-chi/chi/v5 v5.0.12\n"},
      {"main.go", R"src(package main

import (
	"net/http"

	"github.com/go-chi/chi/v5"
	"github.com/go-chi/chi/v5/middleware"
)

func main() {
	r := chi.NewRouter()
	r.Use(middleware.Logger)
	r.Get("/", home)
	r.Route("/articles", func(r chi.Router) {
		r.Get("/{articleID}", getArticle)
		r.Put("/{articleID}", updateArticle)
		/* r.Delete("/{articleID}", deleteArticle) */
	})
	r.Handle("/static/*", http.FileServer(http.Dir("public")))
	http.ListenAndServe(":3000", r)
}

func home(w http.ResponseWriter, r *http.Request)          {}
func getArticle(w http.ResponseWriter, r *http.Request)    {}
func updateArticle(w http.ResponseWriter, r *http.Request) {}
)src"},
  };
}

// The standard library's multiplexer with Go 1.22 method patterns.
inline Files net_http_app() {
  // The method is part of the pattern string, separated from the path by a space: "GET
  // /items/{id}" is GET on /items/{id}, while "/health" has no method and matches all of them.
  // Registrations appear both on the variable mux and on the package http itself.
  return {
      {"go.mod", "module example.com/stdlib-app\n\ngo 1.22\n"},
      {"cmd/server/main.go", R"src(package main

import (
	"log"
	"net/http"
)

func main() {
	mux := http.NewServeMux()
	mux.HandleFunc("GET /items/{id}", getItem)
	mux.HandleFunc("POST /items", createItem)
	mux.HandleFunc("/health", health)
	mux.Handle("static/", http.FileServer(http.Dir("static")))
	http.HandleFunc("/legacy", health)
	// mux.HandleFunc("/old", health)
	log.Fatal(http.ListenAndServe(":8080", mux))
}

func getItem(w http.ResponseWriter, r *http.Request)    { w.Write([]byte(r.PathValue("id"))) }
func createItem(w http.ResponseWriter, r *http.Request) { w.WriteHeader(http.StatusCreated) }
func health(w http.ResponseWriter, r *http.Request)     { w.Write([]byte("ok")) }
)src"},
  };
}

// Spring Boot controller in Java.
inline Files spring_java_app() {
  // The @RequestMapping on the class is a prefix and no route of its own, while the one on search
  // is a route with its method as an argument. @PostMapping without a path stands for the prefix
  // itself, /api/users. The path is given in three forms: as a plain argument, as value = and as
  // path =, the last giving DELETE on /api/users/{id}.
  return {
      {"pom.xml", "<project><modelVersion>4.0.0</modelVersion><artifactId>users</artifactId></project>\n"},
      {"src/main/java/com/example/users/UserController.java", R"src(package com.example.users;

import java.util.List;
import org.springframework.web.bind.annotation.*;

@RestController
@RequestMapping("/api/users")
public class UserController {
    private final UserService service;

    public UserController(UserService service) {
        this.service = service;
    }

    @GetMapping("/{id}")
    public User get(@PathVariable Long id) {
        return service.find(id);
    }

    @PostMapping
    public User create(@RequestBody User user) {
        return service.save(user);
    }

    @RequestMapping(value = "/search", method = RequestMethod.GET)
    public List<User> search(@RequestParam String q) {
        return service.search(q);
    }

    @DeleteMapping(path = "/{id}")
    public void delete(@PathVariable Long id) {
        service.delete(id);
    }

    // @PutMapping("/{id}")
    // public User replace(@PathVariable Long id, @RequestBody User user) { return user; }
}
)src"},
  };
}

// Spring Boot controller in Kotlin.
inline Files spring_kotlin_app() {
  // As in the Java controller, the class annotation supplies the prefix. @GetMapping and
  // @PostMapping without parentheses mean /orders itself, and the two "/{id}" annotations give GET
  // and PATCH on /orders/{id}.
  return {
      {"build.gradle.kts", "plugins { kotlin(\"jvm\") version \"1.9.24\" }\n"},
      {"src/main/kotlin/com/example/orders/OrderController.kt", R"src(package com.example.orders

import org.springframework.web.bind.annotation.*

@RestController
@RequestMapping("/orders")
class OrderController(private val service: OrderService) {
    @GetMapping
    fun list(): List<Order> = service.all()

    @GetMapping("/{id}")
    fun one(@PathVariable id: Long): Order = service.find(id)

    @PostMapping
    fun create(@RequestBody order: Order): Order = service.save(order)

    @PatchMapping("/{id}")
    fun patch(@PathVariable id: Long, @RequestBody changes: Map<String, Any>): Order = service.update(id, changes)

    /* @DeleteMapping("/{id}")
    fun delete(@PathVariable id: Long) = service.delete(id) */
}
)src"},
  };
}

// Deno with Oak.
inline Files deno_app() {
  // books is a Map, so books.get(ctx.params.id) and books.set(book.id, book) resemble route
  // registrations but are none; the receiver router makes the difference. The router is used
  // without a prefix, so its three paths are already complete.
  return {
      {"deno.json", R"src({ "tasks": { "dev": "deno run --allow-net main.ts" } }
)src"},
      {"main.ts", R"src(import { Application, Router } from "jsr:@oak/oak";

const books = new Map<string, { id: string; title: string }>();
const router = new Router();

router.get("/", (ctx) => {
  ctx.response.body = "Library";
});
router.get("/books/:id", (ctx) => {
  ctx.response.body = books.get(ctx.params.id);
});
router.post("/books", async (ctx) => {
  const book = await ctx.request.body.json();
  books.set(book.id, book);
});
// router.delete("/books/:id", (ctx) => { books.delete(ctx.params.id); });

const app = new Application();
app.use(router.routes());
app.use(router.allowedMethods());
await app.listen({ port: 8000 });
)src"},
  };
}

// A Fastify backend under src/backend and a Vite frontend under frontend/
// with ky, an http client, Vue and Svelte components.
inline Files split_backend_frontend() {
  // The route object with a method array stands for two routes, PUT and PATCH on
  // /api/products/:id. The calls to /api/cart and /api/checkout come from component files, where
  // the script is only one section among markup, and neither path has a route in the server file.
  // The commented-out button is an HTML comment, not a JavaScript one. Its text contains a
  // parenthesis followed by a double quote, which would end a raw string without the src
  // delimiter.
  return {
      {"package.json", R"src({ "name": "shop", "private": true, "workspaces": ["frontend"] }
)src"},
      {"src/backend/server.mjs", R"src(import Fastify from 'fastify';

const fastify = Fastify({ logger: true });

fastify.get('/api/products', async () => []);
fastify.post('/api/products', async (request) => request.body);
fastify.route({ method: ['PUT', 'PATCH'], url: '/api/products/:id', handler: async (request) => request.body });
fastify.route({ url: '/api/anything', handler: async () => ({}) });
// fastify.delete('/api/products/:id', async () => null);

await fastify.listen({ port: 3000 });
)src"},
      {"frontend/package.json", R"src({ "name": "shop-frontend", "private": true, "scripts": { "dev": "vite" } }
)src"},
      {"frontend/index.html", "<!doctype html><div id=\"app\"></div><script type=\"module\" src=\"/src/main.js\"></script>\n"},
      {"frontend/src/main.js", R"src(import { createApp } from 'vue';
import Cart from './components/Cart.vue';

createApp(Cart).mount('#app');
)src"},
      {"frontend/src/api/products.js", R"src(import ky from 'ky';
import { http } from './http';

export const listProducts = () => ky.get('/api/products').json();
export const createProduct = (product) => http.post('/api/products', product);
export const updateProduct = (id, product) => ky.patch(`/api/products/${id}`, { json: product }).json();
export const rawProducts = () => fetcher('/api/products');
)src"},
      {"frontend/src/components/Cart.vue", R"src(<template>
  <button @click="save">Save</button>
  <!-- <button @click="axios.delete('/api/cart')">Clear</button> -->
</template>

<script setup>
import axios from 'axios';

async function save() {
  await axios.post('/api/cart', { items: [] });
}
</script>
)src"},
      {"frontend/src/routes/Checkout.svelte", R"src(<script>
  async function pay() {
    await fetch('/api/checkout', { method: 'POST' });
  }
</script>

<button on:click={pay}>Pay</button>
)src"},
  };
}

}  // namespace tolvar::test_support::fixtures
