// Times the clean-up a job runs at Start over the work record of an ended process
// with 16 000 and with 116 000 entries (the larger fills the 1 MiB a record is read
// to), then over a record of one path 100 000 and 500 000 folders deep (the deeper
// fills that 1 MiB with one line), and prints the times: the cost should grow with
// the entries and with a path's depth, not with their squares.
//
//   cleanup_bench [entries...]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Ini.h"
#include "platform/System.h"

namespace fs = std::filesystem;

namespace {

// A short name for entry n: four letters or digits.
std::string ShortName(long n) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    for (int i = 0; i < 4; ++i, n /= 62) name += letters[n % 62];
    return name;
}

// The header line of a record left by a process that has ended: a child notes a path and ends.
std::string EndedOwnersHeader(const fs::path& records) {
    const pid_t child = ::fork();
    if (child == 0) _exit(platform::RecordWorkPath("/nothing-here") ? 0 : 1);
    int status = 1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) return std::string();
    std::string header;
    for (const auto& entry : fs::directory_iterator(records)) {
        std::ifstream in(entry.path());
        std::getline(in, header);
        fs::remove(entry.path());
    }
    return header;
}

// Writes `text` as the record of an ended process, runs the clean-up and prints its time
// after `what`; false when the record was not taken.
bool TimeCleanUp(const fs::path& records, const std::string& text, const std::string& what) {
    fs::create_directories(records);
    std::ofstream(records / "ended", std::ios::binary) << text;
    const auto start = std::chrono::steady_clock::now();
    platform::RemoveStaleWorkFiles();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s (%zu bytes): %.3f s\n", what.c_str(), text.size(), seconds);
    if (!fs::exists(records / "ended")) return true;
    std::fprintf(stderr, "the record of %s was not taken\n", what.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atol(argv[i]));
    if (counts.empty()) counts = {16000, 116000};
    char pattern[] = "/tmp/cleanup-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder(pattern);
    ::setenv("TESSMAR_CONFIG_DIR", folder.c_str(), 1);
    const fs::path records = platform::ConfigDir() / "work-files";
    const std::string header = EndedOwnersHeader(records);
    int result = header.empty() ? 1 : 0;
    for (long count : counts) {
        if (result != 0) break;
        // One line per entry, and a tenth as many lines that drop a path no entry has.
        std::string text = header + "\n";
        for (long n = 0; n < count; ++n) text += "N /" + ShortName(n) + "\n";
        for (long n = 0; n < count / 10; ++n) text += "D /" + ShortName(count + n) + "\n";
        if (!TimeCleanUp(records, text, std::to_string(count) + " entries")) result = 1;
    }
    // One line naming a path of one-letter folders.
    for (long depth : {100000L, 500000L}) {
        if (result != 0) break;
        std::string text = header + "\nN ";
        for (long n = 0; n < depth; ++n) text += "/a";
        text += "/f\n";
        if (!TimeCleanUp(records, text, "one path of " + std::to_string(depth) + " folders")) result = 1;
    }
    fs::remove_all(folder);
    return result;
}
