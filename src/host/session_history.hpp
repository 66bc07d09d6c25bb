#pragma once

// The project's git history under a session: what was there when the
// session started can be neither removed nor rewritten by anything the
// session runs (`rm -rf .git/objects`, a pruning `git gc`, a deleted
// branch), while the session's own commits still land.
//
// The session's git writes its objects to a store of their own, a folder
// inside the repository's object store that the repository names as an
// alternate (so it stays whole from outside even if tolvar ends before the
// session does). The floor shows that store in the object store's place,
// with the original read-only below it and named as its alternate. Once
// the last session on the repository has ended, its objects move into the
// repository's own store, the store goes, and every branch or tag that was
// there before and is now gone or points at nothing is set back to where
// it was; a `.git/HEAD` that is gone comes back too.

#include <filesystem>
#include <memory>
#include <string_view>

namespace tolvar::host {

// The session store, inside the repository's object store.
inline constexpr std::string_view kSessionObjects = "tolvar-session";
// The folder of the session store under which the floor shows the original.
inline constexpr std::string_view kOriginalObjects = "tolvar-base";

// Makes (or shares) the session store of the repository at `root`/.git (the
// root as the kernel resolves it) and records its branches and tags; what
// holds the result keeps it until the session has ended. Nothing where the
// repository has no object store of its own or the store cannot be made
// (the floor then keeps the whole object store read-only). A store left
// over by a tolvar that ended mid-session is taken back first.
std::shared_ptr<const void> hold_session_history(const std::filesystem::path& root);

// Whether the session store of `root` is ready for a floor to show.
bool has_session_objects(const std::filesystem::path& root);

}  // namespace tolvar::host
