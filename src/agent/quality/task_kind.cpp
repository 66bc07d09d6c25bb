/*
 * Looks for frontend and backend words in a text by plain substring search. The text must already
 * be lowercased, as "React" would not match "react". The two answers are independent: both or
 * neither may be true.
 */
#include "agent/quality/task_kind.hpp"

namespace tolvar::agent::quality {
namespace {

// A word also matches inside a longer one, so "reactive" counts as "react". The space in " ui"
// keeps "build" from counting.
constexpr std::array<std::string_view, 19> kFrontendSignals{
    "前端",     "界面",  "页面",  "单页",  "样式", "组件", "布局",        "静态页",      "落地页",      "frontend",
    "tailwind", "react", "vue",   "html",  "css",  " ui",  "single page", "static page", "landing page"};

constexpr std::array<std::string_view, 17> kBackendSignals{
    "后端",    "接口",    "数据库",  "服务端", "数据表", "鉴权", "脚本", "命令行", "backend",
    "graphql", "fastapi", "express", "微服务", "script", "cli",  "api",  "server"};

template <std::size_t N>
bool contains_signal_word(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

bool has_frontend_signal(std::string_view lowered) { return contains_signal_word(lowered, kFrontendSignals); }
bool has_backend_signal(std::string_view lowered) { return contains_signal_word(lowered, kBackendSignals); }

}  // namespace tolvar::agent::quality
