// AVI files through the job's AVI source, the whole read as a job makes it: the
// open with its checks, the frame count, frames by jumps and in order (resized
// when the file's size differs), and the sound as the audio encoder pulls it,
// from several places of the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "job/AviSource.h"
#include "settings/EncoderSettings.h"
#include "settings/Report.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SilenceMessageBoxes();
    BatchMode = 0;
    AviProbeActive = size % 2;
    EncoderSettings = EncoderSettingsRecord();
    EncoderSettings.inputType = 2;
    EncoderSettings.horizontalSize = 32;
    EncoderSettings.verticalSize = 16;
    const std::string path = fuzz::WriteInput("input.avi", fuzz::Bytes(data, size)).string();
    if (AviOpenInputFile(path.c_str()) == 1) {
        const int64_t first = AviGetVideoStartFrame(), end = AviGetVideoEndFrame();
        std::vector<int64_t> frames{end - 1, first + (end - first) / 2, first + 1, end};
        for (int64_t n = first; n < std::min(end, first + 40); ++n) frames.push_back(n);
        for (int64_t n : frames) AviReadVideoFrame(AviInput.AviFrameGetter.get(), n);
        AviTakeReadError();
        AviInfoTexts texts;
        AviFormatFileInfo(&texts);
        if (AviInput.AviAudioUsable) {
            const int64_t start = AviInput.AviAudioStart, length = AviInput.AviAudioLength;
            AudioStartSample = start;
            AudioEndSample = start + length;
            std::vector<int16_t> block(2304);
            for (int64_t at : {start, start + length / 2, start + length - 1000, start + length - 1}) {
                AudioPosition = std::max(start, at);
                AviResetAudioState();
                for (int i = 0; i < 16 && AviGetAudioData(block.data(), 2304) == 2304; ++i) {
                }
            }
        }
    }
    AviCloseInputFile();
    return 0;
}
