// Profile files: the default profile byte for byte, round trips, older
// headers and section layouts, clamps, refusals, summaries and matrices.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <tuple>
#include <vector>

#include "engine/EngineState.h"
#include "job/AviSource.h"
#include "job/Profile.h"
#include "platform/MessageBox.h"
#include "settings/AudioRates.h"
#include "settings/EncoderSettings.h"
#include "settings/Report.h"
#include "settings/RunState.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kCaption[] = " Tessmar ";

[[maybe_unused]] const bool kDataFound =
    testsupport::RequireSourceFiles({"tests/job/data/default.prf", "tests/job/data/distinct.prf"});

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const char* eol = "\n") {
    std::string text;
    for (const std::string& l : lines) text += l + eol;
    return text;
}

std::string GoldenDefault() { return ReadFile(testsupport::SourceDir() / "tests/job/data/default.prf"); }

std::string DistinctText() { return ReadFile(testsupport::SourceDir() / "tests/job/data/distinct.prf"); }

// Settings unlike the built-in ones in every stored field, within the ranges
// the reader and the checks accept.
void LoadDistinctSettings() {
    ReadProfile((testsupport::SourceDir() / "tests/job/data/distinct.prf").c_str());
    ASSERT_EQ(ProfileLoaded, 1);
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        BatchMode = 0;
        DefaultShowInput = 0;
        DefaultShowOutput = 1;
        DefaultAutoWindowSize = 1;
        DefaultStretchPreview = 1;
        EncoderSettings.qualityStatisticsMode = 1;
        ReadProfile("+");
        boxes.Clear();
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    std::string PathOf(const std::string& name) { return (dir / name).string(); }

    // Writes `text` as a profile and reads it.
    void ReadText(const std::string& text, const std::string& name = "test.prf") {
        WriteFile(dir / name, text);
        ReadProfile(PathOf(name).c_str());
    }

    // The lines of the default profile, to be changed by a test.
    static std::vector<std::string> DefaultLines() { return SplitLines(GoldenDefault()); }
    // Reads the default profile with the lines given (0-based) changed.
    void ReadChanged(std::initializer_list<std::pair<int, std::string>> changes) {
        std::vector<std::string> lines = DefaultLines();
        for (const auto& [line, text] : changes) lines[line] = text;
        ReadText(JoinLines(lines));
    }

    testsupport::TempDir dir;
    platform::ScriptedMessageBoxes boxes;
};

// The built-in settings as the checks leave them: the values they derive for
// these settings, so that the comparison holds with or without the checks.
void SetDerivedDefaults() {
    EncoderSettings.vbvBufferSize = 20;
    EncoderSettings.colorPrimaries = 4;
    EncoderSettings.transferCharacteristics = 4;
    EncoderSettings.matrixCoefficients = 5;
    EncoderSettings.intraDcPrecision = 0;
}

TEST_F(ProfileTest, DefaultProfileMatchesGoldenFileInAnyLocale) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        if (!std::setlocale(LC_ALL, locale)) GTEST_SKIP() << locale << " is not installed";
        ReadProfile("+");
        ASSERT_EQ(ProfileLoaded, 1);
        EXPECT_EQ(CustomProfileLoaded, 0);
        SetDerivedDefaults();
        ASSERT_EQ(WriteProfile(PathOf("default.prf").c_str()), 0);
        EXPECT_EQ(ReadFile(dir / "default.prf"), GoldenDefault());
        EXPECT_EQ(CustomProfileLoaded, 1);
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProfileTest, BuiltInDefaultsKeepSwitchesAndFollowDisplayDefaults) {
    LoadDistinctSettings();
    EncoderSettings.disableMmx = 1;
    EncoderSettings.useNewMux = 1;
    EncoderSettings.qualityStatisticsMode = 0;
    DefaultShowInput = 1;
    DefaultShowOutput = 0;
    DefaultAutoWindowSize = 0;
    DefaultStretchPreview = 0;
    SelectedAudioMode = -1;
    ReadProfile("+");
    const EncoderSettingsRecord& s = EncoderSettings;
    EXPECT_EQ(std::tuple(s.disableMmx, s.useNewMux, s.qualityStatisticsMode, s.showInput, s.showOutput,
                         s.autoResizeWindow, s.stretchPreview, s.audioBitRate, s.averageBitRate),
              std::tuple(1, 1, 0, 1, 0, 0, 0, 128, 0.9 * 1638400.0));
    EXPECT_EQ(std::tuple(SelectedAudioMode, SelectedAudioBitRate, SelectedAudioBitRateIndex), std::tuple(1, 128, 3));
    EXPECT_EQ(std::tuple(s.inputFileName, s.statisticsFileName), std::tuple("", "-"));
}

