// Holds on names: a job holds the files it writes and reads back (its temporary
// streams) and the output it puts in place for its whole run, so that a job of
// another window, account or settings folder that would write the same names is
// refused at its start rather than write over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Holds `paths` for this process until ReleaseWorkPaths or its end, a kill included: an
// exclusive flock on "<name>.lock" beside each, which every job of this program meets
// whatever its settings folder or account. A path is known by its name with only its
// folders resolved: every spelling of its folder is one path, while a link at the name
// itself is not followed (a job writes at the name, never at what a link there names),
// unless it reaches a folder, which a job writes into. A device is not held: it is written
// in place, and its folder takes no lock files.
// A lock file is made already locked and holding its one line (kLockFileLine), readable
// by all; whoever holds a file that holds just that line removes it again at release. A
// file of another kind at that name (the user's own) is locked as it is and left.
// False when another running job holds one of the paths (`*heldElsewhere` names it as
// given; nothing is held then). A path whose lock cannot be taken (a folder that takes
// no new file, a file system without locks, a lock file this account cannot open) is
// not held: the first such lock file is in `*unheld` and the reason in `*error` (an
// errno, or kNotALockFile), and the others are held.
bool HoldWorkPaths(const std::vector<std::string>& paths, std::string* heldElsewhere, std::string* unheld,
                   int* error);
// `check` when the holds were taken only to see that the names are free, before a job takes
// them: lock files taken over from ended jobs stay, for the job to take over and tell.
void ReleaseWorkPaths(bool check = false);

// A work file or folder named as this program names those it makes for a held name
// ("<name>.tmp-<process>-XXXXXX"), found beside a name whose lock file the last HoldWorkPaths
// took over from a job that ended without letting it go (a killed job): `held` that name,
// `bytes` the size of the file or of the files below the folder. Most likely that job's, which
// only the record in its own settings folder could prove: they are named, never removed.
struct LeftWorkFile {
    std::string held, path;
    bool folder = false;
    uint64_t bytes = 0;
};
std::vector<LeftWorkFile> WorkFilesOfEndedHolders();

// The reason given when something that is not a lock file (a folder, a pipe, a link) has
// a lock file's name.
constexpr int kNotALockFile = -1;

// The whole contents of a lock file this program made.
extern const char kLockFileLine[];

// The lock file that holds `path`: "<name>.lock" in its folder, a name too long for
// the folder cut at a character and ended by a hash of the whole name.
std::string LockFileFor(const std::string& path);

// The lock call of the holds and of the work-file clean-up, flock unless a test puts a
// failing one in its place (a file system without a lock service).
extern int (*FileLockCall)(int fd, int operation);

}  // namespace platform
