// The main form's arithmetic without a window: extension rules, typed output
// names, temporary names, the Video-CD preset and the checks' order and texts.
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/FormLogic.h"
#include "app/FormPresets.h"
#include "job/Profile.h"
#include "platform/Ini.h"
#include "platform/MessageBox.h"
#include "platform/ResStrings.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Replaced(const std::string& name, const std::string& extension, int* result = nullptr) {
    std::string out = "untouched";
    const int r = ReplaceFileExtension(name, extension, &out);
    if (result) *result = r;
    return out;
}

TEST(FormNamesTest, ExtensionRulesLookOnlyAtTheLastComponent) {
    EXPECT_EQ(Replaced("/home/u/v1.2/clip", ".mpg"), "/home/u/v1.2/clip.mpg");
    EXPECT_EQ(Replaced("my.clip.v1", ".mpg"), "my.clip.mpg");
    EXPECT_EQ(Replaced("/v/Take.AVI", ".m2v"), "/v/Take.m2v");
    EXPECT_EQ(Replaced("/v/a.b/.hidden", ".mpg"), "/v/a.b/.hidden.mpg");
    EXPECT_EQ(Replaced("out.mpg", "_.mp2"), "out_.mp2");
    int r = -1;
    EXPECT_EQ(Replaced("x", ".mpg", &r), "deftemp_err.tmp");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Replaced("clip", ".", &r), "deftemp_err.tmp");
    EXPECT_EQ(Replaced(std::string(255, 'a'), ".mpg", &r), "untouched");
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(HasFileExtension("/home/u/v1.2/clip"));
    EXPECT_TRUE(HasFileExtension("my.clip.v1"));
}

TEST(FormNamesTest, TypedOutputNamesGetTheirStreamExtension) {
    testsupport::TempDir dir;
    for (const auto& [typed, kind, sound, name] :
         {std::tuple{"m1video", kStreamMpeg1, true, "m1video.mpg"}, {"clipm1v", kStreamMpeg1, false, "clip.m1v"},
          {"/a//b/clip", kStreamMpeg1, true, "/a/b/clip.mpg"}, {"keep.mpg", kStreamMpeg2, true, "keep.mpg"},
          {"/a/v1.2/clipm2v", kStreamMpeg2, false, "/a/v1.2/clip.m2v"}, {"clipprg", kStreamMpeg2, true, "clip.prg"}})
        EXPECT_EQ(NormaliseTypedOutputName(typed, kind, sound), name);
    // The MPEG-2 extension comes from the program file.
    ASSERT_TRUE(platform::IniWriteString(kSettingsSection, "MPEG2 extension", "vob", ProgramIniFileName()));
    EXPECT_EQ(MainOutputExtension(kStreamMpeg2, true), ".vob");
    EXPECT_EQ(NormaliseTypedOutputName("clipvob", kStreamMpeg2, true), "clip.vob");
    EXPECT_EQ(ProposeOutputName("/in/a.b/take.avi", "/out/", kStreamMpeg2, true), "/out/take.vob");
    EXPECT_EQ(ProposeOutputName("/in/a.b/take.avi", "", kStreamMpeg1, false), "/in/a.b/take.m1v");

    std::string name = "/o/film.mpg";
    EXPECT_TRUE(DeriveOutputName(&name, kStreamMpeg2, false));
    EXPECT_EQ(name, "/o/film.m2v");
    EXPECT_FALSE(DeriveOutputName(&name, kStreamNone, false));
    EXPECT_EQ(name, "/o/film.m2v");
}

TEST(FormNamesTest, TemporaryNamesOnlyForAnInputWithAudio) {
    FormCoding s;
    s.tempVideoFileName = "v";
    DeriveTemporaryNames("/o/take.prg", kStreamMpeg2, false, &s);
    EXPECT_EQ(s.tempVideoFileName, "v");
    DeriveTemporaryNames("/o/take.prg", kStreamMpeg2, true, &s);
    EXPECT_EQ(s.tempVideoFileName + " " + s.tempAudioFileName, "/o/take_.m2v /o/take_.mp2");
    DeriveTemporaryNames("/o/take.mpg", kStreamMpeg1, true, &s);
    EXPECT_EQ(s.tempVideoFileName, "/o/take_.m1v");
}

