#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/adopt/dev_server.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::adopt {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

std::string describe(const std::optional<DevServer>& s) {
  return s ? s->start_command + " | " + s->label + " | " + s->url : "absent";
}

struct File {
  std::string path;
  std::string text;
};

struct Case {
  std::string name;
  std::vector<File> files;
  std::string expected;
};

void run_cases(const std::vector<Case>& cases, bool whole_project) {
  for (const Case& c : cases) {
    TempDir dir;
    for (const File& f : c.files) {
      if (f.path.ends_with("/")) fs::create_directories(dir.path() / f.path);
      else write_file(dir.path() / f.path, f.text);
    }
    const auto got = whole_project ? detect_frontend_dir(dir.path()) : detect_dev_server(dir.path());
    EXPECT_EQ(describe(got), c.expected) << c.name;
  }
}

TEST(AdoptDevServer, FirstRuleThatHoldsDecides) {
  run_cases(
      {
          {"nothing", {}, "absent"},
          {"vite with npm", {{"package.json", R"({"devDependencies": {"vite": "5"}})"}},
           "npm run dev | Vite dev server | http://localhost:5173"},
          {"vite with pnpm", {{"package.json", R"({"devDependencies": {"vite": "5"}})"}, {"pnpm-lock.yaml", ""}},
           "pnpm dev | Vite dev server | http://localhost:5173"},
          {"vite with yarn", {{"package.json", R"({"dependencies": {"vite": "5"}})"}, {"yarn.lock", ""}},
           "yarn dev | Vite dev server | http://localhost:5173"},
          {"vite with bun", {{"package.json", R"({"dependencies": {"vite": "5"}})"}, {"bun.lock", ""}},
           "npm run dev | Vite dev server | http://localhost:5173"},
          {"vite before next", {{"package.json", R"({"dependencies": {"next": "14", "vite": "5"}})"}},
           "npm run dev | Vite dev server | http://localhost:5173"},
          {"next", {{"package.json", R"({"dependencies": {"next": "14"}})"}},
           "npm run dev | Next.js dev server | http://localhost:3000"},
          {"astro integration", {{"package.json", R"({"peerDependencies": {"@astrojs/react": "3"}})"}},
           "npm run dev | Astro dev server | http://localhost:4321"},
          {"plain astro is not enough", {{"package.json", R"({"dependencies": {"astro": "4"}})"}}, "absent"},
          {"create react app", {{"package.json", R"({"dependencies": {"react-scripts": "5"}, "scripts": {"dev": "x"}})"}},
           "npm start | Create React App dev server | http://localhost:3000"},
          {"dev script", {{"package.json", R"({"scripts": {"dev": "node server.js"}})"}},
           "npm run dev | Node dev server | http://localhost:3000"},
          {"broken package.json, static page", {{"package.json", "{"}, {"index.html", "<html>"}},
           "python3 -m http.server 8000 --bind 127.0.0.1 | Static file server | http://localhost:8000"},
          {"public/index.html", {{"public/index.html", "<html>"}},
           "python3 -m http.server 8000 --bind 127.0.0.1 | Static file server | http://localhost:8000"},
          {"index.html as a directory", {{"index.html/", ""}}, "absent"},
      },
      false);
}

TEST(AdoptDevServer, FrontendDirectoryOfTheProject) {
  const std::string vite = R"({"devDependencies": {"vite": "5"}})";
  const std::string next = R"({"dependencies": {"next": "14"}})";
  const std::string dev = R"({"scripts": {"dev": "node src/backend/server.mjs"}})";
  run_cases(
      {
          {"root server, web dir without combined layout", {{"package.json", vite}, {"web/", ""}},
           "npm run dev | Vite dev server | http://localhost:5173"},
          {"root server, no frontend dir", {{"package.json", dev}, {"src/backend/server.mjs", ""}},
           "npm run dev | Node dev server | http://localhost:3000"},
          {"combined layout goes to the frontend dir",
           {{"package.json", dev}, {"src/backend/server.mjs", ""}, {"frontend/package.json", vite},
            {"frontend/yarn.lock", ""}},
           "cd frontend && yarn dev | Vite dev server | http://localhost:5173"},
          {"static frontend beside a frontend dir",
           {{"index.html", ""}, {"src/frontend/index.html", ""}, {"ui/package.json", next}},
           "cd ui && npm run dev | Next.js dev server | http://localhost:3000"},
          {"combined layout whose candidates have no server",
           {{"package.json", dev}, {"src/backend/server.mjs", ""}, {"frontend/package.json", "{}"}},
           "npm run dev | Node dev server | http://localhost:3000"},
          {"no root server, app dir", {{"app/package.json", next}},
           "cd app && npm run dev | Next.js dev server | http://localhost:3000"},
          {"no root server, frontend dir without package.json", {{"frontend/index.html", ""}}, "absent"},
          {"frontend wins over web", {{"web/package.json", next}, {"frontend/package.json", vite}},
           "cd frontend && npm run dev | Vite dev server | http://localhost:5173"},
          {"nested template path", {{"jeecg-boot/jeecgboot-vue3/package.json", vite}},
           "cd jeecg-boot/jeecgboot-vue3 && npm run dev | Vite dev server | http://localhost:5173"},
          {"template dir without its package.json is skipped",
           {{"jeecg-boot/README.md", ""}, {"ui/package.json", next}},
           "cd ui && npm run dev | Next.js dev server | http://localhost:3000"},
      },
      true);
}

}  // namespace
}  // namespace tolvar::agent::adopt
