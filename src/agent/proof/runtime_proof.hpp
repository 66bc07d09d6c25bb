#pragma once

// Does the built app boot and answer? The runtime proof finds the project's
// dev server, reuses one already answering at its address only when that
// server is the project's own (its process was started from the project's
// folder, or, when its owner cannot be seen, it serves a route the project
// declares), and otherwise starts the project's server, on a free port when
// a stranger holds the usual one. The project's own server entry (see
// proof_server.hpp) is always started afresh on a free port, told by PORT;
// a static file server is never taken as proof of an API. It waits until the address answers an
// HTTP probe, probes the contract's routes with their methods and runs the
// end-to-end tests, and always ends what it started. It never fails and
// never waits without bound: every way it can go wrong is a proof that is
// not verified, with a reason. It writes no proof file; only the preview
// record lives on disk while the server runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/adopt/dev_server.hpp"
#include "agent/proof/port_owner.hpp"
#include "agent/proof/proof_server.hpp"
#include "agent/proof/route_probe.hpp"
#include "agent/proof/runtime_proof_record.hpp"
#include "platform/channel.hpp"

namespace tolvar::agent::proof {

inline constexpr std::uint64_t kReadyTimeoutSecs = 60;

// The first wait between two looks at a silent server; each next one is
// twice as long, up to the tick.
inline constexpr std::chrono::milliseconds kFirstBootLook{20};

// How often, between two looks, the kernel's table of listening sockets is
// read for the address's port: a server that starts to listen is looked at
// then rather than at the next look.
inline constexpr std::chrono::milliseconds kListenLook{10};
// For so long after the start only: a server still silent by then is slow,
// and the ticks alone look at it, as they always have.
inline constexpr std::chrono::seconds kListenWatch{15};

struct BootLimits {
  std::chrono::milliseconds ready_timeout{kReadyTimeoutSecs * 1000};
  std::chrono::milliseconds tick{500};  // the longest wait between two looks
  std::chrono::milliseconds first_look{kFirstBootLook};  // the first wait between two looks
  std::uint64_t probe_secs = 3;  // every readiness probe, and the first look
  // The server was told its port: only that port is probed, or another its
  // output names when the started server itself holds it (another port may
  // be anybody's).
  bool told_port = false;
};

struct RuntimeProofOptions {
  BootLimits boot;
  ProbeLimits probes;
  // Start the dev server afresh on a free port, never at its usual address
  // nor reusing one already there: for a proof nobody watches, which must
  // neither meet another run's server nor take a port someone expects.
  bool fresh_port = false;
  // How long the clean-up waits for the ended dev server to be gone.
  std::chrono::milliseconds child_exit_wait{5000};
  // Finds the dev server; the project's own detection unless a caller
  // (a test) names another.
  std::function<std::optional<adopt::DevServer>(const std::filesystem::path&)> detect = detect_proof_server;
  // Whose server answers at a port; the /proc lookup unless a caller (a
  // test) names another.
  std::function<ServerOwner(std::uint16_t port, const std::filesystem::path& root)> owner = port_owner;
};

// How the readiness wait ended.
struct Booted {
  std::string url;
  std::uint64_t ms = 0;  // from the start of the wait to the answered probe
};
struct Reused {
  std::string url;  // another server of the project answered after the dev server reported a conflict
};
struct NotBound {
  // The address a conflict pointed at, when the server there was not one
  // that may be reused.
  std::optional<std::string> refused;
  // The last lines the server printed, and whether its output had closed
  // (it had ended) when the wait gave up.
  std::vector<std::string> output;
  bool ended = false;
};
using BootOutcome = std::variant<Booted, Reused, NotBound>;

// Whether `url` answers an HTTP probe within `max_secs` seconds.
using UrlProbe = std::function<bool(const std::string& url, std::uint64_t max_secs)>;
// Whether the server answering at `url` may stand in for the one started.
using ReusePolicy = std::function<bool(const std::string& url)>;
// Whether something listens at `url`'s port.
using ListenCheck = std::function<bool(const std::string& url)>;

// Whether a socket listens on the port of `url`, a loopback address
// (localhost, 127.0.0.1, [::1]); false for any other host.
bool loopback_url_listens(const std::string& url);

// The readiness wait: probes the current address on every tick (the first
// ones sooner, from `first_look`; missed ticks skipped), once as soon as
// `listens` first sees its port listen (read every `kListenLook`; no
// answer then leaves the rest to the ticks), and whenever a line says the
// server is ready; lines naming another
// port move the address (always from `base_url`). A printed line alone never
// counts as readiness. A conflict line naming an answering address ends the
// wait `Reused` only when `may_reuse` (none: any) accepts that server.
// With a told port, a line naming another port moves the address only when
// `bound_by_server` says the started server holds it.
// Ends `NotBound` at the deadline, or at once when the output has closed and
// the address does not answer.
BootOutcome wait_for_boot(const std::string& base_url, platform::Channel<std::string>& lines,
                          const BootLimits& limits, const UrlProbe& probe, const ReusePolicy& may_reuse = {},
                          const ReusePolicy& bound_by_server = {}, const ListenCheck& listens = loopback_url_listens);

// How the project's dev server is started on `port` instead of its usual
// one: `PORT` set (the common servers read it) and, for the servers that take
// the port as an argument, the command changed to name it.
struct RelocatedDevServer {
  adopt::DevServer server;  // its URL on the new port
  std::vector<std::pair<std::string, std::string>> env;
};
RelocatedDevServer relocate_dev_server(const adopt::DevServer& server, std::uint16_t port);

// A proof that is not verified, stamped now, with nothing else set.
RuntimeProof not_verified_proof(std::string reason);

// A stored reason (English, as the record keeps it) in the interface
// language; a reason it does not know, as it was written.
std::string shown_runtime_reason(std::string_view stored);

RuntimeProof run_runtime_proof(const std::filesystem::path& root, const RuntimeProofOptions& options = {});

}  // namespace tolvar::agent::proof
