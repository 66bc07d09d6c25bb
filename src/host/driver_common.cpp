#include "host/driver_common.hpp"

#include "core/env.hpp"
#include "core/text.hpp"
#include "host/child_run.hpp"
#include "platform/deadline.hpp"

namespace tolvar::host {

bool skip_permissions() {
  const auto value = env::get("TOLVAR_NO_SKIP_PERMS");
  return !(value && *value == "1");
}

std::filesystem::path run_directory(const DriverSettings& settings) {
  return settings.workspace ? *settings.workspace : default_workspace();
}

RunRequest base_request(const DriverSettings& settings, std::vector<std::string> args, std::string prompt,
                        std::stop_token stop) {
  RunRequest request;
  request.timeout = platform::saturating_wait(settings.timeout);
  request.program = settings.binary;
  request.args = std::move(args);
  request.prompt = std::move(prompt);
  request.cwd = run_directory(settings);
  request.governed_root = request.cwd;
  request.stop = std::move(stop);
  return request;
}

void BoundedText::append(std::string_view piece) {
  if (text_.size() >= cap_) return;
  if (text_.size() + piece.size() <= cap_) {
    text_ += piece;
    return;
  }
  text_ += text::truncate_bytes(piece, cap_ - text_.size());
}

}  // namespace tolvar::host
