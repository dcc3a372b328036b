// The structure of an AVI file read from the file itself: every stream list
// with its stream header and format, and per stream the chunks it holds in
// stream order: those the file's indexes name, in their order, and those the
// walk of the stretches no index covers finds, in their places.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

struct RiffChunk {
    int64_t pos = 0;    // file offset of the chunk header
    uint32_t size = 0;  // payload bytes: the index's, or the header's where `checked`
    uint32_t room = 0;  // bytes from the payload to the next chunk at a later place, or to its list's end
    bool checked = false;  // the size is the one the chunk's header gives (its header was read)
    bool key = false;
    bool paletteChange = false;  // "##pc": takes no time
};

// The payload size of a chunk whose index and header disagree: the one whose chunk (with
// its pad byte) ends within `room`; where both do, the larger; where neither does, the
// smaller. An index's even rounding of an odd size agrees with the header.
uint32_t ChunkPayloadSize(uint32_t indexSize, uint32_t headerSize, uint32_t room);

struct RiffStream {
    // The stream header (strh) as stored; all zero when the list has none.
    uint32_t type = 0, handler = 0, flags = 0;
    uint32_t scale = 0, rate = 0, start = 0, length = 0, sampleSize = 0;
    std::vector<uint8_t> format;  // the stream format (strf) payload
    std::vector<RiffChunk> chunks;
    bool indexed = false;  // the chunks (and their key flags) come from an index
    // The records of the palette changes by chunk position; a change chunk without
    // one is beyond the number of different changes a stream may have.
    std::map<int64_t, std::vector<uint8_t>> paletteChanges;
};

// Palette changes a file may hold, in all its streams together (besides each
// stream's own colour table): more than any video has.
constexpr size_t kMaxPaletteChanges = 65536;

struct RiffLayout {
    int64_t fileSize = 0;
    std::vector<RiffStream> streams;  // one per stream list, in file order
    size_t paletteChanges = 0;        // records read, in all streams
    uint32_t framePeriod = 0;         // the main header's microseconds per frame, 0 when it names none
    bool tooManyPaletteChanges = false;  // more than kMaxPaletteChanges: the file is refused
    bool damaged = false;  // the walk passed over bytes that hold no chunk to find the next one
};

// Walks the file once; false when it is not an AVI RIFF file.
bool ReadRiffLayout(const std::string& path, RiffLayout* out);

}  // namespace platform
