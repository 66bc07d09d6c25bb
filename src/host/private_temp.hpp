#pragma once

// A floored tree's temporary folders of its own (a base's session, a project
// tool's run), on the kernel floor: the
// tree sees /tmp and /var/tmp as fresh folders inside the session's folder
// (removed with it), so it can neither read nor change other programs'
// temporary files, nor plant anything there for later. What the session
// needs there is bound back at its own name: HOME when it lies there, the
// X display sockets, and every path the base is told by name (its program
// and arguments, and each path its environment names, PATH, TMPDIR and the
// ssh-agent socket among them) that exists, each with the highest folder
// above it that holds nothing else the floor lists nor the tree's own
// temporary folder (its neighbours are other programs'), as writable as the
// shared folder left it; the floor's own entries in it keep their access.
// Only git's ceiling and the shell's last folder are not taken as places. The project, its git dirs and
// the rest of the floor keep their own entries.

#include <filesystem>

#include "platform/process.hpp"

namespace tolvar::host {

// Turns `floor`'s shared temporary folders into the private ones made in
// `session_folder` (its `tmp` and `var-tmp`), for a tree started with
// `options` (its environment as the tree will have it). Leaves the floor
// as it is where those cannot be made.
void show_private_temp(platform::ReadOnlyFloor& floor, const std::filesystem::path& session_folder,
                       const platform::SpawnOptions& options);

// Under Landlock, which grants writes and cannot hide a folder: `floor`
// grants neither shared temporary folder (nor tolvar's own TMPDIR in one),
// but `session_folder`, and the paths the base is told by name there as
// above, save HOME and any folder holding an entry of the floor (a grant
// cannot be narrowed below it). HOME's writable places, the project and its
// git dirs keep the grants of their own paths. Reading stays shared.
void grant_session_temp_only(platform::ReadOnlyFloor& floor, const std::filesystem::path& session_folder,
                             const platform::SpawnOptions& options);

}  // namespace tolvar::host
