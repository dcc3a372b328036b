// Encodings started from the main window, as the user runs them: Start with
// an ffmpeg-made AVI, the previews during the passes, the status text and an
// output that ffmpeg decodes picture for picture; Stop, Pause and closing the
// window in the middle of the video pass.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <utility>

#include "app/AppSettings.h"
#include "app/BatchList.h"
#include "app/CBatchDialog.h"
#include "app/CMainFrame.h"
#include "app/CMainSettingsForm.h"
#include "app/CMpegDoc.h"
#include "app/CMpegView.h"
#include "app/CTessmarApp.h"
#include "app/CompletionDialogs.h"
#include "app/PreviewPanes.h"
#include "app/ProgressLogic.h"
#include "app/ProgressPanels.h"
#include "engine/EngineState.h"
#include "job/JobDriver.h"
#include "job/Profile.h"
#include "platform/Format.h"
#include "platform/MessageBox.h"
#include "settings/EncoderSettings.h"
#include "settings/JobState.h"
#include "settings/Preview.h"
#include "settings/RunState.h"
#include "tests/app/frame_util.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using platform::MbAnswer;
using testsupport::RunCommand;

namespace {

// Whether a grabbed picture window shows something else than `idle` and is not one flat colour.
bool ShowsAPicture(const QImage& grabbed, const QImage& idle) {
    if (grabbed.isNull() || grabbed == idle) return false;
    const QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    int differing = 0;
    for (int y = 4; y < image.height() - 4; y += 7)
        for (int x = 4; x < image.width() - 4; x += 7) differing += image.pixel(x, y) != first;
    return differing > 20;
}

// Whether `text` is a panel's elapsed time: whole seconds as hours, minutes and seconds.
bool IsTimeText(const std::string& text) {
    int hours = -1, minutes = -1, seconds = -1;
    if (std::sscanf(text.c_str(), "Elapsed time  %d:%d:%d", &hours, &minutes, &seconds) != 3) return false;
    return minutes < 60 && seconds < 60 &&
           text == platform::Format("Elapsed time  %d:%2.2d:%2.2d ", hours, minutes, seconds);
}

class ViewEncodeTest : public qttest::ProgramTest {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("ffmpeg") || !testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "no ffmpeg";
        qttest::KeyEventApp();
        ProgramTest::SetUp();
        if (HasFatalFailure()) return;
        // The new document of the start, with no default profile: the built-in settings encode.
        fs::create_directories(dir_ / "out");
        ASSERT_TRUE(SetMainMpegOutputDirectory((dir_ / "out").string() + "/"));
    }

    QAction* Command(int id) { return frame_->findChild<QAction*>(QString::number(id)); }
    template <class T>
    T* Get(const char* id) { return qttest::Control<T>(frame_, id); }
    QImage Grab(int pane) { return StatViewInstance->Picture(pane)->grab().toImage(); }
    std::string Status() { return frame_->statusBar()->currentMessage().toStdString(); }

    // A 352 x 288 AVI at 25 frames/s with 44.1 kHz stereo PCM, taken up by
    // the form, to become a Video-CD or else an MPEG-2 program stream.
    std::string ChooseAvi(int frames, bool videoCd = true) {
        const std::string avi = (dir_ / "clip.avi").string();
        EXPECT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i "
                             "sine=frequency=440:sample_rate=44100 -frames:v " +
                             std::to_string(frames) + " -t " + std::to_string(frames / 25.0) +
                             " -ac 2 -c:v mjpeg -c:a pcm_s16le '" + avi + "'"),
                  0);
        if (!videoCd) {
            Get<QRadioButton>("1012")->click();
            auto* rates = Get<QComboBox>("1013");
            rates->setCurrentIndex(rates->findText("25", Qt::MatchContains));
            EXPECT_GE(rates->currentIndex(), 0);
        }
        EXPECT_EQ(MainSettingsForm->SetInputFile(avi), 1);  // MPEG-2 taken last: Start is offered at once
        if (!videoCd) return avi;
        // MPEG-1 for a Video-CD (the preset takes 25 frames/s from the 288 lines).
        Get<QRadioButton>("1011")->click();
        Get<QCheckBox>("1148")->click();
        EXPECT_TRUE(Get<QCheckBox>("1148")->isChecked());
        return avi;
    }
    std::string Output() { return Get<QLineEdit>("1005")->text().toStdString(); }

    // Runs `watch` every 20 ms while Start runs (the job pumps the events).
    // Each progress refresh of the job notes the panel it leaves on view and
    // that panel's frame and time texts.
    void StartWatching(std::function<void()> watch) {
        panels_.clear();
        frameTexts_.clear();
        timeTexts_.clear();
        const MessagePumpHooks before = CurrentMessagePumpHooks();
        MessagePumpHooks noting = before;
        auto note = [this] {
            CProgressWnd* host = MainView->ProgressHost();
            CProgressPanel* panel = host->CurrentPanel();
            if (!host->isVisible() || !panel || !panel->isVisible()) return;
            const std::string id = panel->objectName().toStdString();
            if (panels_.empty() || panels_.back() != id) panels_.push_back(id);
            if (auto* frames = panel->findChild<QLabel*>("1025")) frameTexts_.push_back(frames->text().toStdString());
            if (auto* time = panel->findChild<QLabel*>("1026")) timeTexts_.push_back(time->text().toStdString());
        };
        for (auto* update : {&noting.updateVideoProgress, &noting.updateAudioProgress, &noting.updateMultiplexProgress})
            *update = [note, next = *update] {
                next();
                note();
            };
        SetMessagePumpHooks(noting);
        auto* timer = new QTimer(frame_);
        QObject::connect(timer, &QTimer::timeout, frame_, std::move(watch));
        timer->start(20);
        EXPECT_TRUE(Command(32771)->isEnabled());
        Command(32771)->trigger();
        delete timer;
        SetMessagePumpHooks(before);
    }

    int DecodedFrames(const std::string& file) {
        std::string out;
        EXPECT_EQ(RunCommand("ffmpeg -v error -xerror -i '" + file + "' -f null - 2>&1", &out), 0) << out;
        EXPECT_EQ(out, "");
        std::string count;
        RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                   "-of csv=p=0 '" + file + "'", &count);
        return std::atoi(count.c_str());
    }

    platform::ScriptedMessageBoxes boxes_;
    ScriptedResultDialogs results_;
    std::vector<std::string> panels_, frameTexts_, timeTexts_;
};

