#include "governance/audit_log_seal.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/atomic_write.hpp"
#include "core/env.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "platform/fd.hpp"
#include "platform/sha256.hpp"

namespace tolvar::governance {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kMacHex = 32;  // 128 bits of the HMAC
constexpr std::string_view kSealMember = ",\"seal\":\"";
constexpr std::string_view kNoPrevious = "0";
constexpr std::string_view kMacDomain = "tolvar-audit-seal 1\n";
constexpr unsigned kRotatedGenerations = 3;
// How long a writer waits for another writer's turn at the head before it
// writes its row unsealed (a writer holds it for one append).
constexpr auto kHeadWait = std::chrono::seconds(2);

// A file of ours, not a link planted in its place, read up to `limit` bytes.
std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Refuse, limit);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

std::string read_whole(const fs::path& path) {
  return read_small_file(path, std::size_t{1} << 31).value_or(std::string());
}

// HMAC-SHA256 (RFC 2104) over the digest the stack already loads.
platform::Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  constexpr std::size_t kBlock = 64;
  std::array<char, kBlock> padded{};
  if (key.size() > kBlock) {
    const platform::Sha256Digest hashed = platform::sha256(key);
    std::copy(hashed.begin(), hashed.end(), padded.begin());
  } else {
    std::copy(key.begin(), key.end(), padded.begin());
  }
  std::string inner(kBlock, '\0');
  std::string outer(kBlock, '\0');
  for (std::size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(padded[i] ^ 0x36);
    outer[i] = static_cast<char>(padded[i] ^ 0x5c);
  }
  platform::Sha256 first;
  first.update(inner).update(message);
  const platform::Sha256Digest inner_digest = first.finish();
  platform::Sha256 second;
  second.update(outer).update(
      std::string_view(reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size()));
  return second.finish();
}

struct Seal {
  std::uint64_t seq = 0;
  std::string previous;  // the seal's mac of the row before, or "0"
  std::string mac;
};

bool is_mac(std::string_view text) {
  return text.size() == kMacHex &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<Seal> parse_seal(std::string_view text) {
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Seal seal;
  const std::string_view seq = text.substr(0, first);
  if (seq.empty() || seq.size() > 19 || seq.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  seal.seq = std::stoull(std::string(seq));
  seal.previous = std::string(text.substr(first + 1, second - first - 1));
  seal.mac = std::string(text.substr(second + 1));
  if (seal.seq == 0 || !is_mac(seal.mac) || (seal.previous != kNoPrevious && !is_mac(seal.previous)))
    return std::nullopt;
  return seal;
}

// A row's body (the row without its seal) and its seal; nothing for an
// unsealed row. A seal that cannot be read leaves the body empty.
struct SealedRow {
  std::string body;
  std::optional<Seal> seal;
};
std::optional<SealedRow> split_sealed(std::string_view row) {
  const std::size_t at = row.rfind(kSealMember);
  if (at == std::string_view::npos || !row.ends_with("\"}")) return std::nullopt;
  SealedRow out;
  out.body = std::string(row.substr(0, at)) + "}";
  const std::size_t from = at + kSealMember.size();
  if (from + 2 > row.size()) return out;
  out.seal = parse_seal(row.substr(from, row.size() - 2 - from));
  return out;
}

std::string mac_of(std::string_view key, std::string_view log_name, std::uint64_t seq, std::string_view previous,
                   std::string_view body) {
  std::string message(kMacDomain);
  message.append(log_name).push_back('\n');
  message.append(std::to_string(seq)).push_back('.');
  message.append(previous).push_back('\n');
  message.append(body);
  return platform::to_hex(hmac_sha256(key, message)).substr(0, kMacHex);
}

std::optional<std::string> read_key(const fs::path& folder) {
  std::optional<std::string> key = read_small_file(folder / "key", kKeyBytes + 1);
  if (!key || key->size() != kKeyBytes) return std::nullopt;
  return key;
}

fs::path canonical_log(const fs::path& file) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(file, ec);
  return ec ? fs::absolute(file, ec).lexically_normal() : resolved;
}

// The heads: "<n> <mac> <log path>" a line, the chain's last seal of each
// log, kept for the logs that still exist; and "E <log path>" for a log
// whose chain began before it held any row, where every row must be sealed.
struct Heads {
  std::map<std::string, std::pair<std::uint64_t, std::string>> last;
  std::set<std::string> began_empty;
};

Heads parse_heads(std::string_view text) {
  Heads heads;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with("E ") && line.size() > 2) {
      heads.began_empty.insert(std::string(line.substr(2)));
      continue;
    }
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view seq = line.substr(0, a);
    const std::string_view mac = line.substr(a + 1, b - a - 1);
    if (seq.empty() || seq.size() > 19 || seq.find_first_not_of("0123456789") != std::string_view::npos ||
        !is_mac(mac))
      continue;
    heads.last[std::string(line.substr(b + 1))] = {std::stoull(std::string(seq)), std::string(mac)};
  }
  return heads;
}

