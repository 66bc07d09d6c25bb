/*
 * Builds the text that sums up a delivery: an archive and a scorecard found in the release
 * directory, then the preview address. The directory is listed once and both finders search that
 * same listing, each choosing by file name. A part that finds nothing adds nothing, so the summary
 * can be empty.
 */
#include "tui/app/delivery_lines.hpp"

#include <system_error>

#include "agent/adopt/dev_server.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/build_card.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScorecardPrefix = "scorecard-";

// The text after the last dot of a file name; none for "..", a name without
// a dot, or one whose only dot is its first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "app.tar.zip" gives "zip", and "app." gives an empty extension rather than none.
  return name.substr(dot + 1);
}

// The entry whose file name bytes compare greatest among those `keep` accepts.
template <class Keep>
const fs::directory_entry* greatest_name(const std::vector<fs::directory_entry>& listing, Keep keep) {
  // Points into `listing`, so the result is valid only while that vector lives unchanged. File
  // times play no part: "app-02.zip" wins over "app-01.zip".
  const fs::directory_entry* best = nullptr;
  for (const fs::directory_entry& entry : listing) {
    const std::string name = entry.path().filename().string();
    if (!keep(name)) continue;
    if (best == nullptr || name > best->path().filename().string()) best = &entry;
  }
  return best;
}

}  // namespace

std::optional<std::vector<fs::directory_entry>> list_directory(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error partway keeps the entries already read; only a directory that cannot be opened
    // gives none.
    if (ec) break;
    entries.push_back(*it);
  }
  return entries;
}

std::optional<std::string> latest_zip_line(i18n::Lang lang, const std::vector<fs::directory_entry>& listing) {
  const fs::directory_entry* zip =
      greatest_name(listing, [](std::string_view name) { return extension_of(name) == std::optional<std::string_view>("zip"); });
  if (zip == nullptr) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(zip->path(), ec);  // follows a symbolic link
  // Whole KiB, rounded down: 2560 bytes show as 2 and 1023 as 0. A size that cannot be read also
  // shows as 0, so the line still appears.
  const std::string kib = std::to_string(ec ? 0 : bytes / 1024);
  const std::string name = text::decode_utf8_lossy(zip->path().filename().string());
  return i18n::t_args_in(lang, "delivery.latest_zip", {name, kib});
}

std::optional<std::string> scorecard_line(i18n::Lang lang, const std::vector<fs::directory_entry>& listing) {
  const fs::directory_entry* card = greatest_name(
      listing, [](std::string_view name) { return text::decode_utf8_lossy(name).starts_with(kScorecardPrefix); });
  if (card == nullptr) return std::nullopt;
  const std::string name = text::decode_utf8_lossy(card->path().filename().string());
  return i18n::t_args_in(lang, "delivery.scorecard", {name});
}

std::string preview_line(i18n::Lang lang, std::string_view address) {
  return i18n::t_args_in(lang, "delivery.preview_line", {address});
}

std::optional<std::string> preview_url(const App& app) {
  // The noted address counts only while the noted run command still fits the project; if it is
  // stale, or no address is noted, the detected dev server decides.
  if (!recorded_run_is_stale(app)) {
    if (std::optional<std::string> url = recorded_preview_url(app)) return url;
  }
  if (std::optional<agent::adopt::DevServer> server = agent::adopt::detect_frontend_dir(app.project_root)) {
    return server->url;
  }
  return std::nullopt;
}

std::string delivery_summary(const App& app) {
  const fs::path release = app.project_root / "release";
  std::string summary;
  if (const auto listing = list_directory(release)) {
    // The parts are joined without a separator, so any line break between them has to come from
    // the catalog texts.
    summary += latest_zip_line(app.lang, *listing).value_or("");
    summary += scorecard_line(app.lang, *listing).value_or("");
  }
  if (const std::optional<std::string> url = preview_url(app)) summary += preview_line(app.lang, *url);
  return summary;
}

}  // namespace tolvar::tui
