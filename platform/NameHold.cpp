// The holds on names: a lock file beside each held name, made and removed by
// the job that holds it. Lock files are noted in the work record like any work
// file, so that the clean-up after a kill takes them too.
#include "platform/NameHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
// note in the work record is dropped at release), `remove` when the name goes at release.
struct HeldLock {
    std::string file;
    int fd = -1;
    bool made = false;
    bool remove = false;
};

// This process's holds. A child made by fork starts with none: its copies of the parent's
// lock descriptors are closed, never unlocked, so the locks stay the parent's, and so do their files.
struct State {
    std::mutex lock;
    pid_t pid = 0;
    std::vector<HeldLock> locks;

    void Own() {
        if (pid == ::getpid()) return;
        pid = ::getpid();
        for (const HeldLock& held : locks) ::close(held.fd);
        locks.clear();
    }
};

State& Holds() {
    static State* state = new State;
    return *state;
}


// The name a held path is known by: its folders resolved, the name itself as it is.
std::string HoldKey(const std::string& path) {
    const fs::path absolute(AbsoluteWorkPath(path));
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    return ((ec ? absolute.parent_path() : folder) / absolute.filename()).lexically_normal().string();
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
    RecordWorkPath(file);
    if (error == 0 && ::link(work.c_str(), file.c_str()) != 0) error = errno;
    ::unlink(work.c_str());
    ForgetWorkPath(work);
    if (fd >= 0 && (error == EPERM || error == EOPNOTSUPP)) {
        ::close(fd);
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        error = fd < 0 ? errno : PrepareLockFile(fd);
        if (fd >= 0 && error != 0) ::unlink(file.c_str());
    }
    if (error != 0) {
        if (fd >= 0) ::close(fd);
        ForgetWorkPath(file);
        errno = error;
        return -1;
    }
    ConfirmWorkPath(file);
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
        HeldLock held{file, ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), false, false};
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
            s.locks.push_back(held);
            return Lock::Held;
        }
        Unlock(held);
    }
    *error = EAGAIN;
    return Lock::Failed;
}

void ReleaseLocked(State& s) {
    for (const HeldLock& held : s.locks) Unlock(held);
    s.locks.clear();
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
        name = name.substr(0, room - std::strlen(hash)) + hash;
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
        if (!files.insert(LockFileFor(path)).second) continue;
        int failure = 0;
        const Lock lock = TakeLock(s, path, &failure);
        if (lock == Lock::HeldElsewhere) {
            if (heldElsewhere) *heldElsewhere = path;
            ReleaseLocked(s);
            return false;
        }
        if (lock == Lock::Failed && unheld && unheld->empty()) {
            *unheld = LockFileFor(path);
            if (error) *error = failure;
        }
    }
    return true;
}

void ReleaseWorkPaths() {
    State& s = Holds();
    std::lock_guard guard(s.lock);
    s.Own();
    ReleaseLocked(s);
}

}  // namespace platform
