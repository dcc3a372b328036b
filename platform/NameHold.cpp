// The holds on names: a lock file beside each held name, made and removed by
// the job that holds it. Lock files are noted in the work record like any work
// file, so that the clean-up after a kill takes them too.
#include "platform/NameHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/System.h"

namespace fs = std::filesystem;

namespace platform {

int (*FileLockCall)(int fd, int operation) = ::flock;

const char kLockFileLine[] = "tessmar name hold: removed when the job that holds it ends\n";

namespace {

int LockCall(int fd, int operation) { return FileLockCall(fd, operation); }

// The lock file of a held path, open and locked; `made` when this process created it (its
// note in the work record is dropped at release), `remove` when the name goes at release,
// `ended` when a job that ended without letting it go had left it.
struct HeldLock {
    std::string file;
    int fd = -1;
    bool made = false;
    bool remove = false;
    bool ended = false;
};

// This process's holds. A child made by fork starts with none: its copies of the parent's
// lock descriptors are closed, never unlocked, so the locks stay the parent's, and so do their files.
struct State {
    std::mutex lock;
    pid_t pid = 0;
    std::vector<HeldLock> locks;
    // The held names whose lock files a job that ended without letting them go had left.
    std::vector<std::string> fromEnded;

    void Own() {
        if (pid == ::getpid()) return;
        pid = ::getpid();
        for (const HeldLock& held : locks) ::close(held.fd);
        locks.clear();
        fromEnded.clear();
    }
};

State& Holds() {
    static State* state = new State;
    return *state;
}


// The name a held path is known by: its folders resolved, the name itself as it is, unless it
// reaches a folder (a DVD volume's VIDEO_TS), which is written into and so resolved too.
std::string HoldKey(const std::string& path) {
    const fs::path absolute(AbsoluteWorkPath(path));
    std::error_code ec;
    struct stat st {};
    if (::stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const fs::path folder = fs::canonical(absolute, ec);
        if (!ec) return folder.string();
    }
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    return ((ec ? absolute.parent_path() : folder) / absolute.filename()).lexically_normal().string();
}

// A device is written in place, never replaced, and its folder (/dev) is no place for lock files.
bool IsDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

uint64_t NameHash(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool WriteAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Whether the open file holds exactly the line this program writes into its lock files.
bool IsLockFileOfOurs(int fd) {
    const size_t size = sizeof kLockFileLine - 1;
    char text[sizeof kLockFileLine] = {};
    ssize_t n = 0;
    do n = ::pread(fd, text, sizeof text, 0);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size) && std::memcmp(text, kLockFileLine, size) == 0;
}

// Readies a new lock file: readable by all (another account's job must open it to meet the
// hold), holding its line, locked. 0 or the errno of the failure.
int PrepareLockFile(int fd) {
    if (::fchmod(fd, 0644) != 0 || !WriteAll(fd, kLockFileLine, sizeof kLockFileLine - 1) ||
        LockCall(fd, LOCK_EX | LOCK_NB) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

// Makes the lock file at `file`, written under a work name and linked to its own, so that no
// other job finds it unlocked or without its line; where the file system has no links, at its
// name. The descriptor, or -1 with errno set (EEXIST when something has that name now).
int MakeLockFile(const std::string& file) {
    int error = 0;
    const std::string work = CreateFileBeside(file, &error);
    if (work.empty()) {
        errno = error;
        return -1;
    }
    int fd = ::open(work.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    error = fd < 0 ? errno : PrepareLockFile(fd);
    // Its name is noted with its identity before the link gives it that name, so that a kill at
    // any step leaves nothing the clean-up does not know for the program's, under either name.
    if (error == 0) RecordWorkPathAs(file, fd);
    if (error == 0 && ::link(work.c_str(), file.c_str()) != 0) error = errno;
    ::unlink(work.c_str());
    ForgetWorkPath(work);
    if (fd >= 0 && (error == EPERM || error == EOPNOTSUPP)) {
        ::close(fd);
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        error = fd < 0 ? errno : PrepareLockFile(fd);
        if (fd >= 0 && error != 0) ::unlink(file.c_str());
        if (error == 0) ConfirmWorkPath(file);
    }
    if (error != 0) {
        if (fd >= 0) ::close(fd);
        ForgetWorkPath(file);
        errno = error;
        return -1;
    }
    return fd;
}

// Gives a lock up: a lock file that goes at release goes first, while it is still locked, so
// that whoever opened it meanwhile finds it gone once the lock is theirs and starts again.
void Unlock(const HeldLock& held) {
    struct stat at {}, opened {};
    if (held.remove && ::lstat(held.file.c_str(), &at) == 0 && ::fstat(held.fd, &opened) == 0 &&
        SameInode(at, opened))
        ::unlink(held.file.c_str());
    if (held.made) ForgetWorkPath(held.file);
    ::close(held.fd);
}

enum class Lock { Held, HeldElsewhere, Failed };

// Takes the lock beside `path`: the lock file there is locked as it is, or made new when there is
// none. `*error` says why it failed.
Lock TakeLock(State& s, const std::string& path, int* error) {
    const std::string file = LockFileFor(path);
    for (int attempt = 0; attempt < 20; ++attempt) {
        HeldLock held{file, ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        if (held.fd < 0 && errno == ENOENT) {
            held.fd = MakeLockFile(file);
            held.made = held.remove = held.fd >= 0;
            if (held.fd < 0 && errno == EEXIST) continue;  // made by another meanwhile
        }
        if (held.fd < 0) {
            // A link at the lock's name is not followed.
            *error = errno == ELOOP ? kNotALockFile : errno;
            return Lock::Failed;
        }
        struct stat opened {}, at {};
        const bool stated = ::fstat(held.fd, &opened) == 0;
        if (!stated || !S_ISREG(opened.st_mode)) {
            *error = stated ? kNotALockFile : errno;
            ::close(held.fd);
            return Lock::Failed;
        }
        if (!held.made && LockCall(held.fd, LOCK_EX | LOCK_NB) != 0) {
            *error = errno;
            ::close(held.fd);
            return *error == EWOULDBLOCK ? Lock::HeldElsewhere : Lock::Failed;
        }
        // The lock counts only on the file that still has the name.
        if (::lstat(file.c_str(), &at) == 0 && SameInode(at, opened)) {
            // A lock file another job of this program made (a killed job's, or one made where
            // the file system has no links) goes at release as its maker's would.
            if (!held.made) held.remove = IsLockFileOfOurs(held.fd);
            held.ended = !held.made && held.remove;
            if (held.ended) s.fromEnded.push_back(HoldKey(path));
            s.locks.push_back(held);
            return Lock::Held;
        }
        Unlock(held);
    }
    *error = EAGAIN;
    return Lock::Failed;
}

// `keepEnded` leaves the lock files of ended jobs for the next hold to take over (and tell) again.
void ReleaseLocked(State& s, bool keepEnded = false) {
    for (HeldLock held : s.locks) {
        if (keepEnded && held.ended) held.remove = false;
        Unlock(held);
    }
    s.locks.clear();
    s.fromEnded.clear();
}

// Whether `entry` is named as this program names a work file or folder made for `name` (or for
// its lock file `lock`) in the same folder: "<name>.tmp-<process>-XXXXXX", the name cut at a
// character when the whole would not fit the folder (`nameMax`).
bool IsWorkNameFor(const std::string& entry, const std::string& name, const std::string& lock, size_t nameMax) {
    const size_t marker = entry.rfind(".tmp-");
    if (marker == std::string::npos || marker == 0 || entry.size() < marker + 13) return false;
    const std::string base = entry.substr(0, marker), process = entry.substr(marker + 5, entry.size() - marker - 12);
    if (process.empty() || process.find_first_not_of("0123456789") != std::string::npos ||
        entry[entry.size() - 7] != '-' || process == std::to_string(::getpid()))
        return false;
    for (size_t i = entry.size() - 6; i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    if (base == name || base == lock) return true;
    const bool cut = entry.size() + 3 >= nameMax;
    return cut && (name.compare(0, base.size(), base) == 0 || lock.compare(0, base.size(), base) == 0);
}

// The bytes of a file, or of the files below a folder (its links not followed, at most
// 100 000 entries looked at).
uint64_t BytesOf(const fs::path& path, bool folder) {
    struct stat st {};
    if (!folder) return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    uint64_t bytes = 0;
    int entries = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end && ++entries <= 100000;
         it.increment(ec))
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<uint64_t>(st.st_size);
    return bytes;
}

}  // namespace

std::string LockFileFor(const std::string& path) {
    const fs::path key(HoldKey(path));
    std::string name = key.filename().string();
    const long max = ::pathconf(key.parent_path().c_str(), _PC_NAME_MAX);
    const size_t room = (max > 32 ? static_cast<size_t>(max) : 255) - 5;
    // Names that share their first part keep locks of their own.
    if (name.size() > room) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016" PRIx64, NameHash(name));
        name = CutAtCharacter(name, room - std::strlen(hash)) + hash;
    }
    return (key.parent_path() / (name + ".lock")).string();
}

bool HoldWorkPaths(const std::vector<std::string>& paths, std::string* heldElsewhere, std::string* unheld,
                   int* error) {
    State& s = Holds();
    std::lock_guard guard(s.lock);
    s.Own();
    ReleaseLocked(s);
    if (heldElsewhere) heldElsewhere->clear();
    if (unheld) unheld->clear();
    if (error) *error = 0;
    std::set<std::string> files;
    for (const std::string& path : paths) {
        // Two spellings of one name are one lock.
        if (IsDevice(path) || !files.insert(LockFileFor(path)).second) continue;
        int failure = 0;
        const Lock lock = TakeLock(s, path, &failure);
        if (lock == Lock::HeldElsewhere) {
            if (heldElsewhere) *heldElsewhere = path;
            ReleaseLocked(s, true);
            return false;
        }
        if (lock == Lock::Failed && unheld && unheld->empty()) {
            *unheld = LockFileFor(path);
            if (error) *error = failure;
        }
    }
    return true;
}

std::vector<LeftWorkFile> WorkFilesOfEndedHolders() {
    State& s = Holds();
    std::lock_guard guard(s.lock);
    s.Own();
    std::vector<LeftWorkFile> left;
    for (const std::string& key : s.fromEnded) {
        const fs::path held(key), folder = held.parent_path();
        const std::string name = held.filename().string(), lock = fs::path(LockFileFor(key)).filename().string();
        const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        std::error_code ec;
        std::vector<LeftWorkFile> beside;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (!IsWorkNameFor(entry, name, lock, max > 0 ? static_cast<size_t>(max) : 255)) continue;
            const bool isFolder = it->is_directory(ec) && !it->is_symlink(ec);
            beside.push_back({key, it->path().string(), isFolder, BytesOf(it->path(), isFolder)});
        }
        std::sort(beside.begin(), beside.end(),
                  [](const LeftWorkFile& a, const LeftWorkFile& b) { return a.path < b.path; });
        left.insert(left.end(), beside.begin(), beside.end());
    }
    return left;
}

void ReleaseWorkPaths(bool check) {
    State& s = Holds();
    std::lock_guard guard(s.lock);
    s.Own();
    ReleaseLocked(s, check);
}

}  // namespace platform
