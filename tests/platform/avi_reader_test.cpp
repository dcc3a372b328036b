// The AVI reader against ffmpeg and ffprobe: counts and rates, decoded frames in
// and out of order, PCM samples, and damaged files.
#include "platform/AviFile.h"
#include "platform/AviInternal.h"
#include "tests/platform/avi_media_util.h"
#include "tests/platform/riff_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>

#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using avitest::MakeMedia;
using avitest::VideoSource;

namespace {

struct Opened {
    std::unique_ptr<AviFile> file;
    AviStream *video = nullptr, *audio = nullptr;
};

Opened Open(const std::filesystem::path& path, AviStatus expected = AviStatus::Ok) {
    Opened o;
    EXPECT_EQ(AviFile::Open(path.string(), &o.file), expected) << path;
    if (o.file) o.video = o.file->GetStream(kAviStreamVideo, 0), o.audio = o.file->GetStream(kAviStreamAudio, 0);
    return o;
}

std::vector<uint8_t> PixelsOf(const uint8_t* dib) {
    BitmapInfoHeader h = BitmapInfoHeader::Load(dib);
    return std::vector<uint8_t>(dib + BitmapInfoHeader::kSize, dib + BitmapInfoHeader::kSize + h.PixelBytes());
}

// Each frame of `order` read through `getter` has the pixels `expected(n)`.
template <class Expected> void ExpectFrames(AviFrameGetter& getter, const std::vector<int>& order, Expected expected) {
    for (int n : order) {
        const uint8_t* dib = getter.GetFrame(n);
        ASSERT_TRUE(dib) << n << ": " << getter.LastError();
        EXPECT_TRUE(PixelsOf(dib) == expected(n)) << "frame " << n;
    }
}

class AviReader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    testsupport::TempDir dir;
};

// Frames of uncompressed and lossless streams are exactly ffmpeg's own RGB
// output, turned bottom-up and padded; the order of reading does not matter.
// Without a wanted format the getter hands out the stream's own RGB layout
// (`bits`), an 8-bit one with the palette that maps to ffmpeg's RGB. An index that
// calls every picture of a stream with B pictures a key picture ("mpeg4k"): the
// getter starts only at pictures the decoder finds to be key pictures.
TEST_F(AviReader, FramesEqualFfmpegRgbInAnyOrder) {
    struct Case { const char* name; int width, height; const char* rate, *codec; int bits; };
    const Case cases[] = {
        {"bgr24", 350, 38, "25", "-c:v rawvideo -pix_fmt bgr24", 24},
        {"rgb555", 350, 38, "30000/1001", "-c:v rawvideo -pix_fmt rgb555le", 16},
        {"pal8", 62, 20, "25", "-c:v rawvideo -pix_fmt pal8", 8},
        {"ffv1", 350, 38, "25", "-c:v ffv1", 24},
        {"huffyuv", 64, 36, "30000/1001", "-c:v huffyuv", 24},
        {"mjpeg", 96, 64, "25", "-c:v mjpeg -q:v 4", 24},
        {"mpeg4b", 176, 144, "25", "-c:v mpeg4 -bf 2 -g 5 -q:v 4", 24},
        {"mpeg4k", 96, 64, "25", "-c:v mpeg4 -bf 2 -g 5 -q:v 4", 24},
    };
    const int frames = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / (std::string(c.name) + ".avi");
        ASSERT_TRUE(MakeMedia(path, VideoSource(c.width, c.height, c.rate, frames) + " " + c.codec));
        if (std::string(c.name) == "mpeg4k") {  // every idx1 entry flagged, where ffmpeg flagged 2
            std::string bytes = testsupport::ReadFile(path);
            int keys = 0;
            for (size_t e = bytes.rfind("idx1") + 8; e + 16 <= bytes.size(); e += 16)
                keys += (bytes[e + 4] & 0x10) != 0, bytes[e + 4] = char(bytes[e + 4] | 0x10);
            ASSERT_EQ(keys, 2);
            testsupport::WriteFile(path, bytes);
        }
        Opened o = Open(path);
        ASSERT_TRUE(o.video);
        AviStreamInfo info;
        ASSERT_EQ(o.video->GetInfo(&info), AviStatus::Ok);
        EXPECT_EQ(std::to_string(info.length) + " " + std::to_string(info.rate) + "/" + std::to_string(info.scale),
                  avitest::Probe(path, "v", "nb_frames") + " " + avitest::Probe(path, "v", "r_frame_rate"));
        EXPECT_EQ(std::vector<int64_t>({info.width, info.height, o.file->Info().width, o.file->Info().length,
                                        info.handler == kAviHandlerDib}),
                  std::vector<int64_t>({c.width, c.height, c.width, frames, c.bits < 24 || c.name[0] == 'b'}));

        std::string ref = avitest::FfmpegOutput(path, "-f rawvideo -pix_fmt bgr24");
        ASSERT_EQ(ref.size(), size_t(c.width) * c.height * 3 * frames);
        BitmapInfoHeader want = Rgb24Header(c.width, c.height);
        std::unique_ptr<AviFrameGetter> getter;
        ASSERT_EQ(AviFrameGetter::Open(o.video, &want, &getter), AviStatus::Ok);
        std::vector<std::vector<uint8_t>> inOrder;
        for (int n = 0; n < frames; ++n) {
            const uint8_t* dib = getter->GetFrame(n);
            ASSERT_TRUE(dib) << n << ": " << getter->LastError();
            const BitmapInfoHeader h = BitmapInfoHeader::Load(dib);
            EXPECT_EQ(std::vector<int64_t>({h.bitCount, h.width, h.height, int64_t(h.sizeImage)}), std::vector<int64_t>({24, c.width, c.height, h.PixelBytes()}));
            inOrder.push_back(PixelsOf(dib));
            EXPECT_TRUE(inOrder.back() == avitest::FrameRows(ref, n, c.width, c.height)) << "frame " << n;
        }
        auto seen = [&](int n) { return inOrder[size_t(n)]; };
        ASSERT_NO_FATAL_FAILURE(ExpectFrames(*getter, {5, 2, 6, 0, 3, 3, 1, 6, 4}, seen));
        EXPECT_TRUE(!getter->GetFrame(frames) && !getter->GetFrame(-1));
        // A second getter that starts with a jump sees the same pictures.
        ASSERT_EQ(AviFrameGetter::Open(o.video, &want, &getter), AviStatus::Ok);
        ASSERT_NO_FATAL_FAILURE(ExpectFrames(*getter, {6, 4, 5}, seen));
        const uint8_t* dib = AviFrameGetter::Open(o.video, nullptr, &getter) == AviStatus::Ok ? getter->GetFrame(1) : nullptr;
        ASSERT_TRUE(dib);
        const BitmapInfoHeader h = BitmapInfoHeader::Load(dib);
        EXPECT_EQ(std::vector<int64_t>({h.bitCount, h.compression, h.width, h.height}), std::vector<int64_t>({c.bits, kBiRgb, c.width, c.height}));
        const uint8_t *table = dib + 40, *top = reinterpret_cast<const uint8_t*>(ref.data()) + c.width * c.height * 3;
        for (int x = 0; c.bits == 8 && x < c.width; ++x) {
            const uint8_t index = table[1024 + (c.height - 1) * h.RowBytes() + x];  // last row in memory is the top
            EXPECT_EQ(std::vector<uint8_t>({table[4 * index], table[4 * index + 2]}), std::vector<uint8_t>({top[3 * x], top[3 * x + 2]}));
        }
    }
}