TEST_F(ViewEncodeTest, StartEncodesAVideoCdStreamWithBothPreviews) {
    ChooseAvi(90);
    if (!EncoderSettings.showInput) Command(32777)->trigger();
    ASSERT_TRUE(EncoderSettings.showInput == 1 && EncoderSettings.showOutput == 1);
    const std::string output = Output();
    ASSERT_EQ(fs::path(output).extension(), ".mpg");
    const QImage idleInput = Grab(kInputPane), idleOutput = Grab(kOutputPane);
    EXPECT_FALSE(ShowsAPicture(idleInput, idleInput));

    bool inputShown = false, outputShown = false, formHidden = true, pictured = false;
    StartWatching([&] {
        if (RunState != 2) return;
        formHidden = formHidden && !MainSettingsForm->isVisible();
        if (Sequence.EncodedFrameCount < 20) return;
        inputShown = inputShown || ShowsAPicture(Grab(kInputPane), idleInput);
        outputShown = outputShown || ShowsAPicture(Grab(kOutputPane), idleOutput);
        if (Sequence.EncodedFrameCount >= 45 && !pictured) {
            // A picture of the window in the middle of the pass, kept beside the test program.
            pictured = true;
            EXPECT_TRUE(MainView->ProgressHost()->isVisible());
            QScreen* screen = frame_->screen();
            const QImage window = QGuiApplication::platformName() == "xcb" && screen
                                      ? screen->grabWindow(frame_->winId()).toImage()
                                      : frame_->grab().toImage();
            EXPECT_TRUE(window.save(QString::fromStdString((previous_ / "view_encoding.png").string())));
        }
    });
    EXPECT_EQ(std::tuple(pictured, inputShown, outputShown, formHidden), std::tuple(true, true, true, true));
    EXPECT_EQ(JobResult, 0) << testing::PrintToString(boxes_.Texts());
    // The window as it was: the form shown and open, files taken when dropped.
    EXPECT_EQ(std::tuple(Status(), MainSettingsForm->isVisible(), MainSettingsForm->isEnabled(), frame_->acceptDrops(),
                         EncodingActive, DecodedFrames(output)),
              std::tuple(std::string(" MPEG encoding completed "), true, true, true, 0, 90));
    // The input was described when it was chosen (sound, highly compressed);
    // the job ends with the multiplexing result and its figures.
    ASSERT_EQ(results_.Ids(), (std::vector<std::string>{"153", "145"}));
    const auto& result = results_.All()[1];
    EXPECT_EQ(std::tuple(results_.All()[0].Text(1081), result.Text(1031), result.Text(1123), result.Text(1073)),
              std::tuple("90", "90", "MPEG-1 System Stream Complete", std::to_string(fs::file_size(output) / 1024)));
    // The video (with quality bars), audio and multiplexing panels in turn;
    // the video panel counts every picture and shows the time.
    EXPECT_EQ(panels_, (std::vector<std::string>{"132", "141", "146"}));
    EXPECT_TRUE(std::count(frameTexts_.begin(), frameTexts_.end(), "Frame 45 out of 90") && !timeTexts_.empty());
    EXPECT_EQ(frameTexts_.back(), "Frame 90 out of 90");
    for (const std::string& text : timeTexts_) EXPECT_TRUE(IsTimeText(text)) << text;
}