// A log's place still stands: its project's .tolvar folder exists.
bool log_place_exists(const fs::path& log) {
  std::error_code ec;
  return fs::exists(log, ec) || fs::is_directory(log.parent_path().parent_path(), ec);
}

std::string render_heads(const Heads& heads) {
  std::string out;
  for (const auto& [path, head] : heads.last)
    if (log_place_exists(path)) out += std::to_string(head.first) + " " + head.second + " " + path + "\n";
  for (const std::string& path : heads.began_empty)
    if (log_place_exists(path)) out += "E " + path + "\n";
  return out;
}

fs::path generation_of(const fs::path& live, unsigned generation) {
  return generation == 0 ? live : rotated_path(live, generation);
}

// The last sealed row's seal in the log, newest generation first: where a
// log has no head (a project moved, a new home), the chain goes on from it.
std::optional<Seal> last_seal_in(const fs::path& live) {
  for (unsigned g = 0; g <= kRotatedGenerations; ++g) {
    const std::string text = read_whole(generation_of(live, g));
    std::optional<Seal> last;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = std::min(text.find('\n', pos), text.size());
      if (auto row = split_sealed(text::trim(std::string_view(text).substr(pos, end - pos))); row && row->seal)
        last = row->seal;
      pos = end + 1;
    }
    if (last) return last;
  }
  return std::nullopt;
}