// Frames marked with their numbers; [from, to] removed before encoding, the time line kept (empty chunks where FFmpeg's
// writer or a capture stores them), or cut, damaged (there the decoder's guess: FFmpeg's picture at most 3 frames back),
// ended by a placeholder, stored again with every chunk a key picture, with an index or without, or the index's first or
// every key flag cleared. Every frame, read by jumps and in order, shows the last picture at or before it (or the first).
TEST_F(AviReader, EveryFrameShowsTheLastPictureAtOrBeforeIt) {
    enum Edit { kNone, kEmptyFirst, kEmptyLast, kCut10, kNoise70, kPlaceholder, kAllKey, kNoIndex, kFirstNotKey, kNoKey };
    struct Row { const char* codec; Edit edit; int from, to, frames = 100, length = 100; };
    const char* codecs[] = {"mjpeg", "mpeg4 -vtag XVID -bf 2 -g 12", "mpeg2video -bf 2 -g 12",
                            "libx264 -bf 3 -g 25 -sc_threshold 0 -x264-params b-pyramid=normal", "msmpeg4 -g 50"};
    // The cut's first key picture is frame 25's; MPEG-4's chunk 70 is picture 72, the next key picture 78.
    std::vector<Row> rows{{codecs[3], kCut10, 0, 24, 100, 90}, {codecs[0], kNoise70, 70, 70, 150, 150}, {codecs[1], kNoise70, 69, 77, 150, 150},
                          {codecs[1], kPlaceholder, 150, 150, 150, 151}, {codecs[4], kAllKey, -1, -1}, {codecs[4], kNoIndex, -1, -1},
                          {"mpeg4 -vtag XVID -bf 2 -g 50", kFirstNotKey, -1, -1}, {codecs[4], kFirstNotKey, -1, -1},
                          {codecs[1], kNoKey, -1, -1}, {codecs[3], kNoKey, -1, -1}, {codecs[4], kNoKey, -1, -1}};
    for (int c = 0; c < 4; ++c)
        for (Edit e : {kNone, kEmptyFirst, kEmptyLast}) rows.push_back({codecs[c], e, e ? 90 * (e - 1) : 20, e ? 90 * e - 81 : 29});
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.codec) + " edit " + std::to_string(r.edit));
        auto path = dir / "clock.avi";
        const std::string from = std::to_string(r.edit < kCut10 ? r.from : -1), to = std::to_string(r.edit < kCut10 ? r.to : -1);
        ASSERT_TRUE(MakeMedia(path, "-f lavfi -i \"nullsrc=s=128x64:r=25,geq=lum='if(bitand(floor(N/pow(2,floor(X/16)))\\,1)\\,"
                                    "230\\,20)':cb=128:cr=128,trim=end_frame=" + std::to_string(r.frames) + ",select='not("
                                    "between(n\\," + from + "\\," + to + "))'\" -fps_mode passthrough -q:v 3 -c:v " + r.codec));
        const std::string b = testsupport::ReadFile(path);
        std::vector<riff::Piece> v;
        Opened made = Open(path);
        for (const AviChunk& c : made.video->impl().table) v.push_back({0, "", b.substr(size_t(c.pos) + 8, c.size)});
        if (r.edit == kEmptyFirst || r.edit == kEmptyLast) v.insert(r.from ? v.end() : v.begin(), 10, {0, "", ""});
        if (r.edit == kCut10) v.erase(v.begin(), v.begin() + 10);
        for (size_t i = 0; r.edit == kNoise70 && i < v[70].data.size(); ++i) v[70].data[i] = char(i * 151 + 7);
        if (r.edit == kPlaceholder) v.push_back({0, "", std::string("\0\0\1\xB6\x50\x4F", 6)});  // a VOP not coded
        const riff::Stream stream{"vids", "", 1, 25, 0, 0, std::string(made.video->Format().begin(), made.video->Format().end())};
        std::string flags = b;  // FFmpeg's own index, its first or every key flag cleared
        for (size_t e = flags.rfind("idx1") + 8, end = r.edit == kNoKey ? flags.size() : e + 16; e + 16 <= end; e += 16) flags[e + 4] &= ~0x10;
        if (r.edit >= kFirstNotKey) testsupport::WriteFile(path, flags);
        else if (r.edit) testsupport::WriteFile(path, riff::Write({stream}, v, {.index = r.edit == kNoIndex ? riff::Index::None : riff::Index::Movi}));
        Opened o = Open(path);
        ASSERT_TRUE(o.video);
        EXPECT_EQ(o.video->Length(), r.length);
        const std::string damaged = r.edit == kNoise70 ? avitest::FfmpegOutput(path, "-fps_mode passthrough -f rawvideo -pix_fmt bgr24") : "";
        auto truth = [&](int n) { const int s = n + (r.edit == kCut10) * 10; return s < r.from || s > r.to ? s : r.from ? r.from - 1 : r.to + 1; };
        std::unique_ptr<AviFrameGetter> getter;
        ASSERT_EQ(AviFrameGetter::Open(o.video, nullptr, &getter), AviStatus::Ok);
        std::vector<int> order{r.length - 1, 10, r.to + 1, r.from, 60, r.to, r.from + 3, 99, r.from - 1};
        for (int n = 0; n < r.length; ++n) order.push_back(n);
        for (int n : order) {
            const uint8_t* dib = getter->GetFrame(n);
            int mark = 0;  // eight blocks across the picture's middle, one bit each
            for (int bit = 0; dib && bit < 8; ++bit) mark |= (dib[40 + 384 * 32 + 48 * bit + 25] > 128) << bit;
            const bool guess = r.edit == kNoise70 && r.from < r.to && n >= r.from && n <= r.to, in = n >= 0 && n < r.length;
            EXPECT_EQ(guess ? truth(n) : dib ? mark : -1, in ? truth(n) : -1) << n;
            bool found = !guess;
            for (int i = n - 3; !found && dib && i <= n; ++i) found = PixelsOf(dib) == avitest::FrameRows(damaged, i, 128, 64);
            EXPECT_TRUE(found) << n;
        }
        std::vector<int64_t> lost(r.edit == kNoise70 ? 1 : r.edit == kCut10 ? 15 : 0);  // the cut's, before its key
        std::iota(lost.begin(), lost.end(), r.edit == kNoise70 ? 70 : 0);  // near their pictures where they reorder
        EXPECT_EQ(std::pair(getter->DamagedFrames(), getter->DamageIsNear()),
                  std::pair(lost, r.codec != codecs[0] && r.codec != codecs[4]));
    }
}