TEST_F(ViewEncodeTest, StartEncodesAnMpeg2ProgramStream) {
    ChooseAvi(90, false);
    const std::string output = Output();
    StartWatching([] {});
    EXPECT_EQ(JobResult, 0) << testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(std::pair(Status(), panels_), std::pair(std::string(" MPEG encoding completed "),
                                                      std::vector<std::string>{"132", "141", "146"}));
    ASSERT_EQ(results_.Ids(), (std::vector<std::string>{"153", "145"}));
    const auto& result = results_.All()[1];
    EXPECT_EQ(std::tuple(result.Text(1031), result.Text(1123), result.Text(1073)),
              std::tuple("90", "MPEG-2 Program Stream Complete", std::to_string(fs::file_size(output) / 1024)));
    EXPECT_EQ(DecodedFrames(output), 90);
    // A program stream holding the MPEG-2 video and the MPEG audio.
    std::string streams;
    RunCommand("ffprobe -v error -show_entries stream=codec_name:format=format_name -of default=nw=1:nk=1 '" + output +
               "'", &streams);
    EXPECT_EQ(streams, "mpeg2video\nmp2\nmpeg\n");
}

// A mistyped name and Enter, then the good one and Enter; a name left with Tab,
// then an output name left with Tab.
TEST_F(ViewEncodeTest, TypedInputNamesEncodeTheNamedFileWithItsSound) {
    SetFormFileDialogHook([](QWidget*, FormFileDialogRequest*) { return false; });
    const std::string wide = (dir_ / "long576.avi").string();
    ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine -frames:v 40 "
                         "-t 1.6 -c:v mjpeg -c:a pcm_s16le '" + wide + "'"), 0);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        const std::string clip = ChooseAvi(30, false);
        for (const std::string& typed : {(dir_ / "missing.avi").string(), key == Qt::Key_Tab ? wide : clip}) {
            Get<QLineEdit>("1001")->setText(QString::fromStdString(typed));
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(Get<QLineEdit>("1001"), &press);
        }
        // After the input left with Tab, an output name typed and left with Tab: Start writes that one.
        const std::string typedOutput = (dir_ / "typed.prg").string();
        if (key == Qt::Key_Tab) {
            Get<QLineEdit>("1005")->setText(QString::fromStdString(typedOutput));
            emit Get<QLineEdit>("1005")->editingFinished();
        }
        StartWatching([] {});
        EXPECT_TRUE(key != Qt::Key_Tab || (Output() == typedOutput && !fs::exists(dir_ / "out" / "long576.prg")));
        std::string streams;
        RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_type,width,height,nb_read_frames -of "
                   "csv=p=0 '" + Output() + "'", &streams);
        EXPECT_EQ(streams.substr(0, 24), key == Qt::Key_Tab ? "video,720,576,40,\n\naudio" : "video,352,288,30,\n\naudio");
        fs::remove(Output());
    }

    // An output name that is the input is refused before anything asks to replace it.
    Get<QLineEdit>("1005")->setText(QString::fromStdString(wide));
    emit Get<QLineEdit>("1005")->editingFinished();
    boxes_.Clear();
    Command(32771)->trigger();
    EXPECT_EQ(boxes_.Texts(),
              std::vector<std::string>{"The file name " + wide + "\nnames the input AVI file, which the job would "
                                       "destroy.\nPlease choose another output or temporary file name."});
    EXPECT_EQ(DecodedFrames(wide), 40);

    // An SVCD longer than the disc, refused by the job at Start: the box comes over the form, under the window's
    // own title, and says what makes the title fit.
    Get<QLineEdit>("1005")->setText(QString::fromStdString((dir_ / "long.prg").string()));
    Get<QCheckBox>("1169")->click();
    Get<QLineEdit>("1004")->setText("200000");
    std::string seen, title = frame_->windowTitle().toStdString();
    platform::MessageBoxHandler scripted = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
        seen += frame_->windowTitle().toStdString() + (MainSettingsForm->isVisible() ? " over the form " : " ") +
                r.text.substr(r.text.rfind("Nothing was encoded."), 57) + "\n";
        return scripted(r);
    });
    Command(32771)->trigger();
    platform::SetMessageBoxHandler(scripted);
    EXPECT_EQ(seen, title + " over the form Nothing was encoded. Please lower the bit rate, or encode\n");
}

