// Whole MPEG-1 jobs through RunEncoding from an AVI with PCM sound: system streams
// through the job's own multiplexer and through the library, and Video-CD streams,
// each decoding to its last byte with picture and sound starting together; and jobs
// whose target disk is full or read-only, which fail, say why and keep the user's file.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "job/JobDriver.h"
#include "job/JobMessages.h"
#include "job/Profile.h"
#include "mux/Mplex.h"
#include "platform/Format.h"
#include "platform/MessageBox.h"
#include "platform/ResStrings.h"
#include "settings/EncoderSettings.h"
#include "settings/JobState.h"
#include "settings/Report.h"
#include "settings/RunState.h"
#include "tests/mux/JobStreamChecks.h"
#include "tests/platform/FullDisk.h"
#include "tests/platform/riff_writer.h"
#include "tests/support/JobTestSupport.h"
#include "tests/support/SystemStreamCheck.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;

namespace {

using jobcheck::ExpectPlayableStream;

class SystemJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitEncoderLibrary(), 1); }

    void SetUp() override {
        if (!testsupport::HaveTool("ffmpeg") || !testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
        testsupport::ResetJobHooks();
    }

    // A multiplexed MPEG-1 job on an AVI of `frames` pictures with stereo PCM, its
    // outputs in `folder`.
    void Job(const testsupport::TestAvi& avi, const fs::path& folder, bool made = false) {
        ASSERT_TRUE(made || testsupport::MakeTestAvi(dir_ / "in.avi", avi) == 0);
        ASSERT_NO_FATAL_FAILURE(testsupport::AviJobSettings(dir_ / "in.avi", avi, 3, folder));
        EncoderSettingsRecord& e = EncoderSettings;
        e.suppressWarnings = 1;
        e.deleteTempVideo = e.deleteTempAudio = 0;
    }

    testsupport::TempDir dir_;
};

// Every text the boxes showed, each on its own line.
std::string Shown(const platform::ScriptedMessageBoxes& boxes) {
    std::string shown;
    for (const std::string& t : boxes.Texts()) shown += t + "\n";
    return shown;
}

// When the silences (beeps start) and the black stretches (flashes start) of `file` end, by ffmpeg's detectors.
std::pair<std::vector<double>, std::vector<double>> BeepsAndFlashes(const std::string& file) {
    std::string log;
    RunCommand("ffmpeg -nostats -i '" + file + "' -af silencedetect=d=0.1 -vf blackdetect=d=0.1 -f null - 2>&1", &log);
    std::pair<std::vector<double>, std::vector<double>> ends;
    for (size_t at = 0; (at = log.find("_end:", at)) != std::string::npos; ++at)
        (log.compare(at - 5, 5, "black") ? ends.first : ends.second).push_back(std::atof(log.c_str() + at + 5));
    return ends;
}

