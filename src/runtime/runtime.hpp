#pragma once

// `Runtime`: the seam between the pipeline and whatever produces text. A call
// blocks the calling thread until the reply is complete; the stop token ends
// it early (the producer's child process is killed). Failures are thrown as
// `RuntimeError`. A runtime is shared between threads: its operations only
// read it.

#include <functional>
#include <memory>
#include <stop_token>

#include "runtime/errors.hpp"
#include "runtime/types.hpp"

namespace tolvar::runtime {

// Receives the events of a streaming run, synchronously and in order, on the
// thread that called `complete_streaming`.
using StreamSink = std::function<void(StreamEvent)>;

class Runtime {
 public:
  virtual ~Runtime() = default;

  // A producer-specific flag (true for the Codex and OpenCode drivers).
  virtual bool runtime_flag() const = 0;
  virtual BrainCapabilities capabilities() const { return {}; }
  // True when no base produces the replies.
  virtual bool is_offline() const { return false; }
  // A fresh runtime for a side request (never joining the caller's base
  // conversation); none when the runtime cannot be cloned.
  virtual std::unique_ptr<Runtime> boxed_clone() const { return nullptr; }

  virtual CompletionResponse complete(CompletionRequest request, std::stop_token stop = {}) const = 0;
  // Default: `complete`, then one Text event with the whole reply when it is
  // not empty. A failure sends nothing.
  virtual CompletionResponse complete_streaming(CompletionRequest request, const StreamSink& sink,
                                                std::stop_token stop = {}) const;
};

}  // namespace tolvar::runtime
