// Replacing files: the new file takes the old one's place only when complete,
// with the old mode or the umask's, through links; a full disk keeps the old file.
// Work files are taken back after a kill only from processes of this machine. The program's
// lock files go when their hold ends, whoever ends it; a name is held where it is written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/System.h"
#include "tests/platform/FullDisk.h"
#include "tests/support/TestSupport.h"

// Set in a job that is killed as soon as it has given a new lock file its name.
static bool killAfterLink = false;
extern "C" int link(const char* from, const char* to) noexcept {
    const int result = static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
    return killAfterLink ? ::raise(SIGKILL) : result;
}

namespace {

using platform::ReplaceFileContents;
using platform::ReplaceStatus;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(FileReplace, NewFileTakesThePlaceWithTheRightMode) {
    testsupport::TempDir dir;
    mode_t previous = ::umask(027);
    EXPECT_EQ(ReplaceFileContents(dir / "new.txt", "one\n"), ReplaceStatus::Ok);
    ::umask(previous);
    EXPECT_EQ(std::pair(ReadFile(dir / "new.txt"), ModeOf(dir / "new.txt")), std::pair(std::string("one\n"), 0640u));

    // Replacing keeps the mode the user gave the file.
    ::chmod((dir / "new.txt").c_str(), 0604);
    EXPECT_EQ(ReplaceFileContents(dir / "new.txt", "two\n"), ReplaceStatus::Ok);
    EXPECT_EQ(std::pair(ReadFile(dir / "new.txt"), ModeOf(dir / "new.txt")), std::pair(std::string("two\n"), 0604u));

    // Through a link the linked file is replaced and the link stays a link.
    fs::create_symlink(dir / "new.txt", dir / "link.txt");
    EXPECT_EQ(ReplaceFileContents(dir / "link.txt", "three\n"), ReplaceStatus::Ok);
    EXPECT_EQ(std::tuple(fs::is_symlink(dir / "link.txt"), ReadFile(dir / "new.txt"), fulldisk::NamesIn(dir.path())),
              std::tuple(true, "three\n", std::set<std::string>{"link.txt", "new.txt"}));

    int error = 0;
    EXPECT_EQ(ReplaceFileContents(dir / "no" / "such.txt", "x", &error), ReplaceStatus::CreateFailed);
    EXPECT_EQ(error, ENOENT);
}

TEST(FileReplace, FailedWriteLeavesTheEarlierFileByteIdentical) {
    testsupport::TempDir dir;
    const fs::path file = dir / "list.txt";
    WriteFile(file, "earlier contents\n");
    {
        fulldisk::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.set());
        int error = 0;
        EXPECT_EQ(ReplaceFileContents(file, std::string(8192, 'x'), &error), ReplaceStatus::WriteFailed);
        EXPECT_EQ(error, EFBIG);
    }
    EXPECT_EQ(ReadFile(file), "earlier contents\n");

    // Given up before its commit, a replacement leaves nothing behind.
    {
        platform::FileReplace replace(file);
        ASSERT_TRUE(replace.Open());
        std::fputs("half of it", replace.Stream());
    }
    EXPECT_EQ(ReadFile(file), "earlier contents\n");
    EXPECT_EQ(fulldisk::NamesIn(dir.path()), std::set<std::string>{"list.txt"});
}

TEST(FileReplace, FullDiskLeavesTheEarlierFileByteIdentical) {
    fulldisk::SmallTmpfs disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    WriteFile(disk / "list.txt", "earlier contents\n");
    disk.FillUp();
    EXPECT_NE(ReplaceFileContents(disk / "list.txt", std::string(8192, 'x')), ReplaceStatus::Ok);
    EXPECT_EQ(ReadFile(disk / "list.txt"), "earlier contents\n");
    EXPECT_EQ(fulldisk::NamesIn(disk.root()), (std::set<std::string>{"filler", "list.txt"}));
}