TEST_F(ProfileTest, EveryStoredFieldSurvivesReadAndWriteAlsoWithCrLf) {
    // The preview flags stay the user's; the window sizing becomes automatic.
    std::vector<std::string> expected = SplitLines(DistinctText());
    for (int line : {27, 28, 29, 30}) expected[line] = line == 27 ? "0" : "1";
    for (const char* eol : {"\n", "\r\n"}) {
        ReadProfile("+");
        EncoderSettings.autoResizeWindow = 0;
        ReadText(JoinLines(SplitLines(DistinctText()), eol), "distinct.prf");
        ASSERT_EQ(ProfileLoaded, 1);
        EXPECT_EQ(CustomProfileLoaded, 1);
        ASSERT_EQ(WriteProfile(PathOf("again.prf").c_str()), 0);
        EXPECT_EQ(ReadFile(dir / "again.prf"), JoinLines(expected)) << "line ends " << (eol[0] == '\r' ? "CRLF" : "LF");
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProfileTest, NumbersAreReadInTheCLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ReadChanged({{14, "2500000.500000"}});
    EXPECT_EQ(EncoderSettings.bitRate, 2500000.5);
}

TEST_F(ProfileTest, LongLinesAreReadWholeAndTextsCut) {
    ReadChanged({{1, std::string(1000, 'a') + "?rest"}, {2, "/out/name?with.mpg"}, {3, std::string("st\0ats\0", 7)},
                 {4, std::string(100000, '7')}, {5, "720"}, {60, "desc?ription " + std::string(600, 'd')}});
    const EncoderSettingsRecord& s = EncoderSettings;
    // The line after the long one is still value 5.
    EXPECT_EQ(std::tuple(ProfileLoaded, s.inputFileName, s.outputFileName, s.statisticsFileName, s.horizontalSize),
              std::tuple(1, std::string(255, 'a'), "/out/name?with.mpg", "st", 720));
    EXPECT_EQ(s.profileDescription, ("desc?ription " + std::string(600, 'd')).substr(0, 255));
}

TEST_F(ProfileTest, Version10FileHasNoSkipModeAndBeeps) {
    std::vector<std::string> lines = DefaultLines();
    lines[0] = "MPEG_DATA_V10 ";
    lines.erase(lines.begin() + 49);  // value 49
    EncoderSettings.skipBFramesMode = 3;
    int beeps = platform::BeepCount();
    ReadText(JoinLines(lines));
    EXPECT_EQ(std::tuple(ProfileLoaded, EncoderSettings.skipBFramesMode, platform::BeepCount(),
                         EncoderSettings.mpeg2AspectRatio),
              std::tuple(1, 0, beeps + 1, 2));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProfileTest, RefusedHeadersKeepThePreviousLoadState) {
    const std::string path = PathOf("old.prf");
    const std::string old = "Incorrect version of Tessmar profile file header\n" + path +
                            "\nMPEG Encoder cannot read configuration files\ncreated by old version of the program.";
    const std::string illegal = "Illegal header of Tessmar profile file \n" + path +
                                "\nFile may be corrupted or this is not a valid profile file";
    for (const auto& [header, message] :
         {std::pair{"MPEG_DATA ", old}, {"MPEG_DATA_V12", old}, {"MPEG_DAT", illegal}}) {
        SCOPED_TRACE(header);
        std::vector<std::string> lines = DefaultLines();
        lines[0] = header;
        lines[5] = "999";
        boxes.Clear();
        ProfileLoaded = 1;
        ReadText(JoinLines(lines), "old.prf");
        ASSERT_EQ(boxes.Shown().size(), 1u);
        const platform::MessageBoxRequest& box = boxes.Shown()[0];
        EXPECT_EQ(std::tuple(ProfileLoaded, EncoderSettings.horizontalSize, box.text, box.caption),
                  std::tuple(1, 352, message, kCaption));
    }
    boxes.Clear();
    ProfileLoaded = 0;
    ReadProfile(PathOf("missing.prf").c_str());
    EXPECT_EQ(ProfileLoaded, 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Failed to open profile file \n " + PathOf("missing.prf")});
}

// A file without the variable-rate section derives the average rate under the clamp a read value
// gets, so that writing and reading keep it; a rate below what the stream can code is refused.
TEST_F(ProfileTest, DerivedAverageRateIsClampedAndTinyRatesAreRefused) {
    ReadChanged({{14, "1.000000"}, {78, "ZRNV4_EXT"}});  // another line where the variable-rate section would start
    EXPECT_EQ(std::tuple(EncoderSettings.averageBitRate, ProfileLoaded, ParameterError, boxes.Texts().size()),
              std::tuple(10.0, 1, 1, 1u));
}

// A profile that ends after any section (an older writer's, or a profile manager's copy) gives
// the same settings whether the built-in or a variable-rate DVD profile was loaded before it;
// so does one without MPEG2_EXT (cut 0), whose ZRNV2_EXT line at that place is dropped and
// whose next lines are then examined as the later markers.
TEST_F(ProfileTest, ProfileEndingEarlyReadsTheSameWhateverCameBefore) {
    for (size_t cut : {0u, 51u, 55u, 64u, 78u, 92u}) {
        SCOPED_TRACE(cut);
        std::vector<std::string> lines = DefaultLines();
        if (cut == 0)
            lines.erase(lines.begin() + 51, lines.begin() + 55);
        else
            lines.resize(cut);
        std::string written[2];
        for (int before = 0; before < 2; ++before) {
            if (before == 1) LoadDistinctSettings();
            ReadText(JoinLines(lines));
            const EncoderSettingsRecord& s = EncoderSettings;
            // The stream type from the main block's MPEG-1 flag.
            EXPECT_EQ(std::tuple(ProfileLoaded, s.applicationType, s.rateControl, s.averageBitRate, s.streamType),
                      std::tuple(1, kApplicationNone, kRateConstant,
                                 cut < 92 ? 0.5 * 1638400.0 : 0.9 * 1638400.0, kStreamTypeMpeg1));
            ASSERT_EQ(WriteProfile(PathOf("again.prf").c_str()), 0);
            written[before] = ReadFile(dir / "again.prf");
        }
        EXPECT_EQ(written[0], written[1]);
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProfileTest, ExtensibleSectionsFollowVersionAndCount) {
    LoadDistinctSettings();
    // ZRNV2.01_EXT major 2, minor 1, count 6: neither group (their built-in values), six lines skipped.
    // ZRN311EXT version 1, count 3: the interlace values, then one line skipped.
    ReadChanged({{68, "2"}, {69, "1"}, {70, "6"}, {93, "1"}, {95, "1"}, {96, "1"}});
    const EncoderSettingsRecord& s = EncoderSettings;
    // The rate control: the next section is still found.
    EXPECT_EQ(std::tuple(ProfileLoaded, s.medianFilterStrength, s.lowPassFilter, s.streamType, s.mpeg2MuxConstantRate,
                         s.rateControl, s.interlaceMode, s.sequenceDisplayExtension, s.audioSampleRate),
              std::tuple(1, 30, 0, kStreamTypeMpeg1, 0, kRateConstant, 1, 1, 44100));

    // A later writer's extra values are skipped by the count.
    std::vector<std::string> lines = DefaultLines();
    lines[70] = "8";
    lines.insert(lines.begin() + 77, {"77", "78"});
    lines[96] = "5";
    lines[97] = "1";
    lines.insert(lines.begin() + 100, {"9", "9"});
    ReadText(JoinLines(lines));
    EXPECT_EQ(std::tuple(ProfileLoaded, s.streamType, s.rateControl, s.interlaceMode, s.audioSampleRate),
              std::tuple(1, kStreamTypeMpeg1, kRateConstant, 1, 44100));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProfileTest, ValuesAreClampedOnReading) {
    std::vector<std::string> lines = DefaultLines();
    // Audio mode out of range (mode, rate and index not taken); reservedV2a, reservedV2b, mux bit rate, application;
    // inverse telecine, deinterlace, MPEG-1 aspect, median filter on with 250, low-pass off with 101, stream type,
    // MPEG-2 mux constant rate; rate control, VBR mode, average, quantiser scale, maximum, upper, lower, closed GOP
    // option, sequence header option, top and bottom borders.
    for (const auto& [line, text] :
         {std::pair{33, "7"}, {34, "384"}, {35, "9"}, {56, "65"}, {57, "2"}, {58, "1023"}, {59, "-1"},
          {65, "5"}, {66, "2"}, {67, "0"}, {71, "1"}, {72, "250"}, {73, "0"}, {74, "101"}, {75, "4"}, {76, "2"},
          {79, "3"}, {80, "0"}, {81, "5.0"}, {82, "32"}, {83, "0.5"}, {84, "0"}, {85, "-3"}, {86, "10000"},
          {87, "-1"}, {88, "33"}, {89, "-1"}})
        lines[line] = text;
    ReadText(JoinLines(lines));
    const EncoderSettingsRecord& s = EncoderSettings;
    EXPECT_EQ(std::tuple(ProfileLoaded, s.audioMode, s.audioBitRate, s.audioBitRateIndex, s.reservedV2a, s.reservedV2b,
                         s.muxBitRate, s.applicationType),
              std::tuple(1, 1, 128, 3, 0, 0, 0, kApplicationNone));
    EXPECT_EQ(std::tuple(s.inverseTelecine, s.deinterlace, s.mpeg1AspectRatio, s.medianFilter, s.medianFilterStrength,
                         s.lowPassFilter, s.lowPassFilterStrength, s.streamType, s.mpeg2MuxConstantRate),
              std::tuple(1, 0, 1, 1, 100, 1, 100, kStreamTypeMpeg1, 0));
    EXPECT_EQ(std::tuple(s.rateControl, s.vbrMode, s.averageBitRate, s.constantQuantScale, s.maxBitRate,
                         s.averageBitRateUpper, s.averageBitRateLower),
              std::tuple(kRateConstant, kVbrAverage, 10.0, 4, s.bitRate, 0.8 * s.bitRate, 0.2 * s.bitRate));
    EXPECT_EQ(std::tuple(s.closedGopOption, s.sequenceHeaderOption, s.topBorderLines, s.bottomBorderLines),
              std::tuple(0, 0, 0, 0));
    // An interlace value beyond the list's is what a job codes of it.
    for (const auto& [text, mode] : {std::pair{"7", 2}, {"-4", 0}}) {
        lines[95] = text;
        ReadText(JoinLines(lines));
        EXPECT_EQ(s.interlaceMode, mode) << text;
    }
}

TEST_F(ProfileTest, UnparsableLinesLeaveFieldsAlone) {
    ReadChanged({{5, "wide"}, {14, "nan"}, {22, "40 x"}, {23, ""}});  // P range: only the horizontal value
    const EncoderSettingsRecord& s = EncoderSettings;
    EXPECT_EQ(std::tuple(ProfileLoaded, s.horizontalSize, s.bitRate, s.pFrameMotionRange[0], s.pFrameMotionRange[1],
                         s.bFrameMotionRange[0]),
              std::tuple(1, 352, 1638400.0, 40, 32, 16));
}

TEST_F(ProfileTest, AviChannelCountFollowsTheAudioSettings) {
    for (const auto& [input, hasAudio, mode, channels] : {std::tuple{"ab", "1", "0", 1}, {"ab", "1", "3", 2},
                                                           {"a", "1", "1", 0}, {"ab", "0", "1", 0}}) {
        AviRequestedChannels = 5;
        ReadChanged({{1, input}, {36, hasAudio}, {33, mode}});
        EXPECT_EQ(AviRequestedChannels, channels) << input << " " << hasAudio << " " << mode;
    }
    AviRequestedChannels = 5;
    ReadProfile("-");
    EXPECT_EQ(AviRequestedChannels, 0);
}

TEST_F(ProfileTest, BrokenSectionEndsAreReportedAndLeaveTheProfileUnloaded) {
    const std::string path = PathOf("broken.prf");
    auto text = [&](const char* what) {
        return std::string("Illegal end of ") + what + "\n " + path + "\n file may be corrupted or not completed";
    };
    // The 1-based line damaged and the section named.
    for (const auto& [line, section] : {std::pair{51, " profile parameters file "},
                                        {55, "parameters file MPEG-2 extantion"},
                                        {64, "parameters file version 2 extension"},
                                        {78, "parameters file version 2.01 extension"},
                                        {92, "parameters file version 3 extantion"},
                                        {99, "parameters file version 3 extantion"}}) {
        SCOPED_TRACE(line);
        std::vector<std::string> lines = DefaultLines();
        lines[line - 1] = "BROKEN";
        lines[5] = "704";
        boxes.Clear();
        ReadText(JoinLines(lines), "broken.prf");
        // The values read so far stay.
        EXPECT_EQ(std::tuple(ProfileLoaded, EncoderSettings.horizontalSize, boxes.Texts()),
                  std::tuple(0, 704, std::vector<std::string>{text(section)}));
    }
    // A main block cut short fails at its end marker too.
    std::vector<std::string> lines = DefaultLines();
    lines.resize(30);
    boxes.Clear();
    ReadText(JoinLines(lines), "broken.prf");
    EXPECT_EQ(ProfileLoaded, 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{text(" profile parameters file ")});
}

TEST_F(ProfileTest, ErrorFlagIsClearedByEveryRead) {
    ParameterError = 1;
    ReadProfile("-");
    EXPECT_EQ(std::pair(ParameterError, ProfileLoaded), std::pair(0, 1));
    ParameterError = 1;
    ReadProfile(PathOf("missing.prf").c_str());
    EXPECT_EQ(ParameterError, 0);
}

TEST_F(ProfileTest, DefaultNamedProfileDoesNotCountAsCustom) {
    for (const char* name : {"dir_default.$pr", "dir_DEFAULT.$PR"}) {
        ReadText(GoldenDefault(), name);
        EXPECT_EQ(CustomProfileLoaded, 0) << name;
    }
    ReadText(GoldenDefault(), "mine.prf");
    EXPECT_EQ(CustomProfileLoaded, 1);
    ReadText(GoldenDefault(), "dir_default.$pr");
    EXPECT_EQ(CustomProfileLoaded, 1);  // only the built-in defaults clear it
}

TEST_F(ProfileTest, WriteRefusesWhatAProfileCannotHold) {
    const std::string path = PathOf("refused.prf");
    WriteFile(path, "previous");
    struct Case {
        std::string EncoderSettingsRecord::*field;
        std::string value;
        std::string reason;
    } cases[] = {
        {&EncoderSettingsRecord::inputFileName, std::string(256, 'n'),
         "The input file name is longer than 255 characters."},
        {&EncoderSettingsRecord::tempAudioFileName, std::string(300, 'n'),
         "The temporary audio file name is longer than 255 characters."},
        {&EncoderSettingsRecord::outputFileName, "a\nb", "The output file name holds a line break."},
        {&EncoderSettingsRecord::profileDescription, "one\rtwo", "The profile description holds a line break."},
    };
    for (const Case& c : cases) {
        ReadProfile("+");
        EncoderSettings.*c.field = c.value;
        boxes.Clear();
        EXPECT_EQ(WriteProfile(path.c_str()), -1);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Profile file not saved:\n" + path + "\n\n" + c.reason});
        EXPECT_EQ(ReadFile(path), "previous");
    }
    // 255 characters fit, and every character but a line break is read back as written.
    ReadProfile("+");
    EncoderSettings.inputFileName = std::string(255, 'n');
    EncoderSettings.outputFileName = "/out/what?.mpg";
    EncoderSettings.statisticsFileName = "/out/?*[a] b?.txt";
    EXPECT_EQ(WriteProfile(path.c_str()), 0);
    ReadProfile(path.c_str());
    const EncoderSettingsRecord& s = EncoderSettings;
    EXPECT_EQ(std::tuple(s.inputFileName, s.outputFileName, s.statisticsFileName),
              std::tuple(std::string(255, 'n'), "/out/what?.mpg", "/out/?*[a] b?.txt"));
}

TEST_F(ProfileTest, WriteFailuresAreReportedNeverSuccess) {
    EXPECT_EQ(WriteProfile("a"), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" File name too short. Cannot write profile file."});

    boxes.Clear();
    std::string noDir = PathOf("no/such/dir.prf");
    CustomProfileLoaded = 0;
    EXPECT_EQ(WriteProfile(noDir.c_str()), -1);
    EXPECT_EQ(CustomProfileLoaded, 0);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Failed to create profile file: \n" + noDir +
                                       "\n\nPossible reason:\nFile is read-only or path to profiles is now invalid."});

    boxes.Clear();
    EXPECT_EQ(WriteProfile("/dev/full"), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error: failed to save parameters \nin file  File /dev/full "});

    boxes.Clear();
    EXPECT_EQ(WriteProfile(nullptr), -1);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, " Zero file name ptr ");
}

