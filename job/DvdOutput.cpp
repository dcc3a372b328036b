// The DVD job's volume under a work folder, put in place once it passed its checks.
#include "job/DvdOutput.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <system_error>
#include <utility>
#include <vector>

#include "job/JobDriver.h"
#include "job/OutputFiles.h"
#include "muxlib/DvdVolume.h"
#include "platform/Format.h"
#include "platform/ResStrings.h"
#include "platform/System.h"
#include "settings/EncoderSettings.h"
#include "settings/JobUtil.h"
#include "settings/Report.h"

namespace fs = std::filesystem;

namespace {

bool IsVideoTsName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "VIDEO_TS";
}

// The folder that holds the volume: the output's folder, or the one that holds it
// when the output is named inside a VIDEO_TS folder (the volume is that VIDEO_TS).
std::string VolumeFolderOf(const std::string& outputName) {
    fs::path folder = fs::path(outputName).parent_path();
    if (IsVideoTsName(folder.filename().string())) folder = folder.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

std::string VobName(size_t n) { return "VTS_01_" + std::to_string(n) + ".VOB"; }

// Makes the folder when there is none; `made` tells whether this call made it.
bool MakeFolder(const fs::path& path, int& error, bool& made) {
    made = false;
    if (::mkdir(path.c_str(), 0777) == 0) return made = true;
    error = errno;
    std::error_code ec;
    return error == EEXIST && fs::is_directory(path, ec);
}

// The id of the mount that `path` (links followed) is reached through; false when the system does not say.
bool MountId(const char* path, uint64_t* id) {
    struct statx st {};
    if (::statx(AT_FDCWD, path, 0, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) return false;
    *id = st.stx_mnt_id;
    return true;
}

// Why the folder at `path` cannot take its part of the volume; empty when it can, or
// when it is not there yet (it is made in the volume folder, which the work folder
// beside it tries first). VIDEO_TS (`written`) is written into, AUDIO_TS only kept.
std::string FolderProblem(const fs::path& path, bool written) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::string();
    if (::stat(path.c_str(), &st) != 0)
        return platform::Format("\n%s is a link to nothing: the DVD volume needs a folder of that name.", path.c_str());
    if (!S_ISDIR(st.st_mode))
        return platform::Format("\n%s is not a folder: the DVD volume needs a folder of that name.", path.c_str());
    // The title's files are made and renamed there with this process's own rights.
    std::string why;
    if (written && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        CheckPathDrive(why, path.string(), error);
        return why;
    }
    // They are renamed from the work folder beside it, which no rename takes to another
    // file system (a VIDEO_TS that links or is mounted there).
    struct stat beside {};
    if (written && ::stat(path.parent_path().empty() ? "." : path.parent_path().c_str(), &beside) == 0 &&
        beside.st_dev != st.st_dev)
        return platform::Format("\n%s is on another file system than the folder that holds it: the DVD volume is "
                                "written beside it and cannot be moved into it.",
                                path.c_str());
    // Nor to another mount of the same file system (a bind mount): the mount ids tell.
    uint64_t mount = 0, besideMount = 0;
    if (written && MountId(path.c_str(), &mount) &&
        MountId(path.parent_path().empty() ? "." : path.parent_path().c_str(), &besideMount) && mount != besideMount)
        return platform::Format("\n%s is mounted apart from the folder that holds it: the DVD volume is written "
                                "beside it and cannot be moved into it.",
                                path.c_str());
    return why;
}

// What names the folder (`text` formats its name) and says why, when VIDEO_TS or
// AUDIO_TS of `volume` cannot take the volume; empty when both can.
std::string FoldersRefusal(const std::string& volume, int text) {
    for (const char* name : {"VIDEO_TS", "AUDIO_TS"}) {
        const fs::path folder = fs::path(volume) / name;
        const std::string why = FolderProblem(folder, name[0] == 'V');
        if (!why.empty()) return platform::Format(LoadResString(text), folder.c_str()) + why;
    }
    return std::string();
}

// False, after the message of FoldersRefusal, when the folders cannot take the volume.
bool FoldersTakeVolume(const std::string& volume, int text) {
    const std::string refusal = FoldersRefusal(volume, text);
    if (refusal.empty()) return true;
    JobReportText(refusal, 63600, platform::MbIcon::Stop, MessageOwnerWindow);
    return false;
}

bool WritesVolume(bool multiplexed) {
    const EncoderSettingsRecord& e = EncoderSettings;
    return multiplexed && e.applicationType == kApplicationDvd && e.createVob == 1;
}

}  // namespace

