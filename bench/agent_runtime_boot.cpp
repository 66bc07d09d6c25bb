// Two costs of the runtime proof.
// 1. How soon the readiness wait notices a silent server: a loopback listener
//    starts answering at a random moment while the wait ticks; the time from
//    its first answer to `Booted` should stay within one tick plus one probe.
// 2. Reading a child's output while keeping only its last 256 KiB: 100 MB
//    through the tail reader against `cat` copying the same stream to
//    /dev/null; the reader should run at least half as fast, and keep no more
//    than two tails and a read buffer.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "agent/proof/route_probe.hpp"
#include "agent/proof/runtime_proof.hpp"
#include "platform/collected_run.hpp"
#include "platform/fd.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts listening on `port` after `delay` and answers every request with
// 200 until stopped.
class LateServer {
 public:
  LateServer(std::uint16_t port, std::chrono::milliseconds delay)
      : thread_([this, port, delay](std::stop_token stop) { serve(port, delay, stop); }) {}
  // Gives the clock's epoch until the socket listens, so the value means something only once the
  // server has been reached.
  Clock::time_point listening_since() const { return Clock::time_point(Clock::duration(since_.load())); }

 private:
  void serve(std::uint16_t port, std::chrono::milliseconds delay, std::stop_token stop) {
    // A stop request does not cut this sleep short, so destroying the server early can take up to
    // the full delay.
    std::this_thread::sleep_for(delay);
    tolvar::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Lets bind succeed although old connections on the port may still be in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // On failure the thread ends with since_ still 0, and nothing answers on the port.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0) return;
    // Stamped right after listen, because from then on the kernel queues connections, even before
    // the first accept.
    since_.store(Clock::now().time_since_epoch().count());
    // The timeout also applies to accept: after 50 ms without a client it fails, client is empty
    // and the loop looks at the stop token again. Without it the thread could block in accept and
    // the join would hang.
    timeval poll_every{0, 50000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &poll_every, sizeof poll_every);
    while (!stop.stop_requested()) {
      tolvar::platform::UniqueFd client(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      // The request is read but not looked at; every client gets the same answer, whose
      // Content-Length of 2 is the length of "ok". The connection closes when client leaves scope.
      char request[2048];
      (void)::read(client.get(), request, sizeof request);
      constexpr std::string_view kAnswer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
      (void)::write(client.get(), kAnswer.data(), kAnswer.size());
    }
  }

  // Declared before thread_, so it is ready when the thread starts and outlives it: members are
  // destroyed in reverse, and the jthread first requests a stop and joins.
  std::atomic<Clock::rep> since_{0};
  std::jthread thread_;
};

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The socket
// closes on return, which frees the port for LateServer to bind.
std::uint16_t free_port() {
  tolvar::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size);
  return ntohs(addr.sin_port);
}

void BM_BootNoticedAfterFirstAnswer(benchmark::State& state) {
  // The fixed seed repeats the same delays in every run, so results can be compared.
  std::mt19937 random(7);
  // The spread covers two 500 ms ticks, so the first answer falls at different points between
  // probes. With probes at 500 and 1000 ms, a server that listens at 700 ms is noticed about 300
  // ms later.
  std::uniform_int_distribution<int> delay_ms(200, 1200);
  double worst_ms = 0;
  double total_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const std::uint16_t port = free_port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    // Nothing is ever sent on this channel, so the wait has no output to go by and must find the
    // server by probing the URL.
    tolvar::platform::Channel<std::string> silent;
    // Lives for one iteration; its destructor joins the thread before the next port is chosen.
    LateServer server(port, std::chrono::milliseconds(delay_ms(random)));
    const auto outcome = tolvar::agent::proof::wait_for_boot(
        url, silent, tolvar::agent::proof::BootLimits{},
        [](const std::string& u, std::uint64_t secs) { return tolvar::agent::proof::curl_status(u, secs).has_value(); });
    // Taken before the outcome is examined, so only the wait itself is measured.
    const auto booted_at = Clock::now();
    if (!std::holds_alternative<tolvar::agent::proof::Booted>(outcome)) {
      state.SkipWithError("the server was never noticed");
      return;
    }
    const double after_ms =
        std::chrono::duration<double, std::milli>(booted_at - server.listening_since()).count();
    worst_ms = std::max(worst_ms, after_ms);
    total_ms += after_ms;
    ++runs;
  }
  // runs cannot be 0 here: the iteration count is fixed at 6 and a failed one returns early.
  state.counters["mean_ms_after_answer"] = total_ms / runs;
  state.counters["worst_ms_after_answer"] = worst_ms;
  std::printf("readiness noticed %.0f ms (worst %.0f ms) after the first answer; bound: one 500 ms tick + one probe\n",
              total_ms / runs, worst_ms);
}
BENCHMARK(BM_BootNoticedAfterFirstAnswer)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Text, because it goes into command lines; it must stay equal to the 104857600 passed to
// SetBytesProcessed in both benchmarks.
constexpr const char* kHundredMegabytes = "104857600";
// Set by BM_CatToDevNull and read by BM_PipeTailReader, so the cat benchmark must be registered
// first. If it is filtered out this stays 0 and no comparison is printed.
double g_cat_seconds = 0;

void BM_CatToDevNull(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    tolvar::platform::SpawnOptions options;
    options.program = "sh";
    options.args = {"-c", std::string("head -c ") + kHundredMegabytes + " /dev/zero | cat > /dev/null"};
    const auto run = tolvar::platform::run_collected(options, tolvar::platform::Deadline::after(120s));
    benchmark::DoNotOptimize(run.exit_code);
    g_cat_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * 104857600LL);
}
BENCHMARK(BM_CatToDevNull)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipeTailReader(benchmark::State& state) {
  double seconds = 0;
  std::size_t kept = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    tolvar::platform::SpawnOptions options;
    options.program = "head";
    options.args = {"-c", kHundredMegabytes, "/dev/zero"};
    tolvar::platform::CollectLimits limits;
    // 256 KiB; with keep_tail set, the last bytes of the stream are kept rather than the first.
    limits.keep_bytes = 262144;
    limits.keep_tail = true;
    const auto run = tolvar::platform::run_collected(options, tolvar::platform::Deadline::after(120s), limits);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Capacity rather than size, since the bound is about memory held, including what the buffers
    // reserve beyond their contents.
    kept = run.out.capacity() + run.err.capacity();
    // The stream is far longer than the limit, so a shorter tail means that bytes were lost or the
    // child failed.
    if (run.out.size() != 262144) state.SkipWithError("the tail was not kept whole");
  }
  state.SetBytesProcessed(state.iterations() * 104857600LL);
  state.counters["kept_bytes"] = static_cast<double>(kept);
  if (g_cat_seconds > 0) {
    // Both times come from the last iteration of their benchmark. If cat took 0.10 s and the
    // reader 0.125 s, the result is 0.80, above the 0.5 target.
    state.counters["speed_vs_cat"] = g_cat_seconds / seconds;
    std::printf("tail reader speed: %.2fx cat to /dev/null (target >= 0.5); kept %zu bytes (bound %d)\n",
                g_cat_seconds / seconds, kept, 2 * 262144 + 8192);
  }
}
// Real time, because much of the work is done in a child process, which this thread's CPU time
// would not show.
BENCHMARK(BM_PipeTailReader)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
