// The stream checksum: a multiply-rotate over little-endian 64-bit words, about a
// byte a cycle, far above what a disk or an encoder delivers.
#include "platform/StreamChecksum.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

void StreamChecksum::Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t pending = length_ % 8;
    length_ += size;
    if (pending != 0) {
        const size_t taken = size < 8 - pending ? size : 8 - pending;
        std::memcpy(tail_ + pending, bytes, taken);
        bytes += taken, size -= taken;
        if (pending + taken < 8) return;
        uint64_t word;
        std::memcpy(&word, tail_, 8);
        Mix(word);
    }
    for (; size >= 8; bytes += 8, size -= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        Mix(word);
    }
    std::memcpy(tail_, bytes, size);
}

uint64_t StreamChecksum::Value() const {
    uint64_t word = 0;
    std::memcpy(&word, tail_, length_ % 8);
    StreamChecksum last = *this;
    last.Mix(word ^ length_);
    uint64_t h = last.state_;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

bool ChecksumOfFile(int fd, uint64_t* value) {
    StreamChecksum sum;
    std::vector<uint8_t> buffer(size_t{1} << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        sum.Add(buffer.data(), static_cast<size_t>(got));
        at += got;
    }
    *value = sum.Value();
    return true;
}

}  // namespace platform
