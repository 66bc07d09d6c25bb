#pragma once

// An in-process worker runtime for pipeline tests: replies are chosen by the
// first rule whose needle occurs in the request's system or user text. Rules
// can fail (transient or not), time out, wait (cancellable through the stop
// token), run a side effect (write files) and report usage. Clones share the
// rules and the request log, so parallel calls on clones are observable
// (`max_in_flight`).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::testing {

class ScriptedRuntime final : public runtime::Runtime {
 public:
  struct Rule {
    std::string needle;  // empty matches every request
    std::string reply;
    std::optional<std::string> error;  // thrown as a host-process error with this text
    bool timeout = false;              // thrown as a time-out error
    std::chrono::milliseconds delay{0};
    std::function<void(const runtime::CompletionRequest&)> effect;
    runtime::TokenUsage usage{};
    int times = -1;  // how often the rule may still match; -1 = always
  };

  struct Options {
    bool offline = false;
    bool cloneable = false;
    bool runtime_flag = false;
    runtime::BrainCapabilities capabilities{};
    std::string provider = "scripted";
  };

  explicit ScriptedRuntime(std::vector<Rule> rules) : ScriptedRuntime(std::move(rules), Options()) {}
  ScriptedRuntime(std::vector<Rule> rules, Options options)
      : shared_(std::make_shared<Shared>()), options_(options) {
    shared_->rules = std::move(rules);
  }

  bool runtime_flag() const override { return options_.runtime_flag; }
  runtime::BrainCapabilities capabilities() const override { return options_.capabilities; }
  bool is_offline() const override { return options_.offline; }
  std::unique_ptr<runtime::Runtime> boxed_clone() const override {
    if (!options_.cloneable) return nullptr;
    shared_->clones.fetch_add(1);
    return std::unique_ptr<runtime::Runtime>(new ScriptedRuntime(shared_, options_));
  }

  runtime::CompletionResponse complete(runtime::CompletionRequest request, std::stop_token stop = {}) const override {
    Rule rule;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->requests.push_back(request);
      const std::string haystack = request.system.value_or("") + "\n" +
                                   (request.messages.empty() ? std::string() : request.messages.back().content);
      bool found = false;
      for (auto& candidate : shared_->rules) {
        if (candidate.times == 0) continue;
        if (!candidate.needle.empty() && haystack.find(candidate.needle) == std::string::npos) continue;
        if (candidate.times > 0) --candidate.times;
        rule = candidate;
        found = true;
        break;
      }
      if (!found) rule = Rule{};
      ++shared_->in_flight;
      shared_->max_in_flight = std::max(shared_->max_in_flight, shared_->in_flight);
    }
    struct Leave {
      Shared& shared;
      ~Leave() {
        std::lock_guard lock(shared.mutex);
        --shared.in_flight;
      }
    } leave{*shared_};
    if (rule.delay.count() > 0) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait_for(lock, stop, rule.delay, [] { return false; });
      if (stop.stop_requested()) throw runtime::RuntimeError::cancelled("stopped");
    }
    if (stop.stop_requested()) throw runtime::RuntimeError::cancelled("stopped");
    if (rule.effect) rule.effect(request);
    if (rule.timeout) throw runtime::RuntimeError::timeout("no reply", 1);
    if (rule.error) throw runtime::RuntimeError::host_process(*rule.error);
    return runtime::CompletionResponse{rule.reply, options_.provider, request.model, rule.usage};
  }

  std::vector<runtime::CompletionRequest> requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests;
  }
  int max_in_flight() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->max_in_flight;
  }
  int clones() const { return shared_->clones.load(); }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<Rule> rules;
    std::vector<runtime::CompletionRequest> requests;
    int in_flight = 0;
    int max_in_flight = 0;
    std::atomic<int> clones{0};
  };
  ScriptedRuntime(std::shared_ptr<Shared> shared, Options options) : shared_(std::move(shared)), options_(options) {}

  std::shared_ptr<Shared> shared_;
  Options options_;
};

}  // namespace tolvar::testing
