// What opening an AVI file reads: an indexed, interleaved file of MJPEG pictures
// and 16-bit stereo PCM (5 minutes by default), with and without a `rec ` list
// per picture. Prints the read system calls and bytes of the reader's open
// (with its trial decode of frame 0) and of FFmpeg's avformat_open_input and
// avformat_find_stream_info of the same file in the same process, from the
// process's own I/O counters (syscr and rchar of /proc/self/io). The open
// should make no more than twice FFmpeg's reads.
//
//   avi_open_bench [seconds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/AviFile.h"
#include "tests/platform/riff_writer.h"

namespace {

struct Io {
    long long calls = 0, bytes = 0;
};

Io Counters() {
    std::ifstream in("/proc/self/io");
    Io io;
    for (std::string key; in >> key;) {
        long long value = 0;
        in >> value;
        if (key == "syscr:") io.calls = value;
        if (key == "rchar:") io.bytes = value;
    }
    return io;
}

template <class Open> Io Measure(Open open) {
    const Io before = Counters();
    if (!open()) return {-1, -1};
    const Io after = Counters();
    return {after.calls - before.calls, after.bytes - before.bytes};
}

bool OwnOpen(const std::string& path) {
    std::unique_ptr<platform::AviFile> file;
    return platform::AviFile::Open(path, &file) == platform::AviStatus::Ok && file->Info().length > 0;
}

bool FfmpegOpen(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return false;
    const bool ok = avformat_find_stream_info(ctx, nullptr) >= 0;
    avformat_close_input(&ctx);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    if (seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: avi_open_bench [seconds, 1 to 3600]\n");
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                         ("avi_open_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // 25 different pictures of about 8 KB, shown in turn.
    const std::string made = (folder / "p%02d.jpg").string();
    if (std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 25 -q:v 5 '" +
                     made + "'").c_str()) != 0) {
        std::fprintf(stderr, "avi_open_bench: ffmpeg could not make the pictures\n");
        return 1;
    }
    std::vector<std::string> pictures;
    for (int i = 1; i <= 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.jpg", i);
        std::ifstream in(folder / name, std::ios::binary);
        pictures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const int frames = seconds * 25, chunk = 44100 / 25 * 4;
    const std::vector<riff::Stream> streams = {{"vids", "MJPG", 1, 25, 0, 0, riff::Bitmap(320, 240, 24, "MJPG")},
                                               {"auds", "", 4, 176400, 0, 4, riff::Wave(2, 44100, 16)}};
    std::vector<riff::Piece> pieces;
    for (int f = 0; f < frames; ++f) {
        pieces.push_back({0, "", pictures[size_t(f) % pictures.size()]});
        pieces.push_back({1, "", std::string(size_t(chunk), char(f))});
    }
    int rc = 0;
    std::printf("%d s, indexed (idx1), interleaved  read calls  bytes read\n", seconds);
    for (const bool rec : {false, true}) {
        const std::string path = (folder / (rec ? "rec.avi" : "plain.avi")).string();
        const std::string file = riff::Write(streams, pieces, {.rec = rec});
        std::ofstream(path, std::ios::binary) << file;
        const Io own = Measure([&] { return OwnOpen(path); }), ffmpeg = Measure([&] { return FfmpegOpen(path); });
        std::printf("%s (%.0f MB)\n", rec ? "with rec lists" : "without rec lists", file.size() / 1e6);
        std::printf("  the reader's open            %10lld  %10lld\n", own.calls, own.bytes);
        std::printf("  FFmpeg's open and stream info %9lld  %10lld\n", ffmpeg.calls, ffmpeg.bytes);
        if (own.calls < 0 || ffmpeg.calls < 0 || own.calls > 2 * ffmpeg.calls) rc = 1;
    }
    if (!std::getenv("AVI_OPEN_BENCH_KEEP")) std::filesystem::remove_all(folder);
    if (rc) std::printf("the open read more than twice as often as FFmpeg, or failed\n");
    return rc;
}
