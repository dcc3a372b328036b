// Reads the sound of an AVI the way the audio pass pulls it (1152 sample frames
// at a time, start to end) from two files that hold the same 180 s of 16-bit
// stereo PCM: one whose sound is one chunk after the pictures, and one whose
// sound is interleaved with them in chunks of one picture's time. Prints both
// times: they should be near each other.
//
//   avi_sound_bench [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/AviFile.h"
#include "tests/platform/riff_writer.h"

namespace {

// Seconds to read the whole sound of `path`; negative when it cannot be read.
double ReadSound(const std::string& path, int64_t* samples) {
    const auto begin = std::chrono::steady_clock::now();
    std::unique_ptr<platform::AviFile> file;
    if (platform::AviFile::Open(path, &file) != platform::AviStatus::Ok) return -1;
    platform::AviStream* audio = file->GetStream(platform::kAviStreamAudio, 0);
    if (!audio) return -1;
    std::vector<uint8_t> block(1152 * 4);
    *samples = 0;
    for (int64_t at = audio->Start(); at < audio->Start() + audio->Length();) {
        int64_t bytes = 0, got = 0;
        if (audio->ReadSamples(at, 1152, block.data(), int64_t(block.size()), &bytes, &got) != platform::AviStatus::Ok ||
            got <= 0)
            return -1;
        at += got;
        *samples += got;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    if (seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: avi_sound_bench [seconds, 1 to 3600]\n");
        return 2;
    }
    const int frames = seconds * 25, chunk = 44100 / 25 * 4;
    std::string pcm(size_t(frames) * chunk, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 7 + i / 4096);
    const std::vector<riff::Stream> streams = {{"vids", "", 1, 25, 0, 0, riff::Bitmap(4, 4, 8) + std::string(1024, '@')},
                                               {"auds", "", 4, 176400, 0, 4, riff::Wave(2, 44100, 16)}};
    std::vector<riff::Piece> oneChunk, interleaved;
    for (int f = 0; f < frames; ++f) {
        oneChunk.push_back({0, "", std::string(16, char(f))});
        interleaved.push_back(oneChunk.back());
        interleaved.push_back({1, "", pcm.substr(size_t(f) * chunk, size_t(chunk))});
    }
    oneChunk.push_back({1, "", pcm});
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder = std::string(tmp && *tmp ? tmp : "/tmp");
    const std::string base = (folder / ("avi_sound_bench_" + std::to_string(getpid()))).string();
    const std::string files[2] = {base + "_one.avi", base + "_interleaved.avi"};
    std::ofstream(files[0], std::ios::binary) << riff::Write(streams, oneChunk, {});
    std::ofstream(files[1], std::ios::binary) << riff::Write(streams, interleaved, {});
    int rc = 0;
    for (const std::string& f : files) {
        int64_t samples = 0;
        const double t = ReadSound(f, &samples);
        std::printf("%-12s %d s of sound, %lld sample frames read in %.3f s\n",
                    &f == &files[0] ? "one chunk:" : "interleaved:", seconds, static_cast<long long>(samples), t);
        if (t < 0 || samples != int64_t(frames) * 1764) rc = 1;
        std::filesystem::remove(f);
    }
    return rc;
}
