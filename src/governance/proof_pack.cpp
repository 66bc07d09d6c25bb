/*
 * Builds a zip of a project's evidence files. build_proof_pack opens the archive, lists the
 * candidate files, then adds a generated index, the files with fixed names and the files found by
 * walking the pack directories, in that order. Listing and packing are separate passes, so a path
 * is checked against the project root when listed and its file type is tested again when it is
 * read. Archive gathers the entries in memory and the zip is written in finish, which has to be
 * the last call; leaving early discards everything added.
 */
#include "governance/proof_pack.hpp"

#include "core/slug.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "governance/zip_library.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "governance/compliance_map.hpp"

namespace tolvar::governance {
namespace fs = std::filesystem;

namespace {

// The starting directory has depth 0 and a directory at depth 7 is not opened, so files under
// a/b/c/d/e/f are still collected and those in a further subdirectory g are not.
constexpr unsigned kMaxDepth = 7;
constexpr zip_uint32_t kDeflateLevel = 6;

// Walked in this order, which is also the order of their entries in the archive. None of the fixed
// files lies under one of these directories, so a file is not packed twice.
constexpr std::array<std::string_view, 4> kPackDirectories = {"knowledge/design-systems", "knowledge/seed-templates",
                                                              ".tolvar/changes", ".tolvar/decisions"};

// Gives paths relative to the project root, whether or not the files exist; fixed_files_present
// does the filtering. The slug goes into the names as given, except for the review report, whose
// name takes the sanitized form.
std::vector<std::string> fixed_files(std::string_view slug) {
  const std::string s(slug);
  const std::string safe = sanitize_slug(slug);
  return {
      "output/" + s + "-research.md",
      "output/" + s + "-prd.md",
      "output/" + s + "-architecture.md",
      "output/" + s + "-uiux.md",
      "output/" + s + "-execution-plan.md",
      "output/" + s + "-frontend-notes.md",
      "output/" + s + "-backend-notes.md",
      "output/" + s + "-quality-gate.json",
      "output/" + s + "-quality-gate.md",
      "output/" + safe + "-review-report.md",
      "output/" + s + "-compliance-mapping.json",
      "output/knowledge-cache/" + s + "-knowledge-bundle.json",
      ".tolvar/audit/frontend-api-calls.jsonl",
      ".tolvar/audit/tool-calls.jsonl",
      ".tolvar/audit/security-scan.json",
      ".tolvar/audit/sast-findings.json",
      ".tolvar/audit/runtime-proof.json",
      ".tolvar/audit/verify.jsonl",
      ".tolvar/contracts/openapi.json",
      ".tolvar/contracts/openapi.yaml",
      ".tolvar/audit/deploy-proof.json",
      ".tolvar/workflow-state.json",
  };
}

std::string utc_minutes_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // The reentrant form fills the caller's own struct, so concurrent calls do not share a static
  // buffer.
  gmtime_r(&now, &tm);
  std::array<char, 32> buf{};
  const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%d %H:%M UTC", &tm);
  // strftime returns the length without the terminator. A four-digit year gives 20 characters,
  // well within the 32 of the buffer.
  return std::string(buf.data(), n);
}

// True when `path` (links followed) lies inside the canonical root. A path
// that cannot be resolved counts as outside.
bool resolves_inside(const fs::path& path, const fs::path& canonical_root) {
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return false;
  // Compares whole path components rather than characters: with the root /w/app, the target
  // /w/app/x passes, while /w/app2/x fails at "app2". A target that ends before the root does,
  // such as /w, fails too.
  auto r = canonical_root.begin();
  auto t = target.begin();
  for (; r != canonical_root.end(); ++r, ++t) {
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

// Strips the root and the slashes after it, so /w/app/output/a.md under /w/app becomes
// output/a.md. The path is taken as listed, so a linked file is named after the link and not after
// its target. A path that does not start with the root keeps its full text.
std::string entry_name(const fs::path& file, const fs::path& root) {
  const std::string full = file.generic_string();
  const std::string prefix = root.generic_string();
  std::string rel = full;
  if (full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0) {
    rel = full.substr(prefix.size());
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  }
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

// The files of the fixed list that exist as regular files (links followed)
// and resolve inside the project.
std::vector<fs::path> fixed_files_present(const fs::path& project_root, const fs::path& canonical_root,
                                          std::string_view slug) {
  std::vector<fs::path> out;
  // An empty root means that the project root could not be resolved. It has no components to
  // compare, so resolves_inside would accept every path that exists; returning here keeps that
  // from happening.
  if (canonical_root.empty()) return out;
  for (const std::string& rel : fixed_files(slug)) {
    const fs::path path = project_root / rel;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !resolves_inside(path, canonical_root)) continue;
    out.push_back(path);
  }
  return out;
}

// The regular files under the pack directories that resolve inside the project.
std::vector<fs::path> pack_directory_files(const fs::path& project_root, const fs::path& canonical_root) {
  std::vector<fs::path> out;
  if (canonical_root.empty()) return out;
  for (std::string_view rel : kPackDirectories) {
    const fs::path dir = project_root / fs::path(std::string(rel));
    std::error_code ec;
    // The directory itself may be a link, so it is resolved before the walk. Below it
    // collect_pack_files follows no links, which is why its results need no check of their own.
    if (!fs::is_directory(dir, ec) || !resolves_inside(dir, canonical_root)) continue;
    collect_pack_files(dir, out, 0);
  }
  return out;
}

// Owns the libzip handle from the constructor until finish succeeds. A non-null zip_ means the
// archive is still open, and the destructor then discards it without writing the pending entries.
// Copying is disabled because two owners would release the same handle.
class Archive {
 public:
  explicit Archive(const fs::path& path) {
    int error = 0;
    zip_ = lib_.open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip_ == nullptr) {
      zip_error_t ze;
      lib_.error_init_with_code(&ze, error);
      // Copied into a string first, because the message belongs to the error object that the next
      // call releases.
      const std::string why = lib_.error_strerror(&ze);
      lib_.error_fini(&ze);
      throw Error(fmt::format("could not create the proof pack {}", path.string()), {why});
    }
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() {
    if (zip_ != nullptr) lib_.discard(zip_);
  }

  // Adds one deflated entry holding `content`; false when it cannot be started.
  bool add(const std::string& name, std::string_view content) {
    // libzip reads sources when the archive is closed, so it gets its own copy.
    void* copy = content.empty() ? nullptr : std::malloc(content.size());
    // Empty content is valid and goes in as a null buffer of length zero, so a null copy means
    // failure only when there were bytes to hold.
    if (!content.empty() && copy == nullptr) return false;
    if (copy != nullptr) std::memcpy(copy, content.data(), content.size());
    // The last argument hands the buffer to the source, which frees it when done. Until this call
    // succeeds the buffer is still ours, hence the free in the failure branch.
    zip_source_t* source = lib_.source_buffer(zip_, copy, content.size(), 1);
    if (source == nullptr) {
      std::free(copy);
      return false;
    }
    const zip_int64_t index = lib_.file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A successful file_add passes the source to the archive. After a failed one it is still
      // ours, and freeing it also frees the copied bytes.
      lib_.source_free(source);
      return false;
    }
    // The index is known to be non-negative here, so the cast keeps its value.
    lib_.set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel);
    return true;
  }

  // Compresses and writes all the entries. The path is used in the error message only; the target
  // was fixed when the archive was opened.
  void finish(const fs::path& path) {
    if (lib_.close(zip_) != 0) {
      // A failed close leaves the handle open, so the message can still be read from it. It is
      // copied before the exception unwinds to the destructor, which discards the handle.
      const std::string why = lib_.strerror(zip_);
      throw Error(fmt::format("could not finish the proof pack {}", path.string()), {why});
    }
    // A successful close has freed the handle; clearing it stops the destructor from discarding it
    // again.
    zip_ = nullptr;
  }

 private:
  const ZipLibrary& lib_ = zip_library();
  zip_t* zip_ = nullptr;
};

// Packs each file under its name below the project. The file is opened once,
// without blocking, and packed only when that descriptor is a regular file:
// something swapped in for it since the listing (a FIFO, a device, under
// `Refuse` a link) is left out. A regular file that cannot be read keeps its
// entry with what could be read.
void add_files(Archive& archive, const fs::path& project_root, const std::vector<fs::path>& paths,
               files::LinkPolicy links, std::vector<std::string>& names) {
  for (const fs::path& path : paths) {
    const files::RegularFileRead read = files::read_regular_file(path, links);
    if (read.outcome == files::ReadOutcome::NotRegular) continue;
    std::string name = entry_name(path, project_root);
    // The name is recorded after the entry went in, so the returned list matches the archive's
    // contents and order. A file that could not be added is passed over and the rest continue.
    if (archive.add(name, read.bytes)) names.push_back(std::move(name));
  }
}

}  // namespace

