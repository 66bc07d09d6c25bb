#include "agent/session/zero_source.hpp"

#include "agent/events/engine_event.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/gates.hpp"

namespace tolvar::agent::session {

std::optional<std::string> zero_source_claim_warning(const std::filesystem::path& root, std::string_view reply) {
  if (!state::claims_change(reply)) return std::nullopt;
  if (!quality::real_source_files(root).empty()) return std::nullopt;
  return std::string(events::kBlockAbortedMarker) +
         "[warn] 总监声称完成了构建,但工作区没有任何真实源码文件 —— 按客观核对这一轮判为未完成,请核对 / the "
         "director reported a build but the workspace has ZERO real source files — objectively this run did not "
         "produce code; treated as not done";
}

}  // namespace tolvar::agent::session
