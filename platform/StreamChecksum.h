// A fast checksum of a stream's bytes, taken as a pass writes them (in whatever
// pieces) and taken again by one read of the file: the two agree exactly when the
// bytes do, which tells a file written over in place from one whose metadata alone
// changed (a link, a mode, an attribute, an access time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class StreamChecksum {
public:
    void Add(const void* data, size_t size);
    // Of every byte added since construction; the pieces they came in do not count.
    uint64_t Value() const;

private:
    void Mix(uint64_t word) {
        state_ += word * 0xC2B2AE3D27D4EB4Full;
        state_ = ((state_ << 31) | (state_ >> 33)) * 0x9E3779B185EBCA87ull;
    }
    uint64_t state_ = 0x27D4EB2F165667C5ull;
    uint64_t length_ = 0;
    uint8_t tail_[8] = {};  // the last length_ % 8 bytes, not yet a whole word
};

// The checksum of the whole file open at `fd`, read from its start; false when a read fails.
bool ChecksumOfFile(int fd, uint64_t* value);

}  // namespace platform
