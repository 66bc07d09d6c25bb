#pragma once

// The lines under the delivery banner (the newest archive and scorecard in
// the project's `release` directory, the preview address) and the preview
// address itself, which the preview gate uses too.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/lang.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// The entries of `dir`; none when it cannot be listed. Entries that cannot
// be read are left out.
std::optional<std::vector<std::filesystem::directory_entry>> list_directory(const std::filesystem::path& dir);

// "latest: <name> (<KiB> KiB)" for the greatest-named ".zip" of the listing.
std::optional<std::string> latest_zip_line(i18n::Lang lang, const std::vector<std::filesystem::directory_entry>& listing);

// "scorecard (shareable): release/<name>" for the greatest-named "scorecard-" file.
std::optional<std::string> scorecard_line(i18n::Lang lang, const std::vector<std::filesystem::directory_entry>& listing);

std::string preview_line(i18n::Lang lang, std::string_view address);

// The recorded preview URL unless the recorded run is stale, else the
// detected dev server's address, else none.
std::optional<std::string> preview_url(const App& app);

// The banner's placeholder: the zip, scorecard and preview lines that exist,
// joined without separator.
std::string delivery_summary(const App& app);

}  // namespace tolvar::tui
