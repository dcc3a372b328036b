// Shared insides of the AVI reader: the per-stream chunk index and raw chunk reads.
#pragma once

#include "platform/AviFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AviChunk {
    int64_t pos = 0;        // file offset of the chunk header
    int64_t timestamp = 0;  // video: frame (its place among the chunks that take time); audio: byte offset
    uint32_t size = 0;      // payload bytes, as the open knows them (the index's, or the header's where `checked`)
    uint32_t room = 0;      // bytes from the payload to the next chunk, or to the end of its list
    bool checked = false;   // `size` is the header's
    bool key = false;
    bool paletteChange = false;  // "##pc": takes no time, applies from the next picture on
    int32_t palette = -1;        // getter chunks: the palette in force (index into `palettes`), -1 none
};

struct AviStream::Impl {
    std::string path;
    int streamNumber = 0;  // place of the stream's list among all stream lists ("##" of its chunks)
    AviStreamInfo info;
    std::vector<uint8_t> format;
    std::vector<AviChunk> table;    // every chunk of the stream in stream order, empty ones included
    std::vector<AviChunk> chunks;   // video: the chunks that hold a picture; audio: the non-empty ones
    std::vector<int64_t> chunkEnd;  // audio: payload bytes up to and including chunk i
    AVCodecParameters* codec = nullptr;  // owned; codec id none when FFmpeg has no stream for the list
    bool reorders = false;  // the codec may hand out pictures in another order than stored
    std::vector<std::array<uint32_t, 256>> palettes;  // ARGB: the format's colour table, then each change
    AVIOContext* audioIo = nullptr;  // opened by the first sample read
    bool noStart = false;  // video: a getter found no chunk a decode can start at
    ~Impl();
};

// The palette in force at getter chunk `chunk` (ARGB words), or null.
const uint32_t* PaletteForChunk(const AviStream::Impl& s, size_t chunk);

// Opens `path` for reading; null on failure.
AVIOContext* OpenAviIo(const std::string& path);
void CloseAviIo(AVIOContext** io);

// Reads the payload of `chunk` of stream `streamNumber` into `out`, with its header:
// where the header is the stream's and its size and the open's disagree, the one
// that fits the chunk's room holds; a damaged header leaves the payload as the open
// knows it.
AviStatus ReadAviChunk(AVIOContext* io, int streamNumber, const AviChunk& chunk,
                       std::vector<uint8_t>* out);

// Chunks sent to a decoder by every frame getter so far (for tests).
int64_t AviChunksDecoded();

// Quiet FFmpeg's own logging unless the debug output is on.
void SetUpFfmpegLogging();

}  // namespace platform