TEST_F(SystemJobTest, SystemStreamsAndVideoCdsDecodeToTheirLastByte) {
    struct Case { const char* name; int streamType, useNewMux; testsupport::TestAvi avi; };
    const Case cases[] = {
        // Sound at 11.025 and 22.05 kHz is encoded at 44.1 kHz.
        {"job multiplexer", kStreamTypeMpeg1, 0, {96, 64, "25", 30, 11025, 2}},
        {"library system stream", kStreamTypeMpeg1, 1, {96, 64, "25", 30, 22050, 1}},
        {"Video-CD", kStreamTypeVideoCd, 1, {352, 288, "25", 30, 44100, 2}},
        {"job multiplexer", kStreamTypeMpeg1, 0, {96, 64, "25", 30, 22050, 1}},
        {"library system stream", kStreamTypeMpeg1, 1, {96, 64, "25", 30, 11025, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Job(c.avi, dir_.path()));
        EncoderSettingsRecord& e = EncoderSettings;
        std::tie(e.streamType, e.useNewMux) = std::tie(c.streamType, c.useNewMux);
        if (c.streamType == kStreamTypeVideoCd) e.bitRate = 1150000.0, e.audioBitRate = 224;
        // 224 kbit/s in stereo, 2,926-byte frames at 11.025 kHz; two packets in 4096-byte
        // packs, which the job's multiplexer writes and the library says it does not.
        e.audioBitRateIndex = 6, e.muxPackSize = 4096, e.muxPacketsPerPack = 2;
        platform::ScriptedMessageBoxes boxes;
        ASSERT_TRUE(RunEncoding(nullptr) == 1 && JobResult == 0) << (boxes.Shown().empty() ? "" : boxes.Texts()[0]);
        const std::string shown = boxes.Shown().empty() ? "" : boxes.Texts().back();
        EXPECT_EQ(shown.find("applied: 2 packets per pack") != std::string::npos, c.useNewMux == 1) << shown;
        EXPECT_EQ(shown.find("4096 bytes (it writes 2048") != std::string::npos, c.useNewMux && c.streamType == 1) << shown;
        ExpectPlayableStream(e.outputFileName, e.tempVideoFileName, e.tempAudioFileName, c.avi.frames, 1.0 / 25,
                             1152.0 / 44100);
        EXPECT_EQ(jobcheck::Probe(e.outputFileName, "a").substr(0, 10), "mp2\n44100\n");
        if (c.streamType == kStreamTypeVideoCd) { EXPECT_EQ(fs::file_size(e.outputFileName) % 2324, 0u); }
    }
}

// An AVI cut short after the job opened it, in the video pass (read ahead on a worker thread) or in the audio pass,
// a target disk that fills up while the stream is written, and one mounted read-only: the job fails with the real
// cause (the reader's reason, not only where it failed), and the user's earlier file stays, no work file beside it.
TEST_F(SystemJobTest, AFailingInputOrTargetFailsTheJobWithItsReasonAndKeepsTheUsersFile) {
    for (const std::string failure : {"Failed to read frame 19 from AVI file: ",
                                      "Failed to read the sound of the AVI file at ", "cannot write",
                                      "read-only file system"}) {
        SCOPED_TRACE(failure);
        const bool cut = failure[0] == 'F';
        fulldisk::SmallTmpfs disk;
        if (!cut && !disk.mounted()) GTEST_SKIP() << disk.reason();
        ASSERT_NO_FATAL_FAILURE(Job({96, 64, "25", 30, 44100, 2}, dir_.path()));
        EncoderSettingsRecord& e = EncoderSettings;
        e.streamType = kStreamTypeMpeg1;
        if (!cut) e.outputFileName = (disk / "out.mpg").string();
        const std::string earlier = "the user's earlier system stream", source = ReadFile(dir_ / "in.avi");
        testsupport::WriteFile(e.outputFileName, earlier);
        ASSERT_EQ(failure[0] == 'r' ? ::mount(nullptr, disk.root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "") : 0, 0);
        size_t at = source.find("movi");
        for (int picture = 0; picture < 20 && at != std::string::npos; ++picture) at = source.find("00dc", at + 4);
        ASSERT_NE(at, std::string::npos);
        MessagePumpHooks hooks;  // cut at picture 20 after the pass's first picture or sound
        auto& pass = failure.find("frame") != std::string::npos ? hooks.updateVideoProgress : hooks.updateAudioProgress;
        if (cut) pass = [this, at] { fs::resize_file(dir_ / "in.avi", at); };
        SetMessagePumpHooks(hooks);
        platform::ScriptedMessageBoxes boxes;
        RunEncoding(nullptr);
        EXPECT_EQ(std::pair(JobResult, MultiplexDone), std::pair(-1, 0));
        std::string shown = Shown(boxes);
        for (char& c : shown) c = cut ? c : char(std::tolower(c));
        const size_t failed = shown.find(failure);
        ASSERT_NE(failed, std::string::npos) << shown;
        EXPECT_TRUE(!cut || shown.find('\n', failed) > shown.find(": ", failed + failure.size() - 2) + 10) << shown;
        EXPECT_EQ(std::pair(ReadFile(e.outputFileName), ReadFile(dir_ / "in.avi")),
                  std::pair(earlier, cut ? source.substr(0, at) : source));
        // Nothing of the job's own is left beside the output.
        for (const std::string& name : fulldisk::NamesIn(fs::path(e.outputFileName).parent_path()))
            EXPECT_TRUE(cut ? name.find(".tmp-") == std::string::npos : name == "out.mpg") << name;
    }
}

// A flash under a beep each second, frames 20-29 dropped (FFmpeg's writer stores empty chunks) or pictures
// damaged: every frame of the range and the sound kept, each flash within a frame of its beep, and the box names
// the damaged frames of the range only (not frame 0, which the open decodes, nor those a DivX 3 range passes from
// the key picture before it), near their chunks where the codec reorders pictures. The same for mencoder's
// B-picture files (no drops), whose sound starts the decoder's delay late.
TEST_F(SystemJobTest, DropsAndADamagedPictureKeepEveryFlashUnderItsBeep) {
    const std::string avi = (dir_ / "in.avi").string();
    struct Row { std::string codec; std::vector<int> damaged; int first; std::string named; };
    const std::string xvid = "mpeg4 -vtag XVID -bf 2 -g 12";
    const Row rows[] = {{xvid, {}, 0, ""}, {"libx264 -bf 3 -x264-params b-pyramid=normal", {}, 0, ""},
                        {"mjpeg", {9}, 0, "at 1 of its frames: 10."}, {"mjpeg", {0, 40}, 25, "at 1 of its frames: 41."},
                        {"msmpeg4 -g 25", {39, 55}, 40, "at 1 of its frames: 56."},
                        {xvid, {99}, 0, "in 1 of its chunks, near frame 100."},
                        {"-ovc lavc -lavcopts vcodec=mpeg4:vmax_b_frames=2:vqscale=3", {}, 0, ""},
                        {"-ovc x264 -x264encopts bframes=3:b_pyramid=normal:qp=20", {}, 0, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codec + " from " + std::to_string(r.first));
        const bool mencoder = r.codec[0] == '-', whole = mencoder || !r.damaged.empty();
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i \"color=black:s=96x64:r=25:d=6,drawbox=c=white:t=fill:enable="
                             "'eq(mod(n\\,25)\\,12)',select='not(between(n\\,20\\,29))+" + std::to_string(whole) +
                             "'\" -f lavfi -i \"aevalsrc='if(lt(mod(t-0.48\\,1)\\,0.04)\\,0.5*sin(2*PI*1000*t)\\,0)':s=44100:d=6:"
                             "c=stereo\" -fps_mode passthrough -c:a pcm_s16le -pix_fmt yuv420p -q:v 3 -c:v " +
                             (mencoder ? "mjpeg " + avi + ".src.avi" : r.codec + " " + avi)), 0);
        if (mencoder) { ASSERT_EQ(RunCommand("mencoder " + avi + ".src.avi -o " + avi + " -oac copy " + r.codec + " >/dev/null 2>&1"), 0); }
        std::string file = ReadFile(avi);
        size_t at = file.find("movi");
        for (int picture = 0; picture <= (r.damaged.empty() ? -1 : r.damaged.back()); ++picture) {
            at = file.find("00dc", at + 4);
            const size_t size = std::min(200, uint8_t(file[at + 4]) | uint8_t(file[at + 5]) << 8);  // within the chunk
            if (std::count(r.damaged.begin(), r.damaged.end(), picture)) file.replace(at + 8, size, size, '\0');
        }
        testsupport::WriteFile(avi, file);
        for (const char* kept : {"tmp.m1v", "tmp.mp2"}) fs::remove(dir_ / kept);
        ASSERT_NO_FATAL_FAILURE(Job({96, 64, "25", 150, 44100, 2}, dir_.path(), true));
        EncoderSettings.firstFrame = r.first, EncoderSettings.framesToEncode = 150 - r.first;
        platform::ScriptedMessageBoxes boxes;
        RunEncoding(nullptr);
        ASSERT_EQ(JobResult, 0);
        EXPECT_TRUE(boxes.Texts().size() == size_t(!r.named.empty()) && Shown(boxes).find(r.named) != std::string::npos)
            << Shown(boxes);
        const EncoderSettingsRecord& e = EncoderSettings;
        ExpectPlayableStream(e.outputFileName, e.tempVideoFileName, e.tempAudioFileName, 150 - r.first, 1.0 / 25,
                             1152.0 / 44100);
        const auto [beeps, flashes] = BeepsAndFlashes(e.outputFileName);  // one of each a second, then the stream's end
        ASSERT_GE(std::min(beeps.size(), flashes.size()), 5u);
        for (size_t i = 0; i + 1 < std::min(beeps.size(), flashes.size()); ++i)
            EXPECT_NEAR(flashes.at(i), beeps.at(i), 1.0 / 25) << i;
    }
}