// Builds the text from its arguments alone, without looking at the disk, so the table has the same
// rows whichever files were packed. The escaped bytes are an em dash in UTF-8.
std::string proof_pack_index(std::string_view slug, std::string_view utc_time) {
  const std::string s(slug);
  // The array size has to follow the number of rows: one row too many does not compile, while one
  // too few leaves an empty row in the table.
  const std::array<std::pair<std::string, std::string_view>, 17> rows = {{
      {"output/" + s + "-research.md", "Competitive research + discovery"},
      {"output/" + s + "-prd.md", "Product Requirements Document"},
      {"output/" + s + "-architecture.md", "System architecture + API surface"},
      {"output/" + s + "-uiux.md", "Design system (tokens, typography, components)"},
      {"output/" + s + "-execution-plan.md", "Task breakdown"},
      {"output/" + s + "-frontend-notes.md", "Frontend implementation checklist"},
      {"output/" + s + "-backend-notes.md", "Backend implementation checklist"},
      {"output/" + s + "-quality-gate.json", "Quality gate scores (per-check)"},
      {"output/" + s + "-quality-gate.md", "Human-readable quality report"},
      {"output/" + s + "-review-report.md",
       "PR-ready review checklist (CI/contract/acceptance/security/runtime/rollback)"},
      {"output/" + s + "-compliance-mapping.json", "SOC2/ISO27001/EU-AI-Act mapping"},
      {".tolvar/audit/security-scan.json", "Pre-PR security scan: leaked-secret + dependency advisories"},
      {".tolvar/audit/runtime-proof.json", "Runtime evidence: dev server booted + routes answered"},
      {".tolvar/audit/deploy-proof.json", "Deploy evidence: platform + command + live URL + status"},
      {".tolvar/audit/tool-calls.jsonl", "Audit trail"},
      {"knowledge/design-systems/*.md", "Design system definitions"},
      {"knowledge/seed-templates/*.md", "Page structure templates"},
  }};
  std::string out;
  out += fmt::format("# Proof Pack \xE2\x80\x94 {}\n\n", slug);
  out += fmt::format("Generated by Tolvar v1.0.40 at {}.\n\n", utc_time);
  out += "## Contents\n\n| File | Purpose |\n|---|---|\n";
  for (const auto& [file, purpose] : rows) out += fmt::format("| `{}` | {} |\n", file, purpose);
  out += "\n## How to review\n\n";
  out += fmt::format("1. Start with `output/{}-prd.md` \xE2\x80\x94 verify the scope is correct\n", slug);
  out += fmt::format("2. Check `output/{}-architecture.md` \xE2\x80\x94 verify API surface makes sense\n", slug);
  out += fmt::format("3. Check `output/{}-uiux.md` \xE2\x80\x94 verify design tokens and dark mode\n", slug);
  out += fmt::format("4. Check `output/{}-quality-gate.md` \xE2\x80\x94 verify every check passed\n", slug);
  return out;
}

