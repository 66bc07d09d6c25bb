#pragma once

// The runtime used when no base is chosen: it starts nothing and produces no
// text, and says so through `is_offline`, so callers take their offline paths.

#include <string>
#include <vector>

#include "runtime/runtime.hpp"

namespace tolvar::runtime {

class OfflineRuntime final : public Runtime {
 public:
  explicit OfflineRuntime(bool flag = false) : flag_(flag) {}

  bool runtime_flag() const override { return flag_; }
  bool is_offline() const override { return true; }
  // Empty text from provider "offline" with model "offline"; never fails.
  CompletionResponse complete(CompletionRequest request, std::stop_token stop = {}) const override;

 private:
  bool flag_;
};

// The chat reply shown when the runtime is offline: quotes (up to 120
// characters of) the last user message, or says that nothing is connected.
std::string offline_chat_reply(const std::vector<Message>& conversation);

}  // namespace tolvar::runtime