// The job's multiplexer over 30 s streams of our encoder and of ffmpeg, constant and variable
// rate, at each pack layout of system streams: no unit late, no buffer overflowing.
TEST_F(SystemJobTest, ThirtySecondStreamsAreCleanAtEveryPackLayout) {
    const testsupport::TestAvi avi{352, 288, "25", 750, 44100, 2};
    ASSERT_EQ(testsupport::MakeTestAvi(dir_ / "in.avi", avi), 0);
    std::vector<std::string> videos;
    for (int rateControl : {kRateConstant, kRateVariable}) {
        ASSERT_NO_FATAL_FAILURE(testsupport::AviJobSettings(dir_ / "in.avi", avi, 3, dir_.path(), videos.empty() ? "c" : "v"));
        EncoderSettings.deleteTempVideo = EncoderSettings.deleteTempAudio = 0, EncoderSettings.rateControl = rateControl;
        EncoderSettings.bitRate = 1150000.0, EncoderSettings.audioBitRateIndex = 6;  // 224 kbit/s
        platform::ScriptedMessageBoxes boxes;
        RunEncoding(nullptr);
        videos.push_back(EncoderSettings.tempVideoFileName);
    }
    for (const char* rate : {"-b:v 1150k -minrate 1150k -maxrate 1150k", "-q:v 5 -maxrate 2000k"}) {
        videos.push_back((dir_ / (std::to_string(videos.size()) + ".m1v")).string());
        ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=352x288:rate=25 -t 30 -c:v mpeg1video -bufsize 327680 "
                             "-g 12 -bf 2 " + std::string(rate) + " '" + videos.back() + "'"), 0);
    }
    for (int i = 0; i < 48; ++i) {  // stream, constant rate, packets per pack, pack size
        const int pack = i % 2 ? 2324 : 2048, packets = i / 2 % 3 + 1;
        EncoderSettings.muxConstantRate = i / 6 % 2;
        ASSERT_EQ(MultiplexMpeg1SystemStream(EncoderSettings.tempAudioFileName, videos[i / 12], dir_ / "out.mpg", pack,
                                             packets, 4, 46), 0) << i << " " << MuxMessageText;
        const streamcheck::Report check = streamcheck::CheckSystemStreamFile(dir_ / "out.mpg");
        EXPECT_TRUE(check.Ok()) << i << " " << check.Summary();
    }
}

