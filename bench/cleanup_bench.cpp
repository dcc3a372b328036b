// Times the clean-up a job runs at Start over the work record of an ended process
// with 16 000 and with 116 000 entries (the larger fills the 1 MiB a record is read
// to), and prints both times: the cost should grow with the entries, not their square.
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
        fs::create_directories(records);
        std::ofstream(records / "ended", std::ios::binary) << text;
        const auto start = std::chrono::steady_clock::now();
        platform::RemoveStaleWorkFiles();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (fs::exists(records / "ended")) {
            std::fprintf(stderr, "the record of %ld entries was not taken\n", count);
            result = 1;
        }
        std::printf("%7ld entries (%zu bytes): %.3f s\n", count, text.size(), seconds);
    }
    fs::remove_all(folder);
    return result;
}