// Start and Save write what the form shows, whatever was stored before: MPEG-1
// after a DVD or an SVCD store, and a Video-CD kept from a PAL input to an NTSC
// one. The output's own headers say so.
TEST_F(ViewEncodeTest, StartAndSaveWriteWhatTheFormShowsAfterAnEarlierStore) {
    const std::string ntsc = (dir_ / "ntsc.avi").string();
    ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=352x240:rate=30000/1001 -f lavfi -i sine="
                         "sample_rate=44100 -ac 2 -frames:v 30 -t 1.0 -c:v mjpeg -c:a pcm_s16le '" + ntsc + "'"), 0);
    struct Row { const char* box; int height, aspect, rate; };  // box: the disc ticked for the first store, or Video-CD
    for (const Row row : {Row{"1168", 288, 1, 3}, Row{"1169", 288, 1, 3}, Row{nullptr, 240, 12, 4}}) {
        SCOPED_TRACE(row.box ? row.box : "Video-CD");
        ChooseAvi(30, !row.box);
        if (row.box) Get<QCheckBox>(row.box)->click();
        // The first store: Save (the description is asked for the first time only).
        if (app_->Document()->ProfilePath().empty()) frametest::AnswerDescriptionDialog({"earlier"});
        ASSERT_TRUE(app_->Document()->OnFileSave());
        if (row.box)
            Get<QRadioButton>("1011")->click();
        else
            ASSERT_EQ(MainSettingsForm->SetInputFile(ntsc), 1);
        boxes_.Clear();
        StartWatching([] {});
        EXPECT_TRUE(JobResult == 0 && boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
        ASSERT_TRUE(app_->Document()->OnFileSave());
        ReadProfile(app_->Document()->ProfilePath().c_str());
        EXPECT_EQ(std::tuple(EncoderSettings.mpeg1, EncoderSettings.applicationType, EncoderSettings.mpeg1AspectRatio),
                  std::tuple(1, row.box ? kApplicationNone : kApplicationVcd20, row.aspect));

        std::string video;
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate "
                   "-of csv=p=0 '" + Output() + "'", &video);
        EXPECT_EQ(video, "mpeg1video,352," + std::to_string(row.height) + (row.rate == 3 ? ",25/1\n" : ",30000/1001\n"));
        // The sequence header's pel aspect and rate codes; no SVCD scan user data.
        const std::string bytes = testsupport::ReadFile(Output());
        const size_t header = bytes.find(std::string("\0\0\1\xb3", 4));
        ASSERT_NE(header, std::string::npos);
        const uint8_t codes = uint8_t(bytes[header + 7]);
        EXPECT_EQ(std::pair(codes >> 4, codes & 15), std::pair(row.aspect, row.rate));
        EXPECT_EQ(bytes.find(std::string("\0\0\1\xb2", 4)), std::string::npos);
        // The sound without CRC (protection bit 1), as for any MPEG-1 system stream.
        const std::string audio = (dir_ / "audio.mp2").string();
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -i '" + Output() + "' -map 0:a -c copy -f mp2 '" + audio + "'"), 0);
        EXPECT_EQ(uint8_t(testsupport::ReadFile(audio).at(1)), 0xfd);
        fs::remove(Output());
    }
}

TEST_F(ViewEncodeTest, LowDiskWarningComesOnceIgnoreGoesOnCancelStops) {
    ChooseAvi(90);
    const std::string output = Output();
    std::vector<std::string> asked;
    const FreeSpaceQuery previous = SetFreeSpaceQuery([&](const std::string& folder) {
        asked.push_back(folder);
        return int64_t{4096};
    });
    boxes_.Clear();
    boxes_.Answer(MbAnswer::Ok);      // the warning
    boxes_.Answer(MbAnswer::Ignore);  // still low: no more questions in this job
    StartWatching([] {});
    EXPECT_EQ(JobResult, 0) << testing::PrintToString(boxes_.Texts());
    const std::string folder = (dir_ / "out").string();
    ASSERT_EQ(boxes_.Shown().size(), 2u) << testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(boxes_.Shown()[0].text.rfind("You are running out of available disk space.\n\nThere is less than 1 MB of "
                                          "disk space available on drive " + folder + ".\n", 0),
              0u);
    EXPECT_EQ(std::pair(boxes_.Shown()[0].buttons, boxes_.Shown()[1].buttons),
              std::pair(platform::MbButtons::OkCancel, platform::MbButtons::AbortRetryIgnore));
    EXPECT_EQ(asked, (std::vector<std::string>{folder, folder}));
    EXPECT_EQ(DecodedFrames(output), 90);

    // The next job asks again; Cancel stops it as the user's Stop does.
    fs::remove(output);
    boxes_.Clear();
    boxes_.Answer(MbAnswer::Cancel);
    StartWatching([] {});
    EXPECT_EQ(std::tuple(boxes_.Shown().size(), Status(), fs::exists(output)),
              std::tuple(size_t{1}, std::string(" MPEG encoding aborted by user "), false));
    SetFreeSpaceQuery(previous);
}

// A DVD job started with the create_vob switch asks about the VIDEO_TS folder it
// replaces; without sound it writes the video stream at the output name, and that
// file is the one asked about. Cancel leaves both as they were. Temporary names that
// another running job holds (its lock beside the stream) are refused before that.
TEST_F(ViewEncodeTest, StartAsksAboutWhatTheDvdJobWillWrite) {
    ChooseAvi(10, false);
    EncoderSettings.createVob = 1;
    Get<QCheckBox>("1168")->click();
    const fs::path videoTs = fs::path(Output()).parent_path() / "VIDEO_TS";
    fs::create_directories(videoTs);
    // With sound the volume is asked about, without it the video stream at the output name.
    for (const bool sound : {true, false}) {
        if (!sound) Get<QCheckBox>("1062")->click();
        const fs::path asked = sound ? videoTs : fs::path(Output());
        if (!sound) std::ofstream(asked) << "the user's own stream";
        boxes_.Clear();
        boxes_.Answer(MbAnswer::Cancel);
        Command(32771)->trigger();
        EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{platform::Format(
                                      " Warning:\n %s %s already exists.\n Do you want to continue? ",
                                      sound ? "Folder" : "File", asked.c_str())});
        if (!sound) continue;
        const std::string video = EncoderSettings.tempVideoFileName, lock = video + ".lock";
        FILE* other = std::fopen(lock.c_str(), "a");
        ASSERT_EQ(::flock(fileno(other), LOCK_EX | LOCK_NB), 0);
        boxes_.Clear();
        Command(32771)->trigger();
        std::fclose(other);
        fs::remove(lock);
        ASSERT_EQ(boxes_.Texts().size(), 1u) << testing::PrintToString(boxes_.Texts());
        EXPECT_EQ(boxes_.Texts()[0].rfind("The temporary file\n" + video + "\nis in use by another encoding job", 0) +
                      fs::exists(video), 0u);
    }
    EXPECT_EQ(testsupport::ReadFile(Output()), "the user's own stream");
    EncoderSettings.createVob = 0;
}