// Under each whole beep of an output lies, within a picture, the first picture of the beep's second.
int BeepsUnderTheirPictures(const std::string& out) {
    std::string pcm, gray;
    RunCommand("ffmpeg -v error -i '" + out + "' -map 0:a -ac 1 -f s16le -", &pcm);
    RunCommand("ffmpeg -v error -i '" + out + "' -map 0:v -vf scale=1:1 -pix_fmt gray -f rawvideo -", &gray);
    const double audioStart = jobcheck::Times(out, "a").start, videoStart = jobcheck::Times(out, "v").start;
    auto at = [&pcm](size_t i) { return int16_t(uint8_t(pcm[2 * i]) | uint8_t(pcm[2 * i + 1]) << 8); };
    int beeps = 0;
    for (size_t i = 0, quiet = 0; i + 8820 < pcm.size() / 2; ++i, ++quiet) {
        if (std::abs(at(i)) < 4000 || std::exchange(quiet, 0) < 4410) continue;  // onsets after 0.1 s of silence
        int crossings = 0;
        for (size_t j = i + 882; j < i + 7497; ++j) crossings += (at(j) < 0) != (at(j + 1) < 0);
        const long second = std::lround((crossings / 0.3 - 400) / 200);
        const auto picture = std::find_if(gray.begin(), gray.end(), [second](char y) {
            return std::lround((uint8_t(y) - 12) / 21.7) == second; }) - gray.begin();
        EXPECT_NEAR(videoStart + double(picture) / 25, audioStart + double(i) / 44100, 0.04) << "second " << second;
        ++beeps;
    }
    return beeps;
}