// Chunks no decoder takes (MJPG named, no picture in them) are decoded once each at the open and the stream is
// refused; followed by pictures, every frame read in order (the first picture before it) takes two decodes a chunk.
TEST_F(AviReader, ChunksNoDecoderTakesAreDecodedOnce) {
    ASSERT_TRUE(MakeMedia(dir / "f%d.jpg", VideoSource(32, 16, "25", 10) + " -q:v 3"));
    const std::string pictures = avitest::FfmpegOutput(dir / "f%d.jpg", "-f rawvideo -pix_fmt bgr24");
    for (int undecodable : {1000, 2000, -2000}) {  // negative: 10 pictures follow
        std::vector<riff::Piece> v(size_t(std::abs(undecodable)), {0, "", std::string(100, 'Z')});
        for (int k = 1; undecodable < 0 && k <= 10; ++k) v.push_back({0, "", testsupport::ReadFile(dir / ("f" + std::to_string(k) + ".jpg"))});
        testsupport::WriteFile(dir / "z.avi", riff::Write({{"vids", "MJPG", 1, 25, 0, 0, riff::Bitmap(32, 16, 24, "MJPG")}}, v, {}));
        const int64_t before = AviChunksDecoded();
        Opened o = Open(dir / "z.avi");
        std::unique_ptr<AviFrameGetter> getter;
        const BitmapInfoHeader want = Rgb24Header(32, 16);
        ASSERT_EQ(AviFrameGetter::Open(o.video, &want, &getter), undecodable < 0 ? AviStatus::Ok : AviStatus::DecodeFailed);
        std::vector<int> all(v.size());
        std::iota(all.begin(), all.end(), 0);
        if (getter) ExpectFrames(*getter, all, [&](int n) { return avitest::FrameRows(pictures, std::max(n - 2000, 0), 32, 16); });
        EXPECT_LE(AviChunksDecoded() - before, int64_t(v.size()) * (undecodable < 0 ? 2 : 1)) << undecodable;
    }
}

// PCM comes out as the stream holds it, sample-exact at every start and count,
// also across chunk boundaries.
TEST_F(AviReader, PcmSamplesEqualFfmpegAtAnyPosition) {
    struct Case { const char* codec; int rate, channels, bytesPerSample; const char* raw; };
    const Case cases[] = {{"pcm_s16le", 44100, 2, 2, "s16le"}, {"pcm_s16le", 48000, 1, 2, "s16le"},
                          {"pcm_u8", 11025, 1, 1, "u8"}, {"pcm_u8", 22050, 2, 1, "u8"}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.rate) + " " + std::to_string(c.channels));
        auto path = dir / "sound.avi";
        ASSERT_TRUE(MakeMedia(path, VideoSource(32, 16, "25", 25) + " -f lavfi -i aevalsrc='0.8*sin(440*2*PI*t)|0.5*sin(1250*2*PI*t)':s=" +
                                        std::to_string(c.rate) + ":d=1.0 -c:v rawvideo -c:a " + c.codec + " -ac " + std::to_string(c.channels)));
        Opened o = Open(path);
        ASSERT_TRUE(o.audio);
        AviWaveFormat w;
        ASSERT_TRUE(AviWaveFormat::Load(o.audio->Format().data(), o.audio->Format().size(), &w));
        const int align = c.channels * c.bytesPerSample;
        EXPECT_EQ(std::vector<int64_t>({w.formatTag, w.channels, w.samplesPerSec, w.bitsPerSample, w.blockAlign}), std::vector<int64_t>({kWaveFormatPcm, c.channels, c.rate, c.bytesPerSample * 8, align}));
        std::string ref = avitest::FfmpegOutput(path, "-map 0:a -f " + std::string(c.raw));
        ASSERT_EQ(o.audio->Length() * align, int64_t(ref.size()));
        std::vector<uint8_t> buf(ref.size() + 64);
        int64_t bytes = 0, samples = 0;
        for (int i = 0; i <= 20; ++i) {  // the whole sound, then from random places
            const int64_t start = i ? std::uniform_int_distribution<int64_t>(0, o.audio->Length() - 1)(rng) : 0;
            const int64_t count = i ? std::uniform_int_distribution<int64_t>(1, 3000)(rng) : o.audio->Length();
            ASSERT_EQ(o.audio->ReadSamples(start, count, buf.data(), int64_t(buf.size()), &bytes, &samples), AviStatus::Ok);
            const int64_t expect = std::min(count, o.audio->Length() - start);
            ASSERT_EQ(std::vector<int64_t>({samples, bytes}), std::vector<int64_t>({expect, expect * align}));
            EXPECT_EQ(std::memcmp(buf.data(), ref.data() + start * align, size_t(bytes)), 0) << start << "+" << count;
        }
        // A buffer too small for the request gets what fits.
        ASSERT_EQ(o.audio->ReadSamples(10, 100, buf.data(), 7 * align + align - 1, &bytes, &samples), AviStatus::Ok);
        EXPECT_EQ(samples, 7);
    }
}

