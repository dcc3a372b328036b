// Holds on names between processes: the lock files this program makes go when the
// hold ends, whoever ends it, and the user's stay; a name is held where it is
// written, for another account too.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/NameHold.h"
#include "platform/System.h"
#include "tests/platform/FullDisk.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::HoldWorkPaths;
using testsupport::ReadFile;

// A process that, once asked, answers one byte from `take`, and keeps what it holds until Done(),
// when it lets it go, or ends without (as a killed job does).
class Child {
public:
    explicit Child(const std::function<char()>& take, bool killed = false) {
        if (::pipe(to_) != 0 || ::pipe(from_) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) return;
        char go = 0, answer = ::read(to_[0], &go, 1) == 1 ? take() : 0;
        const bool ok = ::write(from_[1], &answer, 1) == 1 && ::read(to_[0], &go, 1) == 1;
        if (!killed) platform::ReleaseWorkPaths();
        _exit(ok ? 0 : 1);
    }
    char Answer() {
        char answer = 0;
        return ::write(to_[1], "a", 1) == 1 && ::read(from_[0], &answer, 1) == 1 ? answer : 0;
    }
    void Done() {
        if (::write(to_[1], "g", 1) == 1) ::waitpid(pid_, nullptr, 0);
    }

private:
    int to_[2] = {-1, -1}, from_[2] = {-1, -1};
    pid_t pid_ = -1;
};

char Holds(const std::vector<std::string>& names) { return HoldWorkPaths(names, nullptr, nullptr, nullptr) ? 'h' : 'x'; }

std::optional<Child> racer;

// Two jobs racing for a new lock file, a job killed holding a name (with its record in another settings
// folder, or with none), and the user's own lock files: after the holds, the program's lock files are gone.
TEST(NameHold, LockFilesOfTheProgramGoWhoeverHoldsThemLastAndTheUsersStay) {
    for (const std::string row : {"race", "killed, held from another settings folder", "killed without a record",
                                  "the user's empty", "the user's with text"}) {
        SCOPED_TRACE(row);
        testsupport::TempDir dir;
        const std::string stream = (dir / "tmp.m1v").string(), lock = stream + ".lock";
        const std::string users = row.back() == 't' ? "the user's text" : "";
        if (row[0] == 't') testsupport::WriteFile(lock, users);
        if (row[0] == 'k') {
            testsupport::WriteFile(dir / "file", "");
            if (row.back() == 'd') setenv("TESSMAR_CONFIG_DIR", (dir / "file" / "c").c_str(), 1);
            Child killed([&] { return Holds({stream}); }, true);
            ASSERT_EQ(killed.Answer(), 'h');
            killed.Done();
            setenv("TESSMAR_CONFIG_DIR", (dir / (row.back() == 'r' ? "other" : "config")).c_str(), 1);
        }
        // The other job makes its lock file while this one locks its own.
        if (row == "race") {
            racer.emplace([&] { return Holds({stream}); });
            platform::FileLockCall = [](int fd, int operation) {
                platform::FileLockCall = ::flock;
                return racer->Answer() == 'h' ? ::flock(fd, operation) : (errno = EIO, -1);
            };
        }
        EXPECT_EQ(Holds({stream}), row == "race" ? 'x' : 'h');
        if (row[0] == 'k') {
            setenv("TESSMAR_CONFIG_DIR", (dir / "config").c_str(), 1);
            platform::RemoveStaleWorkFiles();  // the killed job's clean-up, while the lock is held
        }
        if (racer) racer->Done(), racer.reset();
        platform::ReleaseWorkPaths();
        EXPECT_EQ(fs::exists(lock), row[0] == 't');
        EXPECT_EQ(row[0] == 't' ? ReadFile(lock) : users, users);
        for (const std::string& name : fulldisk::NamesIn(dir.path()))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

// A name is held where the job writes it (a link at the name is replaced by the first pass, not written through;
// a folder is one whatever its spelling), and names cut for their lock's name stay apart. Under umask 077 the
// lock files are still readable by another account, whose job they hold (when run as root, as CI is).
TEST(NameHold, ANameIsHeldWhereItIsWrittenWhateverTheAccount) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "real");
    for (const fs::path& folder : {dir.path(), dir / "real"}) fs::permissions(folder, fs::perms::all);
    fs::create_directory_symlink(dir / "real", dir / "via");
    const fs::path stream = dir / "real" / "tmp.m1v", target = dir / "real" / "user.m1v";
    testsupport::WriteFile(target, "the user's stream");
    fs::create_symlink(target, stream);
    const std::string shared(250, 'n'), first = (dir / (shared + "aaaaa")).string();
    const mode_t previous = ::umask(077);
    ASSERT_EQ(Holds({(dir / "via" / "tmp.m1v").string(), first}), 'h');
    ::umask(previous);
    fs::remove(stream);
    testsupport::WriteFile(stream, "the first pass's stream");
    Child other([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 'e';
        return char('0' + (Holds({stream.string()}) == 'x') + 2 * (Holds({first}) == 'x') +
                    4 * (Holds({target.string(), (dir / (shared + "bbbbb")).string()}) == 'h'));
    });
    EXPECT_EQ(other.Answer(), '7');
    other.Done();
    platform::ReleaseWorkPaths();
}

}  // namespace
