/*
 * Produces the files that close a delivery: the compliance map, the delivery notes, and a proof
 * pack with its manifest under `release`. The map and notes are settled before the pack is built.
 * A map or notes file that is not there is merely left out of the returned list, while a failure
 * to create the release directory, the pack or the manifest is thrown as `Error`.
 */
#include "agent/quality/delivery_artifacts.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <system_error>

#include "agent/quality/phase_audit.hpp"
#include "agent/quality/slug.hpp"
#include "core/error.hpp"
#include "governance/compliance_map.hpp"
#include "governance/proof_pack.hpp"

namespace tolvar::agent::quality {

namespace {

constexpr std::string_view kActor = "tolvar/agent.delivery";

// A missing path or a failed query reads as false instead of throwing. Links are followed, so a
// link to a regular file counts.
bool is_regular_path(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// "%Y%m%d%H%M%S" in UTC: the three files of one pack share it.
std::string release_stamp(std::chrono::system_clock::time_point now) {
  // Fields are zero-padded to a fixed width, so the names of one slug's packs sort by time. The
  // finest grain is a second: two runs within one second get the same names.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:%Y%m%d%H%M%S}", utc);
}

// The newline goes between entries only: "a" and "b" give "a\nb", and an empty list gives an empty
// text.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// A plain write: the manifest sits beside a pack of the same stamp.
void write_plain(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes what is still buffered, so the check must follow it. A failed open or write
  // leaves the stream in a failed state as well, and the single test covers all three.
  out.close();
  if (!out) throw Error(fmt::format("cannot write {}", path.string()));
}

}  // namespace

std::string delivery_notes_template(std::string_view slug) {
  // This is a format string, so a literal brace added to the text must be doubled.
  return fmt::format(
      "# Delivery notes — {}\n"
      "\n"
      "> Deployment recipe produced by the worker at the delivery phase.\n"
      "\n"
      "## Build status\n"
      "\n"
      "_(frontend + backend production builds — worker reports pass/fail)_\n"
      "\n"
      "## Deploy target\n"
      "\n"
      "_(recommended free platform: Vercel / Netlify / Cloudflare Pages / Render)_\n"
      "\n"
      "## Deploy command\n"
      "\n"
      "_(exact command, e.g. `npx vercel --prod` — read by Tolvar `/deploy`)_\n"
      "\n"
      "## Frontend URL\n"
      "\n"
      "_(not yet deployed)_\n"
      "\n"
      "## Environment variables\n"
      "\n"
      "_(KEY=<description>, never real secrets)_\n"
      "\n"
      "## Run command\n"
      "\n"
      "_(how to run the production build locally)_",
      slug);
}

std::filesystem::path delivery_notes_path(const std::filesystem::path& root, std::string_view slug) {
  return root / "output" / (std::string(slug) + "-delivery-notes.md");
}

std::vector<std::filesystem::path> write_delivery_artifacts(const state::RunContext& run,
                                                            std::chrono::system_clock::time_point now) {
  const auto& root = run.project_root;
  // Resolved once, so the map, the notes and the pack all carry the same slug.
  const std::string slug = resolve_slug(run);
  std::vector<std::filesystem::path> written;

  // Compliance mapping: listed only when the file is really there (the
  // writer hands back its target even when the write failed).
  if (auto mapping = governance::write_compliance_map(root, slug); mapping && is_regular_path(mapping->first)) {
    record_phase_audit(root, kActor, mapping->first, "QK-EVID-004", "compliance mapping written");
    written.push_back(mapping->first);
  }

  // Delivery notes: the worker's recipe is never touched, even an empty one.
  const auto notes = delivery_notes_path(root, slug);
  if (!is_regular_path(notes)) {
    std::error_code ec;
    std::filesystem::create_directories(notes.parent_path(), ec);
    std::error_code ignored;
    // `symlink_status` looks at the link itself, so a dangling link counts as present. Opening the
    // path for writing would otherwise follow the link and create its target.
    if (!ec && !std::filesystem::exists(std::filesystem::symlink_status(notes, ignored))) {
      try {
        write_plain(notes, delivery_notes_template(slug));
      } catch (const Error&) {
        // The notes are then simply not listed.
      }
    }
  }
  // Checked again because the notes may have been there before, been written just now, or be
  // absent still.
  if (is_regular_path(notes)) written.push_back(notes);

  const auto release = root / "release";
  std::error_code ec;
  std::filesystem::create_directories(release, ec);
  // From here on a failure ends the call, and the list gathered so far is lost although its files
  // stay on disk.
  if (ec) throw Error(fmt::format("cannot create {}: {}", release.string(), ec.message()));

  const std::string stamp = release_stamp(now);
  const auto zip = release / fmt::format("proof-pack-{}-{}.zip", slug, stamp);
  const auto manifest = release / fmt::format("proof-pack-{}-{}.manifest.txt", slug, stamp);
  std::vector<std::string> entries;
  try {
    entries = governance::build_proof_pack(root, zip, slug);
  } catch (const Error& error) {
    throw error.context("cannot assemble the proof pack");
  }
  // Written before the audit record, so a failed manifest throws before the pack is recorded as
  // assembled.
  write_plain(manifest, join_lines(entries));
  record_phase_audit(root, kActor, zip, "QK-EVID-005", "proof pack assembled");
  written.push_back(zip);
  written.push_back(manifest);
  return written;
}

}  // namespace tolvar::agent::quality