std::string DvdVideoTsFolder(const std::string& outputName) {
    return (fs::path(VolumeFolderOf(outputName)) / "VIDEO_TS").string();
}

std::string DvdStartRefusal() {
    const EncoderSettingsRecord& e = EncoderSettings;
    DvdVideoAttributes attributes;
    attributes.videoFormat = e.videoFormat;
    attributes.aspectRatio = e.mpeg1 ? e.mpeg1AspectRatio : e.mpeg2AspectRatio;
    attributes.width = e.horizontalSize;
    attributes.height = e.verticalSize;
    return DvdVideoAttributeProblem(attributes);
}

std::string DvdCreatedText() {
    // The folders written, as this system names them.
    std::error_code ec;
    fs::path volume = fs::absolute(VolumeFolderOf(EncoderSettings.outputFileName), ec).lexically_normal();
    if (ec) volume = VolumeFolderOf(EncoderSettings.outputFileName);
    const auto name = [&](const char* folder) { return (volume / folder).string(); };
    std::string text = LoadResString(64453);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\Video_ts", name("VIDEO_TS")},
                                   {"\\Audio_ts", name("AUDIO_TS")}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

namespace {

// Why one file of the job (`what`) cannot be written at `name`: a folder is there.
std::string FolderAtName(const std::string& name, const char* what) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return platform::Format(LoadResString(63604), name.c_str()) +
           platform::Format("\n%s is a folder: %s is one file, which cannot take the name of a folder.", name.c_str(),
                            what);
}

// Whether this process may replace any account's files, whatever their folder allows.
bool MayReplaceAnyAccountsFiles() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// The refusal (`text` with the name and the account) when another account's file has `name` in a
// folder with the sticky bit (a shared folder such as /tmp) that is not this account's either:
// only that account may replace or remove it there, which the job would find after its encode.
std::string AnotherAccountsName(const std::string& name, int text) {
    struct stat st {}, folder {};
    const fs::path parent = fs::path(name).parent_path();
    if (name.empty() || ::lstat(name.c_str(), &st) != 0 ||
        ::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0)
        return std::string();
    const uid_t self = ::geteuid();
    if (st.st_uid == self || folder.st_uid == self || MayReplaceAnyAccountsFiles()) return std::string();
    struct passwd entry {}, *found = nullptr;
    char buffer[4096];
    const std::string account = ::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found
                                    ? found->pw_name
                                    : platform::Format("user id %u", static_cast<unsigned>(st.st_uid));
    return platform::Format(LoadResString(text), name.c_str(), account.c_str());
}

}  // namespace

std::string OutputPlaceRefusal(const std::string& written, bool multiplexed) {
    if (WritesVolume(multiplexed)) return FoldersRefusal(VolumeFolderOf(written), 63604);
    if (std::string refusal = FolderAtName(written, "the output"); !refusal.empty()) return refusal;
    return AnotherAccountsName(written, 63633);
}

std::string TemporaryStreamPlaceRefusal() {
    const EncoderSettingsRecord& e = EncoderSettings;
    for (const std::string* name : {&e.tempVideoFileName, &e.tempAudioFileName}) {
        if (std::string refusal = FolderAtName(*name, "the temporary stream"); !refusal.empty()) return refusal;
        if (std::string refusal = AnotherAccountsName(*name, 63634); !refusal.empty()) return refusal;
    }
    return std::string();
}

std::string OutputToConfirm() {
    const EncoderSettingsRecord& e = EncoderSettings;
    // Only a job that multiplexes writes a volume; without sound the video stream goes to the output name.
    const bool multiplexed = e.encodeAudio && e.inputHasAudio;
    // An output the job refuses at Start is not offered for replacing first.
    if (!OutputPlaceRefusal(e.outputFileName, multiplexed).empty()) return std::string();
    if (WritesVolume(multiplexed)) return DvdVideoTsFolder(e.outputFileName);
    return e.outputFileName;
}

