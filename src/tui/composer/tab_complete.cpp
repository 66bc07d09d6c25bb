/*
 * Completes the composer's text, first trying file names as the argument of two commands and
 * otherwise taking the highlighted slash command.
 */
#include "tui/composer/tab_complete.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/completion/completion.hpp"

namespace tolvar::tui {

void tab_complete(App& app) {
  struct Folder {
    std::string_view prefix;
    std::string_view dir;
  };
  static constexpr std::array<Folder, 2> kFolders{Folder{"/design ", "knowledge/design-systems"},
                                                  Folder{"/template ", "knowledge/seed-templates"}};
  for (const Folder& folder : kFolders) {
    if (!app.input.starts_with(folder.prefix)) continue;
    const std::string argument(text::trim(std::string_view(app.input).substr(folder.prefix.size())));
    for (const std::string& name : pages::list_markdown_stems(app.project_root / folder.dir)) {
      // The first name that begins with the argument wins, and an empty argument takes the first
      // name listed. With a file stem "minimal", "/design mi" becomes "/design minimal". If no
      // name fits, the slash completion below gets its turn.
      if (!argument.empty() && !name.starts_with(argument)) continue;
      app.input = std::string(folder.prefix) + name;
      app.cursor = app.input.size();
      return;
    }
  }
  const std::vector<PaletteItem> items = complete_slash(app);
  if (items.empty()) return;
  // The highlight may lie past a shorter list: 5 with three items takes index 2. The trailing
  // space lets a completed "/design " match its folder prefix on the next call.
  app.input = "/" + items[std::min(app.palette_sel, items.size() - 1)].name + " ";
  app.cursor = app.input.size();
  app.palette_sel = 0;
}

}  // namespace tolvar::tui