TEST_F(ProfileTest, HeaderSummaryOfAProfile) {
    std::string description = "unchanged";
    int mpeg1 = -9, width = -9, height = -9, rate = -9, unused1 = -9, unused2 = -9, video = -9, audio = -9,
        mode = -9, mux = -9;
    auto read = [&](const std::string& path) {
        ReadProfileHeader(path.c_str(), &description, &mpeg1, &width, &height, &rate, &unused1, &unused2, &video,
                          &audio, &mode, &mux);
    };
    WriteFile(dir / "default.prf", GoldenDefault());
    const auto summary = [&] {
        return std::tuple(ProfileHeaderError, description, mpeg1, width, height, rate, unused1, unused2, video, audio,
                          mode, mux);
    };
    read(PathOf("default.prf"));
    EXPECT_EQ(summary(), std::tuple(0, "", 1, 352, 240, 29, -9, -9, 1638400, 128, 1, 0));
    // The distinct profile: a variable bit rate (video -1), audio not encoded.
    read((testsupport::SourceDir() / "tests/job/data/distinct.prf").string());
    EXPECT_EQ(summary(), std::tuple(0, "DVD, 16:9 -- fast", 0, 720, 576, 25, -9, -9, -1, 0, 3, 10080000));
    EXPECT_EQ(EncoderSettings.horizontalSize, 352);  // the settings are untouched
}