// 10-s clips marking each second k of the AVI's time line (pictures of level 20 + 20k, 0.2-s beeps of
// 400 + 200k Hz; coded 96 x 64, the header naming 80 x 48), picture, sound or both starting late, or the
// rate only in the main header (40 000 or 33 367 us per frame): each range keeps its sound under its
// pictures, with and without frame-rate conversion. A range without sound of its own is refused at
// Start, multiplexed or not; sound after the video's end is left by the probe.
TEST_F(SystemJobTest, StreamsThatStartLateKeepTheirPlaceAgainstEachOther) {
    const std::string avi = (dir_ / "in.avi").string();
    struct Row {  // the clip (rate, the streams' starts, the sound's length, rate only in the main header), the range, a refusal's words
        const char* rate; int pictures, samples, soundSeconds, first, count; const char* refusal = ""; bool mainRate = false; };
    const Row rows[] = {
        {"25", 10, 0, 10, 0, 60}, {"25", 10, 0, 10, 50, 60}, {"25", 10, 0, 10, 137, 60}, {"25", 10, 0, 10, 137, 1},
        {"25", 10, 17640, 10, 0, 60}, {"25", 10, 17640, 10, 50, 60}, {"25", 10, 17640, 10, 137, 60},
        {"25", 10, 17640, 10, 137, 1}, {"30000/1001", 10, 0, 10, 0, 60}, {"30000/1001", 10, 0, 10, 137, 1},
        {"25", 10, 0, 10, 50, 60, "", true}, {"30000/1001", 10, 0, 10, 137, 60, "", true},
        {"25", 0, 44100, 2, 0, 100},
        {"25", 10, 0, 10, 240, 10, "it ends at 10.00 s, no later than the first picture encoded (10.00 s)"},
        {"25", 0, 44100, 2, 100, 40, "it ends at 3.00 s, no later than the first picture encoded (4.00 s)"},
        {"25", 0, 44100, 2, 0, 20, "it starts at 1.00 s, after the last picture encoded (0.80 s)"},
        {"25", 0, 441000, 2, 0, 1, "AVI audio stream starts after the video stream ends"}};
    std::string made;
    for (const Row& r : rows) {
        const std::string clip = r.rate + (" " + std::to_string(r.pictures)) + " " + std::to_string(r.samples) + (r.mainRate ? " main" : "");
        SCOPED_TRACE(clip + " " + std::to_string(r.first) + "+" + std::to_string(r.count));
        if (clip != std::exchange(made, clip)) {
            const std::string late = std::to_string(r.pictures / (r.rate[0] == '2' ? 25 : 30000 / 1001.0)),
                              sound = std::to_string(r.samples / 44100.0);
            ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i \"color=s=96x64:d=10:r=" + std::string(r.rate) +
                                 ",format=yuv420p,geq=lum='20+20*floor(T+" + late + ")':cb=128:cr=128\" -f lavfi -i "
                                 "\"aevalsrc='if(lt(mod(t+" + sound + ",1),0.2),0.5*sin(2*PI*(400+200*floor(t+" +
                                 sound + "))*t),0)':s=44100:c=stereo:d=" + std::to_string(r.soundSeconds) +
                                 "\" -c:v mjpeg -c:a pcm_s16le '" + avi + "'"), 0);
            std::string file = ReadFile(avi);
            for (size_t at = file.find("strh"); at != std::string::npos; at = file.find("strh", at + 4))
                for (int i = 0; i < 4; ++i)  // dwStart
                    file[at + 36 + i] = char((file.compare(at + 8, 4, "vids") ? r.samples : r.pictures) >> (8 * i));
            file.replace(file.find("strf") + 12, 8, std::string("\x50\0\0\0\x30\0\0\0", 8));  // 80 x 48
            if (r.mainRate)  // the video's scale and rate 0, the main header's microseconds per frame
                file.replace(file.find("strh") + 28, 8, std::string(8, '\0')).replace(file.find("avih") + 8, 2, r.rate[0] == '2' ? "\x40\x9c" : "\x57\x82");
            testsupport::WriteFile(avi, file);
        }
        const bool afterVideo = r.samples >= 441000, refused = *r.refusal && !afterVideo;
        platform::ScriptedMessageBoxes boxes;
        ASSERT_NO_FATAL_FAILURE(testsupport::AviJobSettings(avi, {96, 64, r.rate, 250, afterVideo ? 0 : 44100, 2}, 3,
                                                            dir_.path()));
        EncoderSettings.encodeAudio = 1;
        EncoderSettings.keepOriginalDuration = r.rate[0] != '2';
        std::tie(EncoderSettings.firstFrame, EncoderSettings.framesToEncode) = std::tie(r.first, r.count);
        // A job that writes the elementary streams alone is refused in the same words.
        EXPECT_NE(refused ? StartRefusal(false).find(r.refusal) : 0, std::string::npos);
        EXPECT_EQ(RunEncoding(nullptr), refused ? 0 : 1);
        const std::string shown = Shown(boxes);
        EXPECT_NE(shown.find(r.refusal), std::string::npos) << shown;
        EXPECT_EQ(std::filesystem::exists(dir_ / "out.m1v"), afterVideo);
        if (*r.refusal) continue;
        ASSERT_EQ(JobResult, 0) << shown;
        EXPECT_GE(BeepsUnderTheirPictures(EncoderSettings.outputFileName), 2);
    }
}