// A work file and a work folder of a process that ended on this machine go; the
// same record made on another machine (a home folder both share) leaves them where
// they are. What a record names through a link put in the work folder's place of
// its VIDEO_TS, or through "..", is the user's and stays; the work files still go.
TEST(WorkFiles, OnlyEndedProcessesOfThisMachineLoseTheirWorkFilesAndOnlyTheirOwn) {
    for (const std::string row : {"another machine", "this machine", "VIDEO_TS a link to the user's DVD folder",
                                  "a line naming the user's file through .."}) {
        SCOPED_TRACE(row);
        testsupport::TempDir dir;
        fs::create_directories(dir / "out");
        std::map<fs::path, std::string> users;
        for (const fs::path& file :
             {dir / "user" / "a.txt", dir / "dvd" / "VIDEO_TS.IFO", dir / "dvd" / "VTS_01_1.VOB"}) {
            fs::create_directories(file.parent_path());
            WriteFile(file, users[file] = "the user's " + file.filename().string());
        }
        testsupport::Child child([&] {  // a process that ends without its clean-up
            const std::string work = platform::CreateWorkFolder((dir / "out").string(), "VIDEO_TS", nullptr);
            const std::string titles = work + "/VIDEO_TS";
            platform::NoteWorkPath(titles);
            bool made = !platform::CreateFileBeside((dir / "out" / "out.mpg").string(), nullptr).empty() &&
                        !work.empty() && fs::create_directory(titles);
            for (const char* name : {"VIDEO_TS.IFO", "VTS_01_1.VOB"})
                platform::NoteWorkPath(titles + "/" + name), WriteFile(titles + "/" + name, "work");
            return made ? 'm' : 'x';
        }, true);
        ASSERT_EQ(child.Answer(), 'm');
        child.Done();
        const auto left = [&] { return fulldisk::NamesIn(dir / "out"); };
        ASSERT_EQ(left().size(), 2u);
        ASSERT_EQ(left().begin()->rfind("VIDEO_TS", 0), 0u) << testing::PrintToString(left());  // before "out.mpg..."
        const fs::path work = dir / "out" / *left().begin();
        for (const auto& record : fs::directory_iterator(platform::ConfigDir() / "work-files")) {
            std::string text = ReadFile(record.path());
            if (text.find("\t" + std::to_string(child.pid) + "\t") == std::string::npos) continue;
            const size_t host = text.find('\t') + 1;
            if (row == "another machine") text.replace(host, text.find('\t', host) - host, "elsewhere");
            if (row.find("..") != std::string::npos)
                text += "N " + (work / ".." / ".." / "user" / "a.txt").string() + "\n";
            WriteFile(record.path(), text);
        }
        if (row.find("link") != std::string::npos)
            fs::remove_all(work / "VIDEO_TS"), fs::create_directory_symlink(dir / "dvd", work / "VIDEO_TS");
        platform::RemoveStaleWorkFiles();
        EXPECT_EQ(left().size(), row == "another machine" ? 2u : 0u) << testing::PrintToString(left());
        for (const auto& [file, bytes] : users) EXPECT_EQ(ReadFile(file), bytes) << file;
    }
}

// A pipe, endless devices, and a link or another's file at this process's record name in the record folder: the
// clean-up and the hold neither wait nor read without end, the record takes a free name, the planted ones stay.
TEST(WorkFiles, SpecialFilesInTheRecordFolderAreNeitherReadNorWritten) {
    testsupport::TempDir dir;
    const fs::path records = platform::ConfigDir() / "work-files";
    const std::string first = platform::CreateWorkFile(dir.path().string(), "work", nullptr);
    const std::string own = fs::directory_iterator(records)->path().filename();  // this process's record name
    platform::ForgetWorkPath(first), fs::remove(first), fs::create_directories(records);
    ASSERT_EQ(::mkfifo((records / "pipe").c_str(), 0600), 0);
    for (const char* device : {"zero", "urandom"}) fs::create_symlink(fs::path("/dev") / device, records / device);
    WriteFile(dir / "target", "the user's file");
    fs::create_symlink(dir / "target", records / own);
    WriteFile(records / (own + ".1"), "someone's file");
    ::alarm(20);  // a hang fails the test
    platform::RemoveStaleWorkFiles();
    EXPECT_TRUE(platform::HoldWorkPaths({(dir / "stream").string()}, nullptr, nullptr, nullptr));
    const std::string work = platform::CreateWorkFile(dir.path().string(), "work", nullptr);
    ::alarm(0);
    EXPECT_EQ(ReadFile(dir / "target"), "the user's file");
    EXPECT_EQ(ReadFile(records / (own + ".1")), "someone's file");
    EXPECT_NE(ReadFile(records / (own + ".2")).find("N " + work + "\n"), std::string::npos);
    platform::ReleaseWorkPaths(), platform::ForgetWorkPath(work);
    EXPECT_FALSE(fs::exists(records / (own + ".2")));
    EXPECT_EQ(fulldisk::NamesIn(dir.path()), (std::set<std::string>{"config", "target", fs::path(work).filename()}));
}

