#pragma once

// Drawing one frame of an App on a headless terminal and reading it back.

#include <memory>
#include <string>

#include "tui/app/app.hpp"
#include "tui/render/screen.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render::testing {

// An App in English past its first-run setup, so the chat screen shows.
inline App chat_app() {
  App app;
  app.lang = i18n::Lang::En;
  app.setup_done = true;
  return app;
}

// One frame, with what the frames before it on `view` kept.
inline std::unique_ptr<toolkit::HeadlessBackend> draw(App& app, ViewCache& view, toolkit::Size size) {
  auto backend = std::make_unique<toolkit::HeadlessBackend>(size);
  toolkit::Terminal terminal(*backend);
  terminal.draw([&](toolkit::Frame& frame) { draw_frame(frame, app, view); });
  return backend;
}

// One frame drawn from nothing kept.
inline std::unique_ptr<toolkit::HeadlessBackend> draw(App& app, toolkit::Size size) {
  ViewCache view;
  return draw(app, view, size);
}

// Row `y` of the screen without its trailing blanks.
inline std::string row(const toolkit::HeadlessBackend& backend, std::uint16_t y) {
  std::string text = backend.screen().row_text(y);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline const toolkit::Cell& cell(const toolkit::HeadlessBackend& backend, std::uint16_t x, std::uint16_t y) {
  return *backend.screen().cell({x, y});
}

// The first row holding `needle`, or -1.
inline int find_row(const toolkit::HeadlessBackend& backend, const std::string& needle) {
  for (std::uint16_t y = 0; y < backend.screen().area().height; ++y) {
    if (backend.screen().row_text(y).find(needle) != std::string::npos) return y;
  }
  return -1;
}

}  // namespace tolvar::tui::render::testing