// Stop, or closing the window, in the middle of the video pass (the question answered Yes): the encoding ends,
// the user's earlier file stays and nothing but it is left in the output folder.
TEST_F(ViewEncodeTest, StopOrClosingTheWindowEndsTheVideoPassAndKeepsTheEarlierFile) {
    ChooseAvi(150);
    const std::string output = Output();
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "stopped");
        { std::ofstream(output) << "an earlier file"; }
        bool asked = false;
        StartWatching([&] {
            if (RunState != 2 || Sequence.EncodedFrameCount < 10 || std::exchange(asked, true)) return;
            boxes_.Clear();
            boxes_.Answer(MbAnswer::Yes);
            close ? void(frame_->close()) : Command(32772)->trigger();
        });
        ASSERT_TRUE(asked && Sequence.EncodedFrameCount < 150);
        EXPECT_EQ(Status() + testsupport::ReadFile(output), " MPEG encoding aborted by user an earlier file");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(fs::path(output).parent_path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{fs::path(output).filename().string()});
        EXPECT_EQ(std::tuple(MainSettingsForm->isVisible() || close, frame_->acceptDrops(), boxes_.Texts().at(0)),
                  std::tuple(true, true, std::string(" Do you wish to stop the encoding ? ")));
    }
}

// Pause and Start go through their commands as the menu, the tool bar and
// the keys reach them. While paused the window's thread sleeps: over the
// pause it uses less than 5 % of a processor, and the time the panels show
// leaves the pause out.
TEST_F(ViewEncodeTest, PauseRestsAndStartResumesThroughTheCommands) {
    ChooseAvi(60);
    const std::string output = Output();
    bool paused = false, resumed = false, checkedMark = false, held = true, startOffered = false;
    int heldAt = -1, heldFor = 0, lastCount = -1;
    double cpuSeconds = 0, pauseSeconds = 0;
    timespec cpuBefore{};
    std::chrono::steady_clock::time_point wallBefore;
    const auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t;
    };
    const auto jobStart = std::chrono::steady_clock::now();
    StartWatching([&] {
        if (RunState != 2 || resumed) return;
        if (!paused && Sequence.EncodedFrameCount >= 5) {
            EXPECT_FALSE(Command(32771)->isEnabled());  // running: Start is not offered
            Command(32775)->trigger();
            paused = true;
            return;
        }
        if (!paused) return;
        checkedMark = checkedMark || Command(32775)->isChecked();
        // The picture under way when Pause came is finished (the count then
        // stays for 10 looks); from there nothing moves.
        if (heldAt < 0) {
            heldFor = Sequence.EncodedFrameCount == lastCount ? heldFor + 1 : 0;
            lastCount = Sequence.EncodedFrameCount;
            if (heldFor < 10) return;
            heldAt = lastCount;
            cpuBefore = threadCpu();
            wallBefore = std::chrono::steady_clock::now();
        }
        held = held && Sequence.EncodedFrameCount == heldAt;
        const std::chrono::duration<double> rest = std::chrono::steady_clock::now() - wallBefore;
        if (rest.count() >= 2.5) {
            const timespec now = threadCpu();
            cpuSeconds = double(now.tv_sec - cpuBefore.tv_sec) + double(now.tv_nsec - cpuBefore.tv_nsec) / 1e9;
            pauseSeconds = rest.count();
            // Start during a pause resumes the paused encoding and starts nothing new.
            frame_->UpdateCommandStates();
            startOffered = Command(32771)->isEnabled();
            Command(32771)->trigger();
            resumed = true;
        }
    });
    const std::chrono::duration<double> job = std::chrono::steady_clock::now() - jobStart;
    EXPECT_EQ(std::tuple(held, resumed, checkedMark, startOffered), std::tuple(true, true, true, true));
    std::printf("paused %.2f s, GUI thread CPU %.3f s\n", pauseSeconds, cpuSeconds);
    // Under 5 % of a core (about 2 % measured, with this test's own 20 ms watcher);
    // the sanitizers' instrumented runtime makes every wake-up several times dearer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double kShare = 0.15;
#else
    constexpr double kShare = 0.05;