TEST_F(AviReader, FilesThatAreNotAviAreRefused) {
    EXPECT_FALSE(Open("", AviStatus::BadArgument).file);
    testsupport::WriteFile(dir / "text.avi", "this is not a video file at all");
    ASSERT_TRUE(MakeMedia(dir / "sound.avi", "-f lavfi -i sine=d=0.2 -f wav"));
    for (const char* name : {"missing.avi", "text.avi", "sound.avi"}) EXPECT_FALSE(Open(dir / name, AviStatus::FileOpenFailed).file);
}

// Truncated and damaged files never crash the reader: whatever opens reads or
// fails cleanly (run under the address sanitizer).
TEST_F(AviReader, DamagedFilesFailCleanly) {
    auto path = dir / "good.avi";
    ASSERT_TRUE(MakeMedia(path, VideoSource(48, 32, "25", 6) +
                                    " -f lavfi -i sine=r=22050:d=0.3 -c:v mpeg4 -bf 1 -g 3 -c:a pcm_s16le"));
    std::string good = testsupport::ReadFile(path);
    std::mt19937 rng(11);
    auto exercise = [&](const std::string& bytes) {
        testsupport::WriteFile(dir / "bad.avi", bytes);
        std::unique_ptr<AviFile> file;
        if (AviFile::Open((dir / "bad.avi").string(), &file) != AviStatus::Ok) return;
        AviStream *v = file->GetStream(kAviStreamVideo, 0), *a = file->GetStream(kAviStreamAudio, 0);
        AviStreamInfo info;
        std::unique_ptr<AviFrameGetter> g;
        BitmapInfoHeader want = v && v->GetInfo(&info) == AviStatus::Ok ? Rgb24Header(info.width, info.height) : BitmapInfoHeader();
        if (want.width && AviFrameGetter::Open(v, &want, &g) == AviStatus::Ok)
            for (int64_t n : {int64_t(3), int64_t(0), info.length - 1, int64_t(1), info.length}) g->GetFrame(n);
        std::vector<uint8_t> buf(20000);
        int64_t read;
        for (int64_t at : {int64_t(0), a ? a->Length() - 10 : 0})
            if (a) a->ReadSamples(at, 4000, buf.data(), 20000, &read, &read);
    };
    for (size_t cut : {size_t(100), good.size() / 3, good.size() / 2, good.size() - 700, good.size() - 1})
        exercise(good.substr(0, cut));
    for (int round = 0; round < 60; ++round) {
        std::string bytes = good;
        for (int i = 0; i <= round % 8; ++i) {  // the headers, which hold the sizes, more often than the pictures
            const size_t at = std::uniform_int_distribution<size_t>(0, (round % 2 ? bytes.size() : 4096) - 1)(rng);
            bytes[at] = char(std::uniform_int_distribution<int>(0, 255)(rng));
        }
        exercise(bytes);
    }
}

