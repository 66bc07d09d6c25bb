#pragma once

// What the renderer keeps from one frame to the next so that unchanged work
// is not done again: the chat area's entry layouts and the rendered settled
// start of the reply being streamed. The loop owns one beside its terminal
// and hands it to every frame; the App holds none of it and only says, by
// `stream_generation`, when the streamed reply's settled lines went stale.

#include <cstdint>

#include "tui/render/layout_cache.hpp"
#include "tui/render/stream_render_cache.hpp"

namespace tolvar::tui::render {

struct ViewCache {
  LayoutCache layout_cache;
  StreamRenderCache stream_render_cache;
  std::uint64_t stream_generation = 0;  // the App's `stream_generation` the settled lines were rendered under
};

}  // namespace tolvar::tui::render