TEST(VcdPresetTest, SystemFromHeightOrRateAndSnapshotRestores) {
    FormValues f;
    f.width = 320;
    f.height = 200;
    f.frameRateIndex = 0;  // 23.976
    EXPECT_FALSE(VcdSystemKnown(f.height, f.frameRateIndex));
    const FormValues before = f;
    EXPECT_FALSE(ApplyVcdPreset(&f, 2));
    EXPECT_EQ(std::pair(f.width, f.coding.applicationType), std::pair(before.width, int(kApplicationNone)));

    // 200 lines at 30 frames/s: NTSC.
    f.frameRateIndex = kRateIndex30;
    ASSERT_TRUE(ApplyVcdPreset(&f, 2));
    EXPECT_EQ(std::tuple(f.height, f.frameRateIndex, f.coding.mpeg1AspectRatio), std::tuple(240, kRateIndex2997, 12));

    f = FormValues{};
    f.width = 720;
    f.height = 576;
    f.frameRateIndex = 0;
    f.bitRateKbit = 4000;
    FormCoding& s = f.coding;
    s.rateControl = kRateVariable;
    const VcdSnapshot snap = TakeVcdSnapshot(f);
    ASSERT_TRUE(ApplyVcdPreset(&f, 1));
    EXPECT_EQ(std::tuple(f.width, f.height, f.frameRateIndex, f.bitRateKbit), std::tuple(352, 288, kRateIndex25, 1123));
    // A mono input stays mono.
    EXPECT_EQ(std::tuple(s.streamType, s.applicationType, s.mpeg1AspectRatio, s.muxPackSize, s.rateControl, s.audioMode,
                         s.audioBitRateIndex, s.ipDistance, s.gopSize),
              std::tuple(int(kStreamTypeVideoCd), int(kApplicationVcd20), 8, 2324, int(kRateConstant), 0, 6, 3, 15));

    RestoreVcdSnapshot(snap, &f);
    EXPECT_EQ(std::tuple(f.width, f.height, f.frameRateIndex, f.bitRateKbit), std::tuple(720, 576, 0, 4000));
    EXPECT_EQ(std::tuple(s.rateControl, s.muxPackSize, s.gopSize, s.applicationType),
              std::tuple(int(kRateVariable), 2048, 12, int(kApplicationNone)));

    // Every store writes all the form holds, whatever the settings held: the
    // SVCD of an earlier store does not outlive the MPEG-1 shown now, nor a
    // value the settings got elsewhere the form's own.
    EncoderSettingsRecord e;
    FormValues shown = FormValuesFromSettings(e);
    TakenInput input;
    input.hasAudio = true;
    shown.streamKind = kStreamMpeg2;
    shown.svcd = 1;
    StoreFormValues(&shown, input, &e);
    EXPECT_EQ(std::pair(e.applicationType, e.inputHasAudio), std::pair(int(kApplicationSvcd), 1));
    shown.streamKind = kStreamMpeg1;
    shown.svcd = 0;
    ChooseMpeg1(&shown);
    shown.coding.gopSize = 15;
    e.audioMode = shown.coding.audioMode + 1;
    StoreFormValues(&shown, input, &e);
    EXPECT_EQ(std::tuple(e.applicationType, e.mpeg1, e.gopSize, e.audioMode),
              std::tuple(int(kApplicationNone), 1, 15, shown.coding.audioMode));
}

FormValues ValidForm(const testsupport::TempDir& dir) {
    FormValues f;
    f.streamKind = kStreamMpeg1;
    f.width = 352;
    f.height = 288;
    f.inputName = (dir / "in.avi").string();
    f.outputName = (dir / "out.mpg").string();
    return f;
}