TEST_F(ProfileTest, HeaderSummaryRulesAndFailures) {
    // 23.976 frames/s, a video rate truncated, no audio encoded, a mux rate below 1024 reported as 0.
    std::vector<std::string> lines = DefaultLines();
    for (const auto& [line, text] : {std::pair{12, "1"}, {14, "1150000.9"}, {37, "0"}, {58, "512"}, {60, ""}})
        lines[line] = text;
    WriteFile(dir / "h.prf", JoinLines(lines));
    std::string description = "x";
    int mpeg1 = -9, width = -9, height = -9, rate = -9, video = -9, audio = -9, mode = -9, mux = -9;
    auto read = [&](const std::string& name) {
        ReadProfileHeader(PathOf(name).c_str(), &description, &mpeg1, &width, &height, &rate, nullptr, nullptr,
                          &video, &audio, &mode, &mux);
    };
    read("h.prf");
    EXPECT_EQ(std::tuple(ProfileHeaderError, rate, video, audio, mode, mux, description),
              std::tuple(0, 23, 1150000, 0, 1, 0, ""));

    // Without the variable-bit-rate section the summary ends there, successfully;
    // a video flag of 0 reports no video.
    lines = DefaultLines();
    lines[38] = "0";
    lines.resize(78);
    WriteFile(dir / "h2.prf", JoinLines(lines));
    video = -9;
    read("h2.prf");
    EXPECT_EQ(std::pair(ProfileHeaderError, video), std::pair(0, 0));

    // Failures go to the shared buffer, unshown.
    lines = DefaultLines();
    lines[63] = "BROKEN";
    WriteFile(dir / "h3.prf", JoinLines(lines));
    read("h3.prf");
    EXPECT_EQ(ProfileHeaderError, 1);
    EXPECT_EQ(ErrorMessageBuffer, "Illegal end of parameters file version 2 extantion\n " + PathOf("h3.prf") +
                                      "\n file may be corrupted or not completed");
    WriteFile(dir / "h4.prf", "MPEG_DATA\n");
    read("h4.prf");
    EXPECT_EQ(ProfileHeaderError, 1);
    EXPECT_EQ(ErrorMessageBuffer.substr(0, 49), "Incorrect version of Tessmar profile file header\n");
    ProfileHeaderError = 0;
    read("none.prf");
    EXPECT_EQ(ProfileHeaderError, 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProfileTest, QuantMatricesAreWholeOrBuiltIn) {
    EncoderSettingsRecord& s = EncoderSettings;
    s.intraMatrixFileName = "-";
    s.nonIntraMatrixFileName = "-";
    s.intraQuantMatrix.fill(0);
    EXPECT_EQ(LoadQuantMatrices(), 1);
    EXPECT_EQ(std::tuple(s.intraQuantMatrix[0], s.intraQuantMatrix[1], s.intraQuantMatrix[8], s.intraQuantMatrix[63],
                         s.intraQuantMatrix[7 * 8 + 2], s.loadIntraMatrix),
              std::tuple(8, 16, 16, 83, 35, 0));
    for (int v : s.nonIntraQuantMatrix) EXPECT_EQ(v, 16);

    std::string numbers;
    for (int i = 1; i <= 64; ++i) numbers += std::to_string(i * 3) + (i % 8 ? " " : "\r\n");
    WriteFile(dir / "q.txt", numbers);
    s.intraMatrixFileName = PathOf("q.txt");
    EXPECT_EQ(LoadQuantMatrices(), 1);
    EXPECT_EQ(std::tuple(s.loadIntraMatrix, s.intraQuantMatrix[0], s.intraQuantMatrix[63]), std::tuple(1, 3, 192));
    EXPECT_TRUE(boxes.Texts().empty());

    // Text after the 64th number is not looked at.
    WriteFile(dir / "q.txt", numbers + "trailing words");
    EXPECT_EQ(LoadQuantMatrices(), 1);

    // Anything short of 64 valid numbers leaves the whole built-in matrix in place.
    for (const std::string& bad : {std::string(""), std::string("5 6 7"), "0 " + numbers, "256 " + numbers,
                                   "12abc " + numbers}) {
        WriteFile(dir / "bad.txt", bad);
        s.nonIntraMatrixFileName = PathOf("bad.txt");
        boxes.Clear();
        EXPECT_EQ(LoadQuantMatrices(), 0);
        for (int v : s.nonIntraQuantMatrix) EXPECT_EQ(v, 16);
        EXPECT_EQ(s.loadNonIntraMatrix, 0);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"invalid value in quant matrix"});
    }
    s.nonIntraMatrixFileName = PathOf("none.txt");
    boxes.Clear();
    EXPECT_EQ(LoadQuantMatrices(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Couldn't open quant matrix file " + PathOf("none.txt")});
    // Reading a profile goes back to the built-in matrices.
    ReadProfile("-");
    EXPECT_EQ(std::tuple(s.intraMatrixFileName, s.nonIntraMatrixFileName), std::tuple("-", "-"));
}

TEST(AudioRatesTest, TwoRowsOfTenWithAFallback) {
    for (const auto& [mode, index, rate] : {std::tuple{0, 0, 32}, {0, 7, 128}, {0, 9, 192}, {1, 0, 64}, {1, 3, 128},
                                            {3, 9, 384}, {-1, 1, 48}, {0, 10, 128}, {2, 10, 128}, {2, -1, 128}})
        EXPECT_EQ(AudioBitrateFromIndex(mode, index), rate) << mode << " " << index;
}

}  // namespace