// A capture without an index, its sound in 7056-byte PCM chunks (one per picture): the job keeps
// its sound, and the tone's onset lies within a frame of the picture that turns white with it,
// as in the same file with its index.
TEST_F(SystemJobTest, ACaptureWithoutIndexKeepsItsSoundUnderItsPictures) {
    ASSERT_EQ(RunCommand("cd '" + dir_.path().string() + "' && ffmpeg -v error -f lavfi -i \"color=black:s=96x64:r=25:d=2,"
                         "drawbox=c=white:t=fill:enable='gte(t,1)'\" -q:v 3 f%d.jpg && ffmpeg -v error -f lavfi -i "
                         "\"aevalsrc='if(gte(t,1),0.5*sin(2*PI*440*t),0)':s=44100:d=2:c=stereo\" -f s16le pcm.raw"), 0);
    const std::string pcm = ReadFile(dir_ / "pcm.raw");  // 50 chunks of 7056 bytes
    std::vector<riff::Piece> pieces;
    for (size_t f = 0; f < 50; ++f)
        pieces.insert(pieces.end(), {{0, "", ReadFile(dir_ / ("f" + std::to_string(f + 1) + ".jpg"))},
                                     {1, "", pcm.substr(f * 7056, 7056)}});
    const std::vector<riff::Stream> streams = {{"vids", "MJPG", 1, 25, 0, 0, riff::Bitmap(96, 64, 24, "MJPG")},
                                               {"auds", "", 4, 176400, 0, 4, riff::Wave(2, 44100, 16)}};
    for (riff::Index index : {riff::Index::None, riff::Index::Movi}) {
        testsupport::WriteFile(dir_ / "in.avi", riff::Write(streams, pieces, {.index = index}));
        platform::ScriptedMessageBoxes boxes;
        ASSERT_NO_FATAL_FAILURE(testsupport::AviJobSettings(dir_ / "in.avi", {96, 64, "25", 50, 44100, 2}, 3, dir_.path()));
        EncoderSettings.suppressWarnings = 1;
        ASSERT_TRUE(RunEncoding(nullptr) == 1 && JobResult == 0) << (boxes.Texts().empty() ? "" : boxes.Texts()[0]);
        const auto [beeps, flashes] = BeepsAndFlashes(EncoderSettings.outputFileName);
        EXPECT_NEAR(beeps.at(0), flashes.at(0), 0.04);
    }
}

}  // namespace