TEST(FormValidationTest, ChecksInOrderWithTheirTexts) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "in.avi", "RIFF");
    platform::ScriptedMessageBoxes boxes;
    EncoderSettingsRecord s;
    int browse = 0;
    const auto check = [&](const FormValues& f, bool ok = true, bool defaults = false) {
        boxes.Clear();
        return ValidateFormValues(f, ok, defaults, &s, [&] { ++browse; });
    };
    const auto only = [&] { return boxes.Texts().size() == 1 ? boxes.Texts()[0] : std::string("?"); };
    // The message of a form refused.
    const auto refused = [&](const FormValues& f, bool ok = true) {
        EXPECT_EQ(check(f, ok), 0);
        return only();
    };

    FormValues f = ValidForm(dir);
    EXPECT_EQ(check(f), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(s.inputType, 2);

    f.streamKind = kStreamNone;
    EXPECT_EQ(refused(f), "MPEG stream type not specified.  Please check Mpeg-1 or Mpeg-2. ");
    f = ValidForm(dir);
    f.width = 15;  // too small comes before odd
    EXPECT_EQ(refused(f), "Horizontal size must be at least 16.\nPlease correct picture size.");
    f.width = 17;
    EXPECT_EQ(refused(f), "Horizontal size must be multiple of 2.\nPlease correct picture size.");
    f = ValidForm(dir);
    f.frames = 0;
    EXPECT_EQ(refused(f), "Number of frames to encode must be at least 1.\nPlease correct number of frames.");
    f = ValidForm(dir);
    f.outputName = "o";
    EXPECT_EQ(refused(f), "Output file name not specified.\nPlease specify valid output file name.");

    // Saving defaults keeps no file names: empty ones pass.
    f = ValidForm(dir);
    f.inputName.clear();
    f.outputName.clear();
    EXPECT_EQ(check(f, true, true), 1);

    // An input that is not an AVI file: Yes asks for another one.
    f = ValidForm(dir);
    f.inputName = (dir / "in.yuv").string();
    boxes.Answer(platform::MbAnswer::Yes);
    EXPECT_EQ(refused(f),
              "Input file name does not have '.avi' extension.\n\nDo you want to select another input file?");
    EXPECT_EQ(browse, 1);
    boxes.Answer(platform::MbAnswer::No);
    EXPECT_EQ(check(f), 1);

    f = ValidForm(dir);
    f.inputName = (dir / "missing.avi").string();
    EXPECT_EQ(refused(f), "Input AVI file cannot be accessed.\nPlease specify valid input file name and location.");
    EXPECT_EQ(browse, 2);

    // An edit without a number in its range, after every other check.
    EXPECT_EQ(refused(ValidForm(dir), false),
              "Some initial parameters are not valid. Please verify encoding\nparameters and try again.");
    EXPECT_EQ(boxes.Shown()[0].icon, platform::MbIcon::Stop);
}

TEST(FormValidationTest, EditsParseAsWholeNumbersInRange) {
    int v = -1;
    EXPECT_TRUE(ParseFormInteger(" 352 ", 0, 10000, &v));
    EXPECT_EQ(v, 352);
    EXPECT_FALSE(ParseFormInteger("12x", 0, 10000, &v));
    EXPECT_FALSE(ParseFormInteger("", 0, 10000, &v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(ParseFormInteger("0", 1, 1000000, &v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(ParseFormInteger("99999999999", 0, 102400, &v));
    TakenInput taken;  // a typed input name is probed unless it is the one taken
    taken.Take("a.avi");
    EXPECT_FALSE(TypedInputNeedsProbe("a.avi", taken) || TypedInputNeedsProbe("x", taken));
    EXPECT_TRUE(TypedInputNeedsProbe("b.avi", taken));
    taken.Forget();  // a failed open: the same name is probed again
    EXPECT_TRUE(TypedInputNeedsProbe("a.avi", taken));
}

TEST(FormLocationTest, MissingFolderUnwritableFileAndCreatableName) {
    testsupport::TempDir dir;
    EXPECT_EQ(CheckFileLocation((dir / "none/out.mpg").string()).fault, LocationFault::FolderMissing);
    const std::string fresh = (dir / "out.mpg").string();
    const LocationCheck ok = CheckFileLocation(fresh);
    EXPECT_EQ(ok.fault, LocationFault::None);
    EXPECT_FALSE(ok.existed);
    EXPECT_FALSE(std::filesystem::exists(fresh));  // the probe file is gone again
    testsupport::WriteFile(fresh, "keep");
    EXPECT_TRUE(CheckFileLocation(fresh).existed);
    EXPECT_EQ(testsupport::ReadFile(fresh), "keep");
    // The input chooser starts where the typed name points: a folder opens itself.
    const std::string folder = dir.path().string() + "/";
    for (const auto& [typed, start, name] : {std::tuple{fresh, folder, fresh}, {dir.path().string(), folder, "*.avi"},
                                             {folder + "none/a.avi", "/r/", "*.avi"}}) {
        const FormFileDialogRequest r = InputBrowseRequest(typed, "/r/");
        EXPECT_EQ(r.folder + " " + r.name, start + " " + name) << typed;
    }
}

}  // namespace