// The heads locked, given up after a short wait: for one writer, or shared
// by the checks, which then never see a row whose head has not moved yet.
// The lock is a file of its own: the heads file is replaced whole at each
// move, and a lock on the file replaced would hold nobody back.
class HeadsLock {
 public:
  enum class Kind : std::uint8_t { Writer, Reader };
  explicit HeadsLock(const fs::path& folder, Kind kind = Kind::Writer)
      : fd_(::open((folder / "heads.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd_) return;
    const int mode = kind == Kind::Writer ? LOCK_EX : LOCK_SH;
    const auto give_up = std::chrono::steady_clock::now() + kHeadWait;
    while (::flock(fd_.get(), mode | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= give_up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held_ = true;
  }
  ~HeadsLock() {
    if (held_) ::flock(fd_.get(), LOCK_UN);
  }
  HeadsLock(const HeadsLock&) = delete;
  HeadsLock& operator=(const HeadsLock&) = delete;
  bool held() const { return held_; }

 private:
  platform::UniqueFd fd_;
  bool held_ = false;
};

}  // namespace

std::optional<fs::path> audit_seal_folder() {
  const std::optional<std::string> home = env::get("HOME");
  if (!home || home->empty() || !fs::path(*home).is_absolute()) return std::nullopt;
  return fs::path(*home) / ".tolvar" / "audit-seal";
}

bool ensure_audit_seal_key() {
  const std::optional<fs::path> folder = audit_seal_folder();
  if (!folder) return false;
  if (read_key(*folder)) return true;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return false;
  fs::permissions(*folder, fs::perms::owner_all, ec);
  std::array<char, kKeyBytes> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  const fs::path key = *folder / "key";
  {
    const platform::UniqueFd fd(::open(key.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd) {
      if (::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::unlink(key.c_str());
        return false;
      }
    }
  }
  // Made here or by another process meanwhile: either way the one on disk.
  return read_key(*folder).has_value();
}

std::error_code append_sealed_jsonl(const fs::path& file, std::string_view line) {
  const std::optional<fs::path> folder = audit_seal_folder();
  // Only a row with members ("{...}", never "{}") takes a seal member.
  if (!folder || !line.starts_with("{") || !line.ends_with("}") || line.size() < 3 || !ensure_audit_seal_key())
    return append_rotating_jsonl(file, line);
  const std::optional<std::string> key = read_key(*folder);
  const HeadsLock lock(*folder);
  // Without the key or the head's turn, the row goes in unsealed: it is
  // counted as not tolvar's, never lost.
  if (!key || !lock.held()) return append_rotating_jsonl(file, line);
  Heads heads = parse_heads(read_whole(*folder / "heads"));
  const std::string log = canonical_log(file).string();
  std::uint64_t seq = 1;
  std::string previous(kNoPrevious);
  if (const auto head = heads.last.find(log); head != heads.last.end()) {
    seq = head->second.first + 1;
    previous = head->second.second;
  } else if (const std::optional<Seal> last = heads.began_empty.contains(log) ? std::nullopt : last_seal_in(file)) {
    // No head, though the log has a chain (a project moved, a new home): it
    // goes on from the log's last seal. Not where the chain began on an
    // empty log: any seal there before tolvar's first is another's.
    seq = last->seq + 1;
    previous = last->mac;
  }
  const std::string mac = mac_of(*key, file.filename().string(), seq, previous, line);
  // The seal goes in as the row's last member.
  std::string sealed(line.substr(0, line.size() - 1));
  sealed += kSealMember;
  sealed += std::to_string(seq) + "." + previous + "." + mac + "\"}";
  if (std::error_code written = append_rotating_jsonl(file, sealed)) return written;
  heads.last[log] = {seq, mac};
  try {
    write_atomic(*folder / "heads", render_heads(heads));
  } catch (...) {
    // A head not moved leaves the row past it: counted as not tolvar's at
    // the next check, never lost.
  }
  return {};
}

void begin_audit_chain(const fs::path& project_root) {
  const std::optional<fs::path> folder = audit_seal_folder();
  if (!folder || !ensure_audit_seal_key()) return;
  const fs::path log = tool_call_log_path(project_root);
  const std::string name = canonical_log(log).string();
  {
    const HeadsLock lock(*folder);
    if (!lock.held()) return;
    Heads heads = parse_heads(read_whole(*folder / "heads"));
    if (heads.last.contains(name) || heads.began_empty.contains(name) || last_seal_in(log)) return;
    if (text::trim(read_whole(log)).empty()) {
      // Nothing written yet: from now on every row must be sealed.
      heads.began_empty.insert(name);
      try {
        write_atomic(*folder / "heads", render_heads(heads));
      } catch (...) {
        // Not begun: the rows before tolvar's first are then named as from before the chain.
      }
      return;
    }
  }
  // Rows from before the seals: the chain starts after them with a row of tolvar's.
  (void)append_tool_call_audit(project_root, "tolvar/audit", "", "audit", "", "the audit's chain of seals begins", "");
}

namespace {

// Whether an unsealed row is one tolvar's hook writes from inside a base's
// floor: a base tool's post-call record, warning or denial. tolvar's own
// actors ("tolvar/…") write outside any floor and always hold the key.
bool written_from_a_floor(std::string_view row) {
  const std::vector<ToolCallRecord> records = read_tool_call_records(std::string(row) + "\n");
  if (records.size() != 1) return false;
  const ToolCallRecord& record = records.front();
  if (record.tool.starts_with("tolvar/")) return false;
  return record.decision == "audit" || record.decision == "warn" || record.decision == "block";
}

}  // namespace

namespace {

// A sealed row of a log as read: its seal, whether its mac checks, and the
// generation it was found in.
struct ReadSeal {
  Seal seal;
  bool checks = false;
  unsigned generation = 0;
};

// The seals of tolvar's own chain, traced back from the head it keeps: each
// row names the seal of the row before it, so only the rows tolvar chained
// lie on the way back, however many others were sealed with the key (a
// program that could read the key but not move the head). Where a row of
// the way back is gone, the way goes on from the highest place below it
// (the gap itself counts as removed).
std::set<std::string> traced_from_head(const std::vector<ReadSeal>& seals, std::uint64_t head_seq,
                                       const std::string& head_mac) {
  std::map<std::string, const Seal*> by_mac;
  for (const ReadSeal& read : seals)
    if (read.checks) by_mac.emplace(read.seal.mac, &read.seal);
  std::set<std::string> traced;
  std::uint64_t wanted_seq = head_seq;
  std::string wanted_mac = head_mac;
  while (wanted_seq > 0) {
    const auto found = by_mac.find(wanted_mac);
    const Seal* at = found != by_mac.end() && found->second->seq == wanted_seq ? found->second : nullptr;
    if (at == nullptr) {
      for (const ReadSeal& read : seals)
        if (read.checks && read.seal.seq < wanted_seq && (at == nullptr || read.seal.seq >= at->seq)) at = &read.seal;
      if (at == nullptr) break;
    }
    traced.insert(at->mac);
    if (at->previous == kNoPrevious) break;
    wanted_seq = at->seq - 1;
    wanted_mac = at->previous;
  }
  return traced;
}

}  // namespace

AuditChainCheck check_audit_chain(const fs::path& file) {
  AuditChainCheck out;
  const std::optional<fs::path> folder = audit_seal_folder();
  const std::optional<std::string> key = folder ? read_key(*folder) : std::nullopt;
  if (!key) return out;
  out.checked = true;
  const std::string name = file.filename().string();
  // Read while no writer is between its row and its head.
  const HeadsLock lock(*folder, HeadsLock::Kind::Reader);
  const std::optional<std::string> heads_text = read_small_file(*folder / "heads", std::size_t{1} << 24);
  const Heads heads = parse_heads(heads_text.value_or(std::string()));
  bool chain_began = heads.began_empty.contains(canonical_log(file).string());
  // The rows oldest first: the unsealed ones are counted as they come, the
  // sealed ones kept for the walk along the chain.
  std::vector<ReadSeal> seals;
  for (unsigned g = kRotatedGenerations + 1; g-- > 0;) {
    const std::string text = read_whole(generation_of(file, g));
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = std::min(text.find('\n', pos), text.size());
      const std::string_view row = text::trim(std::string_view(text).substr(pos, end - pos));
      pos = end + 1;
      if (row.empty()) continue;
      const std::optional<SealedRow> sealed = split_sealed(row);
      if (!sealed) {
        if (!chain_began) ++out.before_chain;
        else if (written_from_a_floor(row)) ++out.from_floor;
        else ++out.unsealed;
        continue;
      }
      chain_began = true;
      if (!sealed->seal) {
        ++out.altered;
        continue;
      }
      const bool checks =
          mac_of(*key, name, sealed->seal->seq, sealed->seal->previous, sealed->body) == sealed->seal->mac;
      seals.push_back(ReadSeal{*sealed->seal, checks, g});
    }
  }
  const auto head = heads.last.find(canonical_log(file).string());
  std::optional<std::set<std::string>> tolvars;
  if (head != heads.last.end()) tolvars = traced_from_head(seals, head->second.first, head->second.second);
  std::optional<Seal> last;
  for (const ReadSeal& read : seals) {
    const Seal& seal = read.seal;
    if (!read.checks) {
      ++out.altered;
      // A row edited in its place still holds it: the row after it goes on from its seal.
      if (last ? seal.seq == last->seq + 1 : seal.seq == 1) last = seal;
      continue;
    }
    if (tolvars && !tolvars->contains(seal.mac)) {
      ++out.altered;  // sealed with the key, but not on tolvar's chain: forged
      continue;
    }
    if (!last) {
      // The first row of the chain, or the first one kept: rows before it
      // in the oldest generation may have been rotated out by the writers.
      const bool rotated_out = read.generation == kRotatedGenerations && seal.previous != kNoPrevious;
      if (!rotated_out) out.removed += seal.seq - 1;
      ++out.sealed;
      last = seal;
      continue;
    }
    if (seal.seq <= last->seq) {
      ++out.moved;
      continue;
    }
    if (seal.seq == last->seq + 1 && seal.previous == last->mac) {
      ++out.sealed;
    } else if (seal.seq == last->seq + 1) {
      ++out.moved;  // chained to another row than the one before it
    } else {
      out.removed += seal.seq - last->seq - 1;
      ++out.sealed;
    }
    last = seal;
  }
  if (head != heads.last.end()) {
    const std::uint64_t kept = last ? last->seq : 0;
    if (head->second.first > kept) out.removed += head->second.first - kept;
  }
  return out;
}

}  // namespace tolvar::governance