// Files of the structures users' files have, by the tests' RIFF writer around MJPEG and PCM that ffmpeg made, and
// those files as stopped captures, indexes that miss chunks and damage leave them: the video's frames, empty chunks
// and palette changes, and the sound's samples and start, are each row's truth; every frame is ffmpeg's decoding of
// the picture shown at it (one that cannot be decoded shows the one before it, and is named as damaged).
TEST_F(AviReader, FileStructuresGiveTheirTablesFramesAndSamples) {
    const int F = 12, kPicture = 32 * 16 * 3, kSound = 7056;
    ASSERT_TRUE(MakeMedia(dir / "f%d.jpg", VideoSource(32, 16, "25", F) + " -q:v 3"));
    std::vector<std::string> jpeg;  // of odd sizes, for the index that rounds them up
    for (int k = 1; k <= F; ++k) jpeg.push_back(testsupport::ReadFile(dir / ("f" + std::to_string(k) + ".jpg"))), jpeg.back().resize(jpeg.back().size() | 1);
    const std::string pictures = avitest::FfmpegOutput(dir / "f%d.jpg", "-f rawvideo -pix_fmt bgr24");
    std::string grey(1024, 0), inverted = std::string(4, '\0') + grey;  // colour table; palette change of 256 entries
    for (size_t i = 0; i < 1024; ++i) grey[i] = char(i % 4 < 3 ? i / 4 : 0), inverted[i + 4] = char(i % 4 < 3 ? 255 - i / 4 : 0);
    std::string pcm;
    testsupport::RunCommand("ffmpeg -v error -f lavfi -i sine=f=440:r=44100:d=10 -ac 2 -f s16le -", &pcm);
    enum { kDrops = 1, kEndEmpty = 2, kSoundFirst = 4, kRaw = 8, kPads = 16, kNoPicture = 32, kCut = 64,
           kLate = 128, kByteUnits = 256, kPalette = 512, kHuge = 1024, kDamaged = 2048, kEightBit = 4096 };
    // What becomes of the file once written, as each row's name says (frame 5's picture or sound, frames 3-7).
    enum Edit { kAsWritten, kStopped, kKilled, kOdmlFirstRiff, kNoVideo37, kNoSound37, kNoPreload, kNoSound,
                kNoLastThird, kVideoPastEnd, kSoundPastEnd, kHeaderTenfold, kIndexTenfold, kZeroHeader, kZero18,
                kOverwrite, kZeros64K, kRewriteVideo, kRewriteSound, kReverse, kJunk };
    struct Row { const char* name; int kind; riff::Options o; int frames, empty, changes; int64_t samples, soundStart; Edit edit = kAsWritten; int count = F; };
    const riff::Options none{.index = riff::Index::None};
    const Row rows[] = {
        {"idx1 from movi", 0, {}, 12, 0, 0, 21168, 0},
        {"idx1 from the file's start", 0, {.index = riff::Index::File}, 12, 0, 0, 21168, 0},
        {"sound before picture, idx1 grouped", kSoundFirst, {.grouped = true}, 12, 0, 0, 21168, 0},
        {"idx1 sizes rounded up to even", 0, {.even = true}, 12, 0, 0, 21168, 0},
        {"idx1 past the file's end", 0, {.pastEnd = true}, 12, 0, 0, 21168, 0},
        {"idx1 lists every chunk twice", 0, {.twice = true}, 24, 0, 0, 42336, 0},
        {"no index, 7056-byte PCM chunks", 0, none, 12, 0, 0, 21168, 0},
        {"no index, MJPEG drops", kDrops, none, 12, 3, 0, 21168, 0},
        {"cut capture", kCut, none, 12, 0, 0, 19404, 0},
        {"OpenDML frame index", 0, {.index = riff::Index::OpenDml}, 12, 0, 0, 21168, 0},
        {"OpenDML field index", 0, {.index = riff::Index::Field}, 12, 0, 0, 21168, 0},
        {"OpenDML empty super indexes", 0, {.index = riff::Index::OpenDml, .emptySuper = true}, 12, 0, 0, 21168, 0},
        {"OpenDML across an AVIX", 0, {.index = riff::Index::OpenDml, .avix = 13}, 12, 0, 0, 21168, 0},
        {"rec lists", 0, {.rec = true}, 12, 0, 0, 21168, 0},
        {"JUNK before hdrl, sound at 1 s", kLate, {.junk = true}, 12, 0, 0, 21168, 44100},
        {"movi size 0", 0, {.index = riff::Index::None, .moviSizeZero = true}, 12, 0, 0, 21168, 0},
        {"MJPEG, empty chunks at the end", kEndEmpty, {}, 12, 3, 0, 21168, 0},
        {"uncompressed, sample size, start 10", kRaw, {}, 12, 0, 0, 21168, 0},
        {"PCM in one chunk over 1 GiB", kHuge, {.index = riff::Index::None, .tail = 1u << 30}, 12, 0, 0, 268456624, 0},
        {"pads before the video", kPads, {}, 12, 0, 0, 21168, 0},
        {"no picture chunk", kNoPicture, {}, 0, 0, 0, 0, 0},
        {"palette change at frame 75", kPalette, {}, 150, 0, 1, 0, 0, kAsWritten, 150},
        {"sound at 1.00 s, header in bytes", kByteUnits, {}, 12, 0, 0, 21168, 44100},
        {"capture stopped", 0, none, 12, 0, 0, 21168, 0, kStopped},
        {"capture stopped in its second RIFF", 0, {.avix = 12}, 12, 0, 0, 21168, 0, kStopped},
        {"capture killed", 0, none, 12, 0, 0, 21168, 0, kKilled},
        {"capture killed in its second RIFF", 0, {.avix = 12}, 12, 0, 0, 21168, 0, kKilled},
        {"OpenDML cut in its AVIX, super index of the first RIFF", kCut, {.index = riff::Index::OpenDml, .avix = 12}, 12, 0, 0, 19404, 0, kOdmlFirstRiff},
        {"idx1 without 5 pictures", 0, {}, 12, 0, 0, 21168, 0, kNoVideo37},
        {"idx1 without 5 sound chunks", 0, {}, 12, 0, 0, 21168, 0, kNoSound37},
        {"idx1 without the first sound chunk", kSoundFirst, {}, 12, 0, 0, 21168, 0, kNoPreload},
        {"idx1 without sound", 0, {}, 12, 0, 0, 21168, 0, kNoSound},
        {"idx1 without the last third", 0, {}, 12, 0, 0, 21168, 0, kNoLastThird},
        {"idx1 naming a picture past the end", 0, {}, 12, 0, 0, 21168, 0, kVideoPastEnd},
        {"idx1 naming a sound chunk past the end", 0, {}, 12, 0, 0, 21168, 0, kSoundPastEnd},
        {"a sound header's size ten times idx1's", 0, {}, 12, 0, 0, 21168, 0, kHeaderTenfold},
        {"idx1's size of a sound chunk ten times its header's", 0, {}, 12, 0, 0, 21168, 0, kIndexTenfold},
        {"a picture's header zeroed under idx1", 0, {}, 12, 0, 0, 21168, 0, kZeroHeader},
        {"the first 18 headers zeroed under idx1", 0, {}, 12, 0, 0, 21168, 0, kZero18},
        {"200 KB overwritten under idx1", 0, {}, 250, 0, 0, 441000, 0, kOverwrite, 250},
        {"a picture's header zeroed, no index", kDamaged, none, 11, 0, 0, 21168, 0, kZeroHeader},
        {"odd chunks without pad bytes, no index", 0, {.index = riff::Index::None, .noPad = true}, 12, 0, 0, 21168, 0},
        {"64 KiB of zeros, no index", kDamaged, none, 12, 0, 0, 21168, 0, kZeros64K},
        {"a picture written again at the end", 0, {}, 12, 0, 0, 21168, 0, kRewriteVideo},
        {"a sound chunk written again at the end", 0, {}, 12, 0, 0, 21168, 0, kRewriteSound},
        {"idx1 naming frames 60-69 in reverse", 0, {}, 80, 0, 0, 141120, 0, kReverse, 80},
        {"JUNK and LIST INFO among the chunks", 0, {}, 12, 0, 0, 21168, 0, kJunk},
        {"8-bit sound, idx1 sizes rounded up to even", kEightBit, {.even = true}, 12, 0, 0, 5304, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int v = r.kind & kPads, frames = r.count, w = r.kind & kPalette ? 8 : 32, h = w == 8 ? 2 : 16;
        std::vector<riff::Stream> streams(size_t(v), {"pads", "", 1, 25, 0, 0, ""});
        const bool raw = r.kind & kRaw, bytes = r.kind & kByteUnits;  // bytes: a sound header counting bytes
        streams.push_back({"vids", raw ? "DIB " : "MJPG", 1, 25, raw ? 10u : 0u, raw ? uint32_t(kPicture) : 0u,
                           r.kind & kPalette ? riff::Bitmap(8, 2, 8) + grey
                                             : riff::Bitmap(32, 16, 24, raw ? std::string(4, '\0') : "MJPG")});
        const bool eight = r.kind & kEightBit;  // 8-bit mono at 11025 Hz: chunks of 441 bytes
        streams.push_back({"auds", "", bytes || eight ? 1u : 4u, eight ? 11025u : 176400, bytes ? 176400u : r.kind & kLate ? 44100u : 0u,
                           bytes || eight ? 1u : 4u, eight ? riff::Wave(1, 11025, 8) : riff::Wave(2, 44100, 16)});
        std::vector<riff::Piece> pieces;
        std::vector<int> picture;  // per piece: the picture a video chunk holds (-1 none)
        for (int f = 0; f < frames; ++f) {
            const bool empty =
                (r.kind & kDrops && f >= 4 && f < 7) || (r.kind & kEndEmpty && f >= 9) || r.kind & kNoPicture;
            std::string data = jpeg[size_t(f) % F];
            if (r.kind & kPalette) for (size_t i = data.assign(16, 0).size(); i-- > 0;) data[i] = char(i * 16 + size_t(f));
            const auto rows = avitest::FrameRows(pictures, f % F, 32, 16);
            if (raw) data.assign(rows.begin(), rows.end());
            if (r.kind & kPalette && f == 75) pieces.push_back({v, "pc", inverted}), picture.push_back(-1);
            const riff::Piece a{v + 1, "", r.kind & (kHuge | kPalette) ? "" : pcm.substr(size_t(f) * kSound, eight ? 441 : kSound)};
            if (r.kind & kSoundFirst) pieces.push_back(a), picture.push_back(-1);
            pieces.push_back({v, "", empty ? "" : data}), picture.push_back(empty ? -1 : r.kind & kPalette ? f : f % F);
            if (!(r.kind & (kSoundFirst | kPalette | kHuge))) pieces.push_back(a), picture.push_back(-1);
            if (r.edit == kJunk && f == 5) pieces.insert(pieces.end(), {{-1, "JUNK", std::string(100, '\0')}, {-1, "LIST", "INFO" + riff::Chunk("ISFT", "x")}}), picture.resize(pieces.size(), -1);
        }
        if (r.kind & kHuge) pieces.push_back({v + 1, "", pcm.substr(0, F * kSound)}), picture.push_back(-1);
        std::vector<size_t> where;
        std::string file = riff::Write(streams, pieces, r.o, &where);
        // The truth of what the edits do: a piece lost is of no stream, a picture overwritten -2 (the one before it).
        if (r.kind & kCut) pieces.back().stream = -1;
        const size_t idx1 = file.find("idx1") + 8, movi = file.find("movi"), lastRiff = file.rfind("RIFF"), lastMovi = file.find("movi", lastRiff);
        // Frame 5's picture (or its sound) and frame 0's pieces.
        const size_t five = r.edit == kRewriteSound ? 11 : 10, picture0 = r.kind & kSoundFirst ? 1 : 0, sound0 = picture0 ^ 1;
        auto sizes = [&] { riff::Put32(file, movi - 4, std::min(file.find("idx1"), file.size()) - movi), riff::Put32(file, 4, file.size() - 8); };
        auto entries = [&](auto keep) {  // idx1 without the entries of the pieces `keep` refuses
            std::string body;
            for (size_t k = 0; k < pieces.size(); ++k) body += keep(k) ? file.substr(idx1 + 16 * k, 16) : "";
            file.replace(idx1 - 4, 4 + 16 * pieces.size(), riff::U32(body.size()) + body), sizes();
        };
        switch (r.edit) {
            case kStopped: case kKilled:  // the last RIFF ends where its chunks begin; its movi list is 4 bytes or -4104
                riff::Put32(file, lastRiff + 4, lastMovi - 4 - lastRiff), riff::Put32(file, lastMovi - 4, r.edit == kStopped ? 4 : 0xFFFFEFF8);
                break;
            case kOdmlFirstRiff:
                for (size_t i = file.find("indx"); i != std::string::npos; i = file.find("indx", i + 1)) riff::Put32(file, i + 12, 1);
                file.resize(where.back() + 100);
                break;
            case kNoVideo37: case kNoSound37: entries([&](size_t k) { return k % 2 != (r.edit == kNoVideo37 ? picture0 : sound0) || k / 2 < 3 || k / 2 > 7; }); break;
            case kNoPreload: case kNoSound: entries([&](size_t k) { return k % 2 != sound0 || (r.edit == kNoPreload && k > 1); }); break;
            case kNoLastThird: entries([&](size_t k) { return k / 2 < F * 2 / 3; }); break;
            case kVideoPastEnd: case kSoundPastEnd: riff::Put32(file, idx1 + 16 * (10 + (r.edit == kSoundPastEnd)) + 8, 0x7FFFFFF0); break;
            case kHeaderTenfold: riff::Put32(file, where[11] + 4, 10 * kSound); break;
            case kIndexTenfold: riff::Put32(file, idx1 + 16 * 11 + 12, 10 * kSound); break;
            case kZeroHeader: file.replace(where[10], 8, 8, '\0'), pieces[10].stream = r.o.index == riff::Index::None ? -1 : v; break;
            case kZero18: for (size_t k = 0; k < 18; ++k) file.replace(where[k], 8, 8, '\0'); break;
            case kOverwrite:  // from frame 100's picture to frame 126's: about 200 KB
                for (size_t k = 200; k < 252; ++k) pieces[k].data.assign(pieces[k].data.size(), '\0'), picture[k] = -1 - int(k % 2 == 0);
                file.replace(where[200], where[252] - where[200], where[252] - where[200], '\0');
                break;
            case kZeros64K: file.insert(where[10], 65536, '\0'), sizes(); break;
            case kRewriteVideo: case kRewriteSound:  // again before idx1, the index naming it there
                pieces[five].data = five == 10 ? jpeg[9] : pcm.substr(100 * kSound, kSound), picture[five] = five == 10 ? 9 : -1;
                riff::Put32(file, idx1 + 16 * five + 8, idx1 - 8 - movi), file.insert(idx1 - 8, riff::Chunk(riff::Id(streams, size_t(pieces[five].stream)), pieces[five].data));
                sizes();
                break;
            case kReverse:  // the entries of frames 60-69's pictures
                for (size_t f = 60; f < 65; ++f)
                    std::swap_ranges(&file[idx1 + 32 * f], &file[idx1 + 32 * f + 16], &file[idx1 + 32 * (129 - f)]), std::swap(picture[2 * f], picture[2 * (129 - f)]);
                break;
            default: break;
        }
        std::vector<int> shown;  // per frame: the picture shown
        std::vector<int64_t> damaged;
        std::string sound;
        for (size_t k = 0; k < pieces.size(); ++k) {
            for (int twice = r.o.twice ? 2 : 1; pieces[k].kind != "pc" && twice > 0; --twice) {
                // An index rounding an odd 8-bit chunk up to even counts one sample more: the chunk's last, again.
                if (pieces[k].stream == v + 1) sound += pieces[k].data + std::string(eight, pieces[k].data.back());
                if (pieces[k].stream != v) continue;
                if (picture[k] == -2) damaged.push_back(int64_t(shown.size()));
                shown.push_back(picture[k] >= 0 ? picture[k] : shown.empty() ? -1 : shown.back());
            }
        }
        if (r.kind & kHuge) sound = pcm.substr(0, kSound);
        const auto path = dir / "row.avi";
        testsupport::WriteFile(path, file.substr(0, file.size() - (r.kind & kCut && !r.edit ? 100 : 0)));
        if (r.kind & kHuge) {  // sparse, the chunk's last bytes the first of the sound
            std::filesystem::resize_file(path, file.size() + r.o.tail);
            std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                    .seekp(int64_t(file.size() + r.o.tail) - kSound) << sound;
        }
        Opened o = Open(path, r.kind & kNoPicture ? AviStatus::NoPictures : AviStatus::Ok);
        if (!o.file) continue;
        int empty = 0, changes = 0;
        for (const auto& c : o.video->impl().table) empty += c.size == 0, changes += c.paletteChange;
        EXPECT_EQ(std::vector<int64_t>({o.video->Length(), empty, changes, o.video->Start(), o.audio->Length(),
                                        o.audio->Start(), o.file->Info().damaged}),
                  std::vector<int64_t>({r.frames, r.empty, r.changes, raw ? 10 : 0, r.samples, r.soundStart, (r.kind & kDamaged) != 0}));
        const std::string ref = r.kind & kPalette ? avitest::FfmpegOutput(path, "-f rawvideo -pix_fmt bgr24") : pictures;
        const BitmapInfoHeader want = Rgb24Header(w, h);
        std::vector<int> all(size_t(r.frames));
        std::iota(all.begin(), all.end(), 0);
        for (const auto& order : {all, {r.frames * 3 / 5, 1, r.frames - 1}}) {  // then a fresh getter that jumps
            std::unique_ptr<AviFrameGetter> getter;
            EXPECT_EQ(AviFrameGetter::Open(o.video, &want, &getter), AviStatus::Ok);
            EXPECT_EQ(int(shown.size()), r.frames) << "the row's truth";
            if (!getter || int(shown.size()) != r.frames) break;
            EXPECT_NO_FATAL_FAILURE(ExpectFrames(*getter, order, [&](int n) { return avitest::FrameRows(ref, shown[size_t(n)], w, h); }));
            EXPECT_EQ(order.size() == all.size() ? getter->DamagedFrames() : damaged, damaged);
        }
        std::string got(sound.size(), '\0');
        int64_t count = int64_t(sound.size()) / (eight ? 1 : 4), at = o.audio->Start() + o.audio->Length() - count, read = 0;
        EXPECT_EQ(o.audio->ReadSamples(at, count, got.data(), int64_t(got.size()), &read, &read), AviStatus::Ok);
        EXPECT_TRUE(got == sound);
    }
}

// Captures as other programs' writers leave them when stopped: GStreamer's avimux stopped by SIGINT without its end
// message, mencoder killed, each once its file has passed 700 000 bytes. Every frame FFmpeg reads of the file is read,
// and each beep (one a second) sounds under its picture (its number in blocks across it), within one frame.
TEST_F(AviReader, InterruptedCapturesOfOtherWritersReadWhole) {
    if (!testsupport::HaveTool("gst-launch-1.0") || !testsupport::HaveTool("mencoder")) GTEST_SKIP() << "no GStreamer or mencoder";
    const std::string yuv = dir / "v.yuv", wav = dir / "a.wav", pcm = dir / "a.raw", avi = dir / "capture.avi";
    ASSERT_TRUE(MakeMedia(pcm, "-f lavfi -i \"nullsrc=s=64x48:r=25,geq=lum='if(bitand(floor(N/pow(2\\,floor(X/8)))\\,1)\\,230\\,20)':cb=128:"
                               "cr=128\" -f lavfi -i \"aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.8*sin(2*PI*1000*t)\\,0)':s=44100:d=10\" -map 0 -frames:v "
                               "250 -f rawvideo -pix_fmt yuv420p " + yuv + " -map 1 -ac 2 -c:a pcm_s16le " + wav + " -map 1 -ac 2 -f s16le"));
    const std::string pictures = testsupport::ReadFile(yuv);
    const std::pair<std::string, int> writers[] = {
        {"gst-launch-1.0 -q fdsrc fd=0 ! rawvideoparse width=64 height=48 format=i420 framerate=25/1 ! jpegenc ! queue ! "
         "avimux name=m ! filesink location=" + avi + " filesrc location=" + wav + " ! wavparse ! queue ! m.", SIGINT},
        {"mencoder - -demuxer rawvideo -rawvideo w=64:h=48:fps=25:format=i420 -audiofile " + pcm + " -audio-demuxer rawaudio "
         "-rawaudio channels=2:rate=44100:samplesize=2 -oac pcm -ovc lavc -lavcopts vcodec=mjpeg -o " + avi, SIGKILL}};
    std::signal(SIGPIPE, SIG_IGN);
    for (const auto& [command, stop] : writers) {
        SCOPED_TRACE(command);
        std::filesystem::remove(avi);
        FILE* in = popen(("echo $$ >" + avitest::Quote(dir / "pid") + "; exec " + command + " >/dev/null 2>&1").c_str(), "w");
        ASSERT_TRUE(in);
        auto written = [&] { std::error_code e; return std::filesystem::file_size(avi, e) > 700000 && !e; };
        // The pictures go to the writer as it takes them; once the file has passed the size it is stopped.
        for (size_t at = 0; at < pictures.size() && !written(); at += 4608) std::fwrite(&pictures[at], 1, 4608, in), std::fflush(in);
        for (int wait = 0; wait < 1000 && !written(); ++wait) usleep(10000);
        kill(std::stoi(testsupport::ReadFile(dir / "pid")), stop), pclose(in);
        EXPECT_EQ(testsupport::ReadFile(avi).find("idx1"), std::string::npos) << "the writer ended by itself";

        Opened o = Open(avi);
        ASSERT_TRUE(o.video && o.audio);
        EXPECT_EQ(std::to_string(o.video->Length()), avitest::Probe(avi, "v", "nb_read_frames -count_frames"));
        std::unique_ptr<AviFrameGetter> getter;
        ASSERT_EQ(AviFrameGetter::Open(o.video, nullptr, &getter), AviStatus::Ok);
        std::vector<int16_t> sound(size_t(o.audio->Length()) * 2);
        int64_t bytes = 0, samples = 0, beeps = 0;
        ASSERT_EQ(o.audio->ReadSamples(o.audio->Start(), o.audio->Length(), sound.data(), int64_t(sound.size()) * 2, &bytes, &samples), AviStatus::Ok);
        for (int64_t s = 0, quiet = 441; s < samples; ++s) {
            // A beep's first loud sample after 10 ms of quiet.
            if (std::abs(sound[size_t(2 * s)]) < 16000 ? ++quiet : std::exchange(quiet, 0) < 441) continue;
            const int64_t frame = ((o.audio->Start() + s) * 25 + 22050) / 44100 - o.video->Start();
            const uint8_t* dib = frame < o.video->Length() ? getter->GetFrame(frame) : nullptr;
            int mark = 0;
            for (int bit = 0; dib && bit < 8; ++bit) mark |= (dib[40 + 24 * 64 * 3 + (8 * bit + 4) * 3 + 1] > 128) << bit;
            EXPECT_LE(std::abs(mark - (mark + 12) / 25 * 25), 1) << "a beep at sample " << s << " under picture " << mark;
            beeps += dib != nullptr;
        }
        EXPECT_GE(beeps, 2);
    }
}

// Files made to cost much, each opened in a child process: its status, frame count and peak memory
// (getrusage) beyond what it held at its start, under an address-space limit where the sanitizer allows one.
TEST_F(AviReader, CostFilesStayBoundedByTheirSize) {
    // The 65 536 palettes of a stream that takes up the most changes a file may have are 64 MiB: in 32 MiB
    // of address space they are refused as lack of memory.
    struct Row { const char* name; std::string file; AviStatus status; int64_t frames, peakMb = 100; rlim_t roomMb = 2048; };
    const Row rows[] = {
        {"82 KB of overlapping indexes", riff::StackedIndexes(640, 6372), AviStatus::Ok, 6372 - 4 * 639},
        {"164 KB of overlapping indexes", riff::StackedIndexes(1280, 12782), AviStatus::Ok, 12782 - 4 * 1279},
        {"328 KB of overlapping indexes", riff::StackedIndexes(2560, 25602), AviStatus::Ok, 25602 - 4 * 2559},
        {"100 000 empty movi lists beside 100 stream lists", riff::EmptyMovis(100, 100000), AviStatus::Ok, 1},
        {"two streams of 65 535 palette changes", riff::PaletteChanges(2, 65535), AviStatus::BadFile, -1},
        {"one stream of 65 536 palette changes", riff::PaletteChanges(1, 65536), AviStatus::Ok, 65536, 160},
        {"the same in 32 MiB", riff::PaletteChanges(1, 65536), AviStatus::OutOfMemory, -1, 100, 32},
    };
    // The child's status, frames and MB at the peak, where the test reads them (-1 when it ended unexpectedly).
    int64_t* got = static_cast<int64_t*>(mmap(nullptr, 24, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
#ifdef __SANITIZE_ADDRESS__
        if (r.roomMb < 2048) continue;
#endif
        testsupport::WriteFile(dir / "cost.avi", r.file);
        got[0] = got[1] = got[2] = -1;
        if (fork() == 0) {
            long pages = 0, resident = 0;
            std::ifstream("/proc/self/statm") >> pages >> resident;
#ifndef __SANITIZE_ADDRESS__
            const rlimit room{rlim_t(pages) * 4096 + (r.roomMb << 20), rlim_t(pages) * 4096 + (r.roomMb << 20)};
            setrlimit(RLIMIT_AS, &room);
#endif
            [&]() noexcept {  // a throw ends the child
                std::unique_ptr<AviFile> file;
                got[1] = (got[0] = int64_t(AviFile::Open((dir / "cost.avi").string(), &file))) ? -1 : file->GetStream(kAviStreamVideo, 0)->Length();
            }();
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            got[2] = (usage.ru_maxrss * 1024 - resident * sysconf(_SC_PAGESIZE)) >> 20;
            _exit(0);
        }
        wait(nullptr);
        EXPECT_EQ(std::vector<int64_t>({got[0], got[1]}), std::vector<int64_t>({int64_t(r.status), r.frames}));
        EXPECT_LT(got[2], r.peakMb) << "MB at the peak";
    }
    munmap(got, 24);
}

}  // namespace