// Depth-first walk that appends to `out` and keeps what is already there. Callers start at depth
// 0. Entries come in the order the file system gives them, which is not sorted.
void collect_pack_files(const fs::path& directory, std::vector<fs::path>& out, unsigned depth) {
  if (depth >= kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  // A directory that cannot be opened adds nothing, and the walk goes on with its siblings.
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code st_ec;
    // Reads the status of the entry itself, so a link is seen as a link and matches neither branch
    // below.
    const fs::file_status status = it->symlink_status(st_ec);
    if (st_ec) continue;
    // Links are never followed nor packed; FIFOs, sockets and devices are no evidence.
    if (fs::is_directory(status)) collect_pack_files(it->path(), out, depth + 1);
    else if (fs::is_regular_file(status)) out.push_back(it->path());
  }
}

std::vector<std::string> build_proof_pack(const fs::path& project_root, const fs::path& archive_path,
                                          std::string_view slug) {
  // Opened before any listing, so a path that cannot be used throws before the project is
  // searched.
  Archive archive(archive_path);

  std::error_code ec;
  // On failure this yields an empty path, both lists come back empty, and the pack holds just the
  // index.
  const fs::path canonical_root = fs::canonical(project_root, ec);
  const std::vector<fs::path> fixed = fixed_files_present(project_root, canonical_root, slug);
  const std::vector<fs::path> walked = pack_directory_files(project_root, canonical_root);

  std::vector<std::string> names;
  if (archive.add("README.md", proof_pack_index(slug, utc_minutes_now()))) names.emplace_back("README.md");
  // These paths may be links, already checked to end inside the project, so they are followed. The
  // walk returned no links, so one met in the next call appeared after the listing and is refused.
  add_files(archive, project_root, fixed, files::LinkPolicy::Follow, names);
  add_files(archive, project_root, walked, files::LinkPolicy::Refuse, names);
  archive.finish(archive_path);
  return names;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b&c
// becomes a&lt;b&amp;c. Text that was escaped before is escaped a second time.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace tolvar::governance