bool DvdVolumeOutput::Begin(const std::string& outputName) {
    Discard();
    outputName_ = outputName;
    volume_ = VolumeFolderOf(outputName);
    // Before the passes (the job tries this first), so that a folder in the way is
    // found before the encode.
    if (!FoldersTakeVolume(volume_, 63604)) return false;
    int error = 0;
    const std::string work = platform::CreateWorkFolder(volume_, "VIDEO_TS", &error);
    if (work.empty()) {
        ReportFileProblem(platform::Format(LoadResString(63604), outputName.c_str()), outputName, error);
        return false;
    }
    work_ = work;
    return true;
}

std::string DvdVolumeOutput::MultiplexName() const {
    return (fs::path(work_) / fs::path(outputName_).filename()).string();
}

int64_t DvdVolumeOutput::TitleBytes() const {
    int64_t total = -1;
    for (size_t n = 1; n <= DvdVobTable::Capacity; ++n) {
        const int64_t bytes = GetFileSizeByName((fs::path(work_) / "VIDEO_TS" / VobName(n)).string());
        if (bytes < 0) break;
        total = (total < 0 ? 0 : total) + bytes;
    }
    return total;
}

bool DvdVolumeOutput::TargetHoldsTitle() const {
    std::error_code ec;
    const fs::path videoTs = fs::path(volume_) / "VIDEO_TS";
    return fs::exists(videoTs / "VTS_01_0.IFO", ec) || fs::exists(videoTs / VobName(1), ec) ||
           fs::exists(videoTs / "VIDEO_TS.IFO", ec);
}

bool DvdVolumeOutput::Commit(bool keepOnFailure) {
    if (work_.empty()) return false;
    const fs::path staged = fs::path(work_) / "VIDEO_TS";
    const fs::path videoTs = fs::path(volume_) / "VIDEO_TS";
    std::vector<std::pair<std::string, std::string>> moves;
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP"})
        moves.emplace_back((staged / name).string(), name);
    size_t vobs = 0;
    std::error_code ec;
    while (vobs < DvdVobTable::Capacity && fs::exists(staged / VobName(vobs + 1), ec)) {
        ++vobs;
        moves.emplace_back((staged / VobName(vobs)).string(), VobName(vobs));
    }
    // The folders may have changed since the job began.
    if (!FoldersTakeVolume(volume_, 63605)) {
        if (!keepOnFailure) Discard();
        return false;
    }
    // A kept title survives a move that fails: each of its files has a second name in the
    // work folder until the title is in place.
    std::vector<std::pair<std::string, std::string>> spares;
    for (const auto& [from, name] : moves)
        if (keepOnFailure && ::link(from.c_str(), (from + ".kept").c_str()) == 0)
            spares.emplace_back(from + ".kept", from);
    int error = 0;
    bool madeVideoTs = false, madeAudioTs = false;
    bool ok = vobs > 0 && MakeFolder(videoTs, error, madeVideoTs) &&
              MakeFolder(fs::path(volume_) / "AUDIO_TS", error, madeAudioTs);
    if (ok && ReplaceDvdTitle(videoTs.string(), moves, vobs) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        // A volume that was not put in place leaves no folder of its own behind.
        if (madeAudioTs) ::rmdir((fs::path(volume_) / "AUDIO_TS").c_str());
        if (madeVideoTs) ::rmdir(videoTs.c_str());
        if (!keepOnFailure) Discard();
        // A file that was never moved still has its name: renaming its second name onto it does
        // nothing, so that name is removed.
        for (const auto& [spare, name] : spares)
            if (std::rename(spare.c_str(), name.c_str()) == 0) ::unlink(spare.c_str());
        ReportFileProblem(platform::Format(LoadResString(63605), videoTs.c_str()), videoTs.string(), error);
        return false;
    }
    Discard();
    return true;
}

std::string DvdVolumeOutput::KeepAside() {
    if (work_.empty()) return std::string();
    const std::string staged = (fs::path(work_) / "VIDEO_TS").string();
    std::string kept = MoveToFreeName(staged, (fs::path(volume_) / "VIDEO_TS").string(), false);
    if (kept.empty()) {
        // It stays in the work folder, which no clean-up takes any more.
        kept = staged;
        platform::ForgetWorkPath(work_);
        work_.clear();
        return kept;
    }
    Discard();
    return kept;
}

void DvdVolumeOutput::Discard() {
    std::error_code ec;
    if (!work_.empty()) {
        fs::remove_all(work_, ec);
        platform::ForgetWorkPath(work_);
    }
    work_.clear();
}