char Holds(const std::vector<std::string>& names) { return platform::HoldWorkPaths(names, nullptr, nullptr, nullptr) ? 'h' : 'x'; }

std::optional<testsupport::Child> racer;

// Two jobs racing for a new lock file, a job killed holding a name (with its record in another settings
// folder, or with none), and the user's own lock files: after the holds, the program's lock files are gone.
// A job killed just after it gave its lock file its name leaves nothing after the next job's clean-up.
TEST(NameHold, LockFilesOfTheProgramGoWhoeverHoldsThemLastAndTheUsersStay) {
    for (const std::string row : {"race", "killed, held from another settings folder", "killed without a record",
                                  "the user's empty", "the user's with text", "cut off after the link"}) {
        SCOPED_TRACE(row);
        testsupport::TempDir dir;
        const std::string stream = (dir / "tmp.m1v").string(), lock = stream + ".lock";
        const std::string users = row.back() == 't' ? "the user's text" : "";
        if (row[0] == 't') testsupport::WriteFile(lock, users);
        if (row[0] == 'k') {  // with no settings folder to take its record, or with its own
            if (row.back() == 'd') setenv("TESSMAR_CONFIG_DIR", "/dev/null/config", 1);
            testsupport::Child killed([&] { return Holds({stream}); }, true);
            ASSERT_EQ(killed.Answer(), 'h');
            killed.Done();
            setenv("TESSMAR_CONFIG_DIR", (dir / (row.back() == 'r' ? "other" : "config")).c_str(), 1);
        }
        if (row[0] == 'c') {
            const pid_t killed = fork();
            if (killed == 0) killAfterLink = true, Holds({stream}), _exit(0);
            ASSERT_TRUE(::waitpid(killed, nullptr, 0) == killed && fs::exists(lock));
            platform::RemoveStaleWorkFiles();
            EXPECT_EQ(fulldisk::NamesIn(dir.path()), std::set<std::string>{"config"});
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
        EXPECT_EQ(fs::exists(lock) ? testsupport::ReadFile(lock) : "gone", row[0] == 't' ? users : "gone");
    }
}

// A name is held where it is written (a link there is replaced, a folder is one whatever its spelling); names cut
// for their lock's name stay apart; under umask 077 the locks hold another account's job too (run as root, as CI is).
TEST(NameHold, ANameIsHeldWhereItIsWrittenWhateverTheAccount) {
    testsupport::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory_symlink(dir.path(), dir / "via");
    const fs::path stream = dir / "tmp.m1v", target = dir / "user.m1v";
    testsupport::WriteFile(target, "the user's stream");
    fs::create_symlink(target, stream);
    const std::string shared(250, 'n'), first = (dir / (shared + "aaaaa")).string();
    const mode_t previous = ::umask(077);
    ASSERT_EQ(Holds({(dir / "via" / "tmp.m1v").string(), first}), 'h');
    ::umask(previous);
    fs::remove(stream);
    testsupport::WriteFile(stream, "the first pass's stream");
    testsupport::Child other([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 'e';
        return char('0' + (Holds({stream.string()}) == 'x') + 2 * (Holds({first}) == 'x') +
                    4 * (Holds({target.string(), (dir / (shared + "bbbbb")).string()}) == 'h'));
    });
    EXPECT_EQ(other.Answer(), '7');
    other.Done();
    platform::ReleaseWorkPaths();
    // Names of 251 to 255 bytes of 2-, 3- and 4-byte characters, cut for their lock's and their work file's names:
    // whole characters as the C library reads them; two names that differ only at their end keep locks of their own.
    const locale_t reading = uselocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr));
    const auto utf8 = [](const fs::path& name) { return std::mbstowcs(nullptr, name.c_str(), 0) != size_t(-1); };
    for (const std::string character : {"\u00e9", "\u20ac", "\U0001d11e"})
        for (size_t bytes = 251; bytes <= 255; ++bytes) {
            std::string name(bytes % character.size(), 'n');
            while (name.size() < bytes) name += character;
            const fs::path lock = platform::LockFileFor((dir / name).string());
            const std::string work = platform::CreateFileBeside((dir / name).string(), nullptr);
            EXPECT_TRUE(utf8(lock.filename()) && utf8(fs::path(work).filename())) << lock << "\n" << work;
            name.replace(bytes - character.size(), character.size(), character.size(), 'z');  // only its end differs
            EXPECT_NE(lock, platform::LockFileFor((dir / name).string()));
            platform::ForgetWorkPath(work), fs::remove(work);
        }
    freelocale(uselocale(reading));
}

}  // namespace