#endif
    EXPECT_LT(cpuSeconds, kShare * pauseSeconds) << cpuSeconds << " s of " << pauseSeconds << " s";
    EXPECT_TRUE(JobResult == 0 && DecodedFrames(output) == 60) << testing::PrintToString(boxes_.Texts());
    // The video time shown leaves the pause out: at most the job's time less
    // the part of the pause measured here.
    int h = 0, m = 0, shown = -1;
    ASSERT_FALSE(timeTexts_.empty());
    ASSERT_EQ(std::sscanf(timeTexts_.back().c_str(), "Elapsed time  %d:%d:%d", &h, &m, &shown), 3);
    EXPECT_LE(shown + 60 * m + 3600 * h, job.count() - pauseSeconds) << timeTexts_.back();
}

}  // namespace

// Batches from the batch dialog, quiet and not: a file whose sound cannot be
// used, an unreadable file, a file without sound before one with sound under
// a Video-CD profile, a picture too narrow, two files of one name from two
// folders (the user's file of that name is overwritten as the log warns, the
// second stream takes a free name the log gives), an AVI file cut short and one
// damaged (each counted apart), one unreadable in its audio pass (the entry fails
// with the reason, the batch goes on), a batch closed from the window (the stopped
// job leaves no output and counts neither way). ffprobe measures every output,
// ffmpeg decodes it whole; the log names the file each message is about.
TEST_F(ViewEncodeTest, BatchEncodesEachAviOfTheListWithTheTemplateProfile) {
    fs::create_directories(dir_ / "prof");
    ProfileDirectory = (dir_ / "prof").string() + "/";
    std::map<std::string, std::string> in;  // AVIs and profiles by short name
    for (const char* name : {"template", "vcd", "from51"}) {
        ChooseAvi(30, name[0] == 'v');
        ASSERT_EQ(MainSettingsForm->ApplyToParameters(), 1);
        EncoderSettings.profileDescription = name;
        if (name[0] == 'f') EncoderSettings.firstFrame = 50, EncoderSettings.framesToEncode = 25;  // 51 on the form
        EncoderSettings.inputFileName = EncoderSettings.outputFileName = "";
        ASSERT_EQ(WriteProfile((in[name] = (dir_ / "prof" / name).string() + ".prf").c_str()), 0);
    }
    const std::string sine = " -f lavfi -i sine=sample_rate=44100 -ac 2 -c:a pcm_s16le -t 1.2";
    for (const char* folder : {"one", "two"}) fs::create_directories(dir_ / folder);
    for (const auto& [name, picture, frames] : std::vector<std::tuple<std::string, std::string, int>>{
             {"in352x288", "352x288" + sine, 30}, {"in720x576", "720x576" + sine, 30}, {"silent", "352x288", 30},
             {"pcm24", "352x288 -f lavfi -i sine=sample_rate=96000 -ac 6 -c:a pcm_s24le -t 1.2", 30},
             {"narrow", "8x32", 30}, {"in250", "352x288" + sine + " -t 10", 250},
             {"in75", "352x288" + sine + " -t 10", 75}, {"one/clip", "352x288" + sine, 30},
             {"two/clip", "720x576" + sine, 20}, {"whole", "352x288", 300}})
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=rate=25:size=" + picture + " -frames:v " +
                             std::to_string(frames) + " -c:v mjpeg '" + (in[name] = (dir_ / name).string() + ".avi") +
                             "'"), 0);
    testsupport::WriteFile(in["broken"] = (dir_ / "broken.avi").string(), "RIFF0000AVI not a clip");
    const std::string in250 = testsupport::ReadFile(in["in250"]);  // a copy that broke off after 6 s
    testsupport::WriteFile(in["cut250"] = (dir_ / "cut250.avi").string(), in250.substr(0, in250.size() * 3 / 5));
    {   // 300 frames named, one left: the copy broke off after the first picture
        const std::string whole = testsupport::ReadFile(dir_ / "whole.avi");
        const size_t second = whole.find("00dc", whole.find("00dc", whole.find("movi")) + 4);
        ASSERT_NE(second, std::string::npos);
        testsupport::WriteFile(in["cut"] = (dir_ / "cut.avi").string(), whole.substr(0, second + 100));
        std::vector<size_t> at{whole.find("00dc", whole.find("movi"))};  // the first 30 pictures, the 10th's header zeroed
        while (at.size() < 31) at.push_back(whole.find("00dc", at.back() + 8));
        testsupport::WriteFile(in["zeroed"] = (dir_ / "zeroed.avi").string(), whole.substr(0, at[30]).replace(at[9], 8, 8, '\0'));
    }
    std::string clip = testsupport::ReadFile(in["in352x288"]);  // its fifth picture's chunk zeroed: damaged
    size_t at = clip.find("movi");
    for (int picture = 0; picture < 5; ++picture) at = clip.find("00dc", at + 4);
    const size_t bytes = uint8_t(clip[at + 4]) | uint8_t(clip[at + 5]) << 8 | uint8_t(clip[at + 6]) << 16;
    testsupport::WriteFile(in["damaged"] = (dir_ / "damaged.avi").string(), clip.replace(at + 8, bytes, bytes, '\0'));
    fs::copy_file(in["in352x288"], in["lost"] = (dir_ / "lost.avi").string());  // cut to half in its audio pass
    const std::string narrow = "Horizontal size must be at least 16.\nPlease correct picture size.";
    const std::string combination = "The combination of picture size, frame rate";
    const std::string done = "Batch process completed.\n\n", failedOne = "1 file failed to encode.\n";
    const std::string from51 = " files encoded from frame 51 on, the template's first frame: the frames before it "
                               "were left out.\n", frames51 = "Frames 51-250 of 250 were encoded.|Frames 51-75 of 75";
    const std::map<std::string, std::string> out51{{"in250.prg", "video 352 288 audio 200"},
                                                   {"in75.prg", "video 352 288 audio 25"}};
    struct Row {
        bool quiet;
        std::vector<std::string> entries, boxes;  // boxes: shown during the batch (their start), answered Yes
        std::string summary, logged;             // logged: lines in this order ('@' the output folder)
        std::map<std::string, std::string> outputs;
    } rows[] = {
        {true, {"template", "pcm24", "broken", "in720x576"}, {}, done + "1 file encoded successfully.\n1 file encoded "
         "as video only: its sound could not be used.\n" + failedOne,
         "The sound of this file is not used:\nAudio stream format is not supported.| 24 bits, 6 "
         "channels, 96000 Hz;|Video-only output: @/pcm24.m2v\n|only the video stream was encoded, into @/pcm24.m2v\n|"
         "Batch File " + in["broken"] + " message:\nCannot read AVI file information.|encoding completed successfully",
         {{"pcm24.m2v", "video 352 288 30"}, {"in720x576.prg", "video 720 576 audio 30"}}},
        {false, {"vcd", "silent", "in720x576"}, {}, done + "1 file encoded successfully.\n1 file encoded as video "
         "only: its AVI file has no sound.\n", "completed without sound: the AVI file has no sound, only the video "
         "stream was encoded, into @/silent.m1v\n|AVI input file: " + in["in720x576"] + "|Output file frame format 352 x 288",
         {{"silent.m1v", "video 352 288 30"}, {"in720x576.mpg", "video 352 288 audio 30"}}},
        {true, {"template", "narrow", "in352x288"}, {}, done + "1 file encoded successfully.\n" + failedOne,
         "Batch File " + in["narrow"] + " message:\n" + narrow + "\n|AVI input file: " + in["in352x288"],
         {{"in352x288.prg", "video 352 288 audio 30"}}},
        {false, {"template", "narrow", "in352x288"}, {narrow, combination},
         done + "1 file encoded successfully.\n" + failedOne, "AVI input file: " + in["in352x288"],
         {{"in352x288.prg", "video 352 288 audio 30"}}},
        {true, {"template", "one/clip", "two/clip"}, {}, done + "2 files encoded successfully.\n",
         " Output file @/clip.prg already exists.| This entry writes @/clip_2.prg.\n",
         {{"clip.prg", "video 352 288 audio 30"}, {"clip_2.prg", "video 720 576 audio 20"}}},
        // AVIs cut short and damaged, their sound with them, are counted apart on both lines, and the log names them.
        {true, {"template", "cut", "zeroed", "in352x288"}, {}, done + "1 file encoded successfully.\n1 file encoded from an AVI "
         "file cut short: only the frames it still holds.\n1 file encoded from a damaged AVI file: only the frames it still "
         "holds.\n2 files encoded as video only: their AVI files have no sound.\n",
         "AVI input file: " + in["cut"] + "|is cut short:\n1 of the 300 frames|from an AVI file cut short: " + in["cut"] +
         " holds 1 of the 300 frames|@/cut.m2v\n|is damaged: |29 of the 300 frames|from a damaged AVI file: " + in["zeroed"] +
         " holds 29 of the 300 frames|@/zeroed.m2v\n",
         {{"cut.m2v", "video 352 288 1"}, {"zeroed.m2v", "video 352 288 29"}, {"in352x288.prg", "video 352 288 audio 30"}}},
        // A template whose first frame is 51 keeps it for every file, in both modes, and says so.
        // An entry cut short names its frames too.
        {true, {"from51", "in250", "cut250", "in75"}, {}, done + "2 files encoded successfully.\n1 file encoded from an "
         "AVI file cut short: only the frames it still holds.\n3" + from51, "Frames 51-250 of 250 were encoded.|"
         "holds 148 of the 250 frames|Frames 51-148 of 148 were encoded.|Frames 51-75 of 75",
         {{"in250.prg", "video 352 288 audio 200"}, {"cut250.prg", "video 352 288 audio 98"},
          {"in75.prg", "video 352 288 audio 25"}}},
        {false, {"from51", "in250", "in75"}, {combination, combination}, done + "2 files encoded successfully.\n2" + from51,
         frames51, out51},
        // A file shorter than the template's first frame: the log gives the first frames it takes, as the form counts.
        {true, {"from51", "silent", "in75"}, {}, done + "1 file encoded successfully.\n1 file" +
         from51.substr(6) + failedOne, "Batch File " + in["silent"] + " message:\n Error: \n The first frame number is "
         "greater than the \n number of frames in the input file " + in["silent"] + ".\n \n Valid first frame number "
         "must be from 1 to 30.\n", {{"in75.prg", "video 352 288 audio 25"}}},
        // Damaged pictures: the log names them, the summary counts the file apart.
        {true, {"template", "damaged", "in352x288"}, {}, done + "1 file encoded successfully.\n1 file encoded from an "
         "AVI file with damaged pictures.\n", "Batch File " + in["damaged"] + " message:\nPictures of the AVI file " +
         in["damaged"] + " are damaged and could not be decoded,\nat 1 of its frames: 5.",
         {{"damaged.prg", "video 352 288 audio 30"}, {"in352x288.prg", "video 352 288 audio 30"}}},
        {true, {"template", "lost", "in352x288"}, {}, done + "1 file encoded successfully.\n" + failedOne, "Batch File " +
         in["lost"] + " message:\nFailed to read the sound of the AVI file at |: the file cannot be read|AVI input file: " +
         in["in352x288"], {{"in352x288.prg", "video 352 288 audio 30"}}},
        // Closed at the last job's first pump (the close waited while the batch went on to it).
        {true, {"template", "in352x288", "in720x576"}, {" Do you wish to stop the batch encoding ? "},
         "Batch process stopped by the user after 3 of 3 job list entries.\n\n1 file encoded successfully.\n",
         "AVI input file: " + in["in720x576"] + "|Batch MPEG encoding aborted by user\n",
         {{"in352x288.prg", "video 352 288 audio 30"}}},
    };
    const auto openLog = std::exchange(OpenBatchLogFile, [](const std::string&) {});  // never the desktop's editor
    for (size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE("row " + std::to_string(r));
        const fs::path out = dir_ / ("batch" + std::to_string(r));
        fs::create_directories(out);
        if (row.entries[1] == "one/clip") testsupport::WriteFile(out / "clip.prg", "the user's clip");
        BatchJobList.clear();
        for (const std::string& entry : row.entries) BatchJobList.push_back(in[entry]);
        platform::ScriptedMessageBoxes boxes;
        if (r == 0) boxes.Answer(MbAnswer::No);  // the form's unsaved changes
        for (size_t i = 0; i < row.boxes.size(); ++i) boxes.Answer(MbAnswer::Yes);
        boxes.Answer(MbAnswer::No);  // the summary: no log shown
        QTimer::singleShot(100, frame_, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QCheckBox*>("1107")->setChecked(row.quiet);
            dialog->findChild<QLineEdit*>("1108")->setText(QString::fromStdString(out.string()));
            dialog->findChild<QPushButton*>("1")->click();
        });
        const MessagePumpHooks appHooks = CurrentMessagePumpHooks();
        MessagePumpHooks closing = appHooks;
        closing.dispatchMessages = [&, appHooks, once = r + 1 == std::size(rows), lost = true](int limit, bool* quit) mutable {
            if (once && RunState == 2 && EncoderSettings.inputFileName == in[row.entries.back()] && std::exchange(once, false))
                frame_->close();
            if (AudioPassActive && EncoderSettings.inputFileName == in["lost"] && std::exchange(lost, false))
                fs::resize_file(in["lost"], fs::file_size(in["lost"]) / 2);
            return appHooks.dispatchMessages(limit, quit);
        };
        SetMessagePumpHooks(closing);
        Command(32795)->trigger();
        SetMessagePumpHooks(appHooks);
        std::vector<std::string> shown = boxes.Texts();
        if (r == 0) shown.erase(shown.begin());
        ASSERT_EQ(shown.size(), row.boxes.size() + 1) << testing::PrintToString(shown);
        EXPECT_EQ(shown.back(), row.summary + "\nWould you like to view detail for\nbatch process?");
        for (size_t i = 0; i < row.boxes.size(); ++i) EXPECT_EQ(shown[i].rfind(row.boxes[i], 0), 0u) << shown[i];

        const std::string log = testsupport::ReadFile(out / "message.log");
        size_t at = 0;
        std::istringstream logged(row.logged);
        for (std::string text; std::getline(logged, text, '|');) {
            for (size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, out.string());
            EXPECT_NE(at = log.find(text, at), std::string::npos) << text << "\nin\n" << log;
        }
        // Messages name the file they are about; a job that never ran reports no statistics.
        EXPECT_EQ(log.find("Batch File " + in[row.entries.back()]), std::string::npos) << log;
        EXPECT_EQ(log.find("Input file " + in["narrow"]), std::string::npos) << log;
        if (r + 1 == std::size(rows)) {  // the stopped entry wrote nothing to describe
            EXPECT_EQ(log.find("Input file " + in["in720x576"]), std::string::npos) << log;
        }
        std::map<std::string, std::string> written;
        for (const auto& file : fs::directory_iterator(out)) {
            std::string streams, word, described;
            RunCommand("ffprobe -v error -show_entries stream=codec_type,width,height -of default=nw=1:nk=1 '" +
                       file.path().string() + "'", &streams);
            for (std::istringstream words(streams); words >> word;) described += word + " ";
            if (file.path().filename() != "message.log")
                written[file.path().filename()] = described + std::to_string(DecodedFrames(file.path()));
        }
        EXPECT_EQ(written, row.outputs);
    }
    BatchJobList.clear();
    OpenBatchLogFile = openLog;
}
