// The RIFF walk of an AVI file: the header list, the `movi` lists of the `AVI `
// and `AVIX` RIFFs, `idx1` and the OpenDML indexes. Every entry an index gives
// is checked against the chunk header it names; the header's size holds.
#include "platform/AviRiff.h"

#include "platform/AviFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr size_t kMaxStreams = 100;
constexpr uint32_t kMaxFormatBytes = 1 << 20;
constexpr uint32_t kMaxPaletteRecordBytes = 4 + 4 * 256;
// How many of idx1's first stream entries decide where its offsets count from.
constexpr size_t kBaseProbes = 16;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

int64_t Padded(int64_t pos, uint32_t size) { return pos + 8 + int64_t(size) + (size & 1); }

// The stream number of a "##xx" chunk id, or -1.
int StreamOf(uint32_t tag) {
    const int a = int(tag & 0xFF) - '0', b = int((tag >> 8) & 0xFF) - '0';
    return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
}
bool IsPaletteChange(uint32_t tag) { return (tag >> 16) == (uint32_t('p') | uint32_t('c') << 8); }
// "ix##" and "##ix": index chunks among the stream chunks.
bool IsIndexChunk(uint32_t tag) {
    return (tag & 0xFFFF) == (uint32_t('i') | uint32_t('x') << 8) ||
           (tag >> 16) == (uint32_t('i') | uint32_t('x') << 8);
}
bool Printable(uint32_t tag) {
    for (int i = 0; i < 4; ++i) {
        const int c = int((tag >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Reads through a small cache: chunk headers are read one by one, mostly in file
// order, and most lie far apart, so little is read around each: the empty chunks
// and list headers that often follow one another come with one read.
class Reader {
public:
    explicit Reader(int fd, int64_t size) : fd_(fd), size_(size), block_(kBlock) {}
    int64_t Size() const { return size_; }

    bool Read(int64_t pos, void* out, size_t n) {
        if (pos < 0 || int64_t(n) > size_ || pos > size_ - int64_t(n)) return false;
        if (n == 0) return true;
        uint8_t* dst = static_cast<uint8_t*>(out);
        if (n > kBlock / 2) return Direct(pos, dst, n);
        if (blockPos_ < 0 || pos < blockPos_ || pos + int64_t(n) > blockPos_ + int64_t(blockLen_)) {
            blockPos_ = pos;
            blockLen_ = size_t(std::min<int64_t>(kBlock, size_ - blockPos_));
            if (!Direct(blockPos_, block_.data(), blockLen_)) {
                blockPos_ = -1;
                return false;
            }
        }
        std::memcpy(dst, block_.data() + (pos - blockPos_), n);
        return true;
    }
    bool Head(int64_t pos, uint32_t* tag, uint32_t* size) {
        uint8_t h[8];
        if (!Read(pos, h, 8)) return false;
        *tag = Le32(h);
        *size = Le32(h + 4);
        return true;
    }

private:
    static constexpr size_t kBlock = 512;
    bool Direct(int64_t pos, uint8_t* dst, size_t n) {
        while (n > 0) {
            const ssize_t got = pread(fd_, dst, n, pos);
            if (got <= 0) return false;
            dst += got;
            pos += got;
            n -= size_t(got);
        }
        return true;
    }
    int fd_;
    int64_t size_;
    std::vector<uint8_t> block_;
    int64_t blockPos_ = -1;
    size_t blockLen_ = 0;
};

// A stream chunk met by the walk of a `movi` list.
struct Found {
    size_t stream;
    RiffChunk chunk;
};

struct Movi {
    int64_t begin = 0, end = 0;  // the chunks after the list type, up to the list's end
    bool walked = false;
    std::vector<Found> chunks;  // once walked: in file order, nothing for an empty list
};

struct Walk {
    Reader& r;
    RiffLayout& out;
    std::vector<Movi> movis;
    std::vector<std::pair<int64_t, uint32_t>> indx;  // per stream: payload position and size, size 0 none
    int64_t idx1 = -1;
    uint32_t idx1Size = 0;
    bool headers = false;
    // Chunk entries the streams may still take, all together: no more than the
    // file has room for chunk headers, whatever its indexes name.
    int64_t entriesLeft = 0;
    std::map<int64_t, int64_t> indexesRead;  // start and end of each standard index read

    bool TakeEntry() { return entriesLeft > 0 && entriesLeft--; }

    // A standard index is read once for the whole file: one that overlaps an
    // index already read (stacked ones, or one named twice) adds nothing.
    bool FirstReadOf(int64_t begin, int64_t end) {
        auto next = indexesRead.lower_bound(begin);
        if (next != indexesRead.end() && next->first < end) return false;
        if (next != indexesRead.begin() && std::prev(next)->second > begin) return false;
        indexesRead.emplace(begin, end);
        return true;
    }

    // The stream chunks of one movi list (and its `rec ` lists), up to a chunk
    // cut off by the file's end. Returns where it stopped: at `end`, or at an
    // `idx1` or RIFF header met inside a list whose size was not known.
    int64_t WalkChunks(int64_t pos, int64_t end, std::vector<Found>& into, bool inner) {
        uint32_t tag = 0, size = 0;
        while (pos <= end - 8 && r.Head(pos, &tag, &size)) {
            if (!inner && (tag == kRiff || tag == FourCC('i', 'd', 'x', '1'))) return pos;
            if (!Printable(tag)) return end;  // no chunk header here: the rest cannot be followed
            const int64_t payloadEnd = pos + 8 + int64_t(size);
            uint8_t type[4];
            if (tag == kList) {
                if (!inner && size >= 4 && r.Read(pos + 8, type, 4) && Le32(type) == FourCC('r', 'e', 'c', ' '))
                    WalkChunks(pos + 12, std::min(payloadEnd, end), into, true);
            } else {
                if (payloadEnd > end) return end;  // the last chunk is cut off
                const int s = StreamOf(tag);
                if (s >= 0 && size_t(s) < out.streams.size() && !IsIndexChunk(tag) && TakeEntry()) {
                    RiffChunk c;
                    c.pos = pos;
                    c.size = size;
                    c.paletteChange = IsPaletteChange(tag);
                    into.push_back({size_t(s), c});
                }
            }
            pos = Padded(pos, size);
        }
        return std::max(pos, end);
    }

    void ReadStrl(int64_t pos, int64_t end) {
        RiffStream s;
        std::pair<int64_t, uint32_t> index{0, 0};
        uint32_t tag = 0, size = 0;
        while (pos <= end - 8 && r.Head(pos, &tag, &size)) {
            const int64_t payload = pos + 8;
            if (int64_t(size) > end - payload) break;
            if (tag == FourCC('s', 't', 'r', 'h')) {
                uint8_t h[48] = {};
                if (!r.Read(payload, h, std::min<size_t>(size, sizeof h))) break;
                s.type = Le32(h);
                s.handler = Le32(h + 4);
                s.flags = Le32(h + 8);
                s.scale = Le32(h + 20);
                s.rate = Le32(h + 24);
                s.start = Le32(h + 28);
                s.length = Le32(h + 32);
                s.sampleSize = Le32(h + 44);
            } else if (tag == FourCC('s', 't', 'r', 'f') && size <= kMaxFormatBytes) {
                s.format.resize(size);
                if (!r.Read(payload, s.format.data(), size)) s.format.clear();
            } else if (tag == FourCC('i', 'n', 'd', 'x')) {
                index = {payload, size};
            }
            pos = Padded(pos, size);
        }
        out.streams.push_back(std::move(s));
        indx.push_back(index);
    }

    void ReadHdrl(int64_t pos, int64_t end) {
        uint32_t tag = 0, size = 0;
        uint8_t type[4];
        while (pos <= end - 8 && r.Head(pos, &tag, &size) && out.streams.size() < kMaxStreams) {
            if (int64_t(size) > end - pos - 8) break;
            if (tag == kList && size >= 4 && r.Read(pos + 8, type, 4) && Le32(type) == FourCC('s', 't', 'r', 'l'))
                ReadStrl(pos + 12, pos + 8 + size);
            pos = Padded(pos, size);
        }
        headers = true;
    }

    // The lists of one RIFF (`AVI ` or `AVIX`) from `pos` to `end`; returns where the next RIFF may start.
    int64_t ReadRiff(int64_t pos, int64_t end, bool first) {
        uint32_t tag = 0, size = 0;
        uint8_t type[4];
        while (pos <= end - 8 && r.Head(pos, &tag, &size)) {
            if (tag == kRiff) return pos;
            if (!Printable(tag)) return end;
            const int64_t payloadEnd = pos + 8 + int64_t(size);
            if (tag == kList && r.Read(pos + 8, type, 4)) {
                const uint32_t list = Le32(type);
                const bool sizeKnown = size >= 4 && payloadEnd <= end;
                if (list == FourCC('h', 'd', 'r', 'l') && first && !headers) {
                    ReadHdrl(pos + 12, std::min(payloadEnd, end));
                } else if (list == FourCC('m', 'o', 'v', 'i') && headers) {
                    Movi m;
                    m.begin = pos + 12;
                    m.end = sizeKnown ? payloadEnd : end;
                    movis.push_back(m);
                    if (!sizeKnown) {
                        // A size the writer never filled in: the chunks themselves tell where the list ends.
                        Movi& last = movis.back();
                        pos = WalkChunks(last.begin, end, last.chunks, false);
                        last.end = pos;
                        last.walked = true;
                        continue;
                    }
                }
            } else if (tag == FourCC('i', 'd', 'x', '1') && first && idx1 < 0 && payloadEnd <= end) {
                idx1 = pos + 8;
                idx1Size = size;
            }
            if (payloadEnd > end) return end;
            pos = Padded(pos, size);
        }
        return std::max(pos, end);
    }

    // A chunk an index names: kept when its header is there, of the stream, and inside the file.
    bool Check(RiffChunk* c, int stream, uint32_t expectTag) {
        uint32_t tag = 0, size = 0;
        if (c->pos < 0 || !r.Head(c->pos, &tag, &size)) return false;
        if (expectTag ? tag != expectTag : StreamOf(tag) != stream || IsIndexChunk(tag)) return false;
        if (int64_t(size) > r.Size() - c->pos - 8) return false;
        c->size = size;
        c->paletteChange = IsPaletteChange(tag);
        return true;
    }

    // One standard index (payload of an `ix##` chunk or an `indx` of chunks): frame and field entries.
    void ReadChunkIndex(int64_t payload, uint32_t size, int stream, std::vector<RiffChunk>& into) {
        uint8_t h[24];
        if (size < 24 || !r.Read(payload, h, 24) || h[3] != 1) return;
        const uint16_t longs = Le16(h);
        if (longs < 2 || longs > 3 || (h[2] == 1) != (longs == 3)) return;
        const uint64_t count = std::min<uint64_t>(Le32(h + 4), (size - 24) / (4u * longs));
        const uint64_t base = Le64(h + 12);
        if (count == 0 || !FirstReadOf(payload, payload + 24 + int64_t(count * 4 * longs))) return;
        std::vector<uint8_t> entries(size_t(count) * 4 * longs);
        if (!r.Read(payload + 24, entries.data(), entries.size())) return;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = entries.data() + i * 4 * longs;
            const uint64_t at = base + Le32(e);
            if (at < 8 || at > uint64_t(r.Size())) continue;
            RiffChunk c;
            c.pos = int64_t(at) - 8;
            c.key = (Le32(e + 4) & 0x80000000u) == 0;
            if (Check(&c, stream, 0) && TakeEntry()) into.push_back(c);
        }
    }

    std::vector<RiffChunk> OpenDmlChunks(int stream) {
        std::vector<RiffChunk> chunks;
        const auto [payload, size] = indx[size_t(stream)];
        uint8_t h[24];
        if (size < 24 || !r.Read(payload, h, 24)) return chunks;
        if (h[3] == 1) {
            ReadChunkIndex(payload, size, stream, chunks);
            return chunks;
        }
        if (h[3] != 0 || Le16(h) != 4) return chunks;
        const uint32_t count = std::min<uint32_t>(Le32(h + 4), (size - 24) / 16);
        std::vector<uint8_t> entries(size_t(count) * 16);
        if (entries.empty() || !r.Read(payload + 24, entries.data(), entries.size())) return chunks;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = Le64(entries.data() + 16 * i);
            uint32_t tag = 0, ixSize = 0;
            if (at == 0 || at > uint64_t(r.Size()) || !r.Head(int64_t(at), &tag, &ixSize)) continue;
            if (!IsIndexChunk(tag) || int64_t(ixSize) > r.Size() - int64_t(at) - 8) continue;
            ReadChunkIndex(int64_t(at) + 8, ixSize, stream, chunks);
        }
        return chunks;
    }

    // idx1's entries per stream; `usable` tells whether its offsets could be placed at all.
    std::vector<std::vector<RiffChunk>> Idx1Chunks(bool* usable) {
        std::vector<std::vector<RiffChunk>> chunks(out.streams.size());
        *usable = false;
        if (idx1 < 0 || movis.empty()) return chunks;
        const size_t count = idx1Size / 16;
        std::vector<uint8_t> entries(count * 16);
        if (entries.empty() || !r.Read(idx1, entries.data(), entries.size())) return chunks;
        auto streamEntry = [&](const uint8_t* e) {
            const uint32_t id = Le32(e);
            const int s = StreamOf(id);
            return !(Le32(e + 4) & 1) && s >= 0 && size_t(s) < chunks.size() && !IsIndexChunk(id) ? s : -1;
        };
        // Offsets count from the `movi` list type or from the file's start: the
        // one under which the first entries meet their chunk headers.
        const int64_t bases[2] = {movis.front().begin - 4, 0};
        int hits[2] = {0, 0};
        size_t probed = 0;
        for (size_t i = 0; i < count && probed < kBaseProbes; ++i) {
            const uint8_t* e = entries.data() + 16 * i;
            const int s = streamEntry(e);
            if (s < 0) continue;
            ++probed;
            for (int b = 0; b < 2; ++b) {
                RiffChunk c;
                c.pos = bases[b] + int64_t(Le32(e + 8));
                hits[b] += Check(&c, s, Le32(e));
            }
        }
        if (hits[0] == 0 && hits[1] == 0) return chunks;
        *usable = true;
        const int64_t base = hits[1] > hits[0] ? bases[1] : bases[0];
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = entries.data() + 16 * i;
            const int s = streamEntry(e);
            if (s < 0) continue;
            RiffChunk c;
            c.pos = base + int64_t(Le32(e + 8));
            c.key = (Le32(e + 4) & 0x10) != 0;
            if (Check(&c, s, Le32(e)) && TakeEntry()) chunks[size_t(s)].push_back(c);
        }
        return chunks;
    }

    // The records of the stream's palette changes, each read once; a change chunk
    // of a size no record has is no palette change and is left out. False when
    // the file holds more changes than it may.
    bool ReadPaletteChanges(RiffStream& s) {
        std::vector<RiffChunk> kept;
        kept.reserve(s.chunks.size());
        for (const RiffChunk& c : s.chunks) {
            if (c.paletteChange && !s.paletteChanges.count(c.pos)) {
                if (c.size < 4 || c.size > kMaxPaletteRecordBytes) continue;
                if (++out.paletteChanges > kMaxPaletteChanges) return false;
                std::vector<uint8_t> change(c.size);
                if (!r.Read(c.pos + 8, change.data(), c.size)) continue;
                s.paletteChanges.emplace(c.pos, std::move(change));
            }
            kept.push_back(c);
        }
        s.chunks.swap(kept);
        return true;
    }

    void Build() {
        bool idx1Usable = false;
        std::vector<std::vector<RiffChunk>> fromIdx1 = Idx1Chunks(&idx1Usable);
        // Each stream's indexed chunks, then those of the lists no index of it covers.
        std::vector<size_t> walkFrom(out.streams.size(), movis.size());
        for (size_t s = 0; s < out.streams.size(); ++s) {
            RiffStream& stream = out.streams[s];
            stream.chunks = OpenDmlChunks(int(s));
            if (!stream.chunks.empty()) {
                stream.indexed = true;
            } else if (!fromIdx1[s].empty() || (idx1Usable && indx[s].second == 0)) {
                // idx1 covers the first RIFF only: the chunks of the later ones are walked.
                stream.chunks.swap(fromIdx1[s]);
                stream.indexed = true;
                walkFrom[s] = 1;
            } else {
                walkFrom[s] = 0;
            }
        }
        for (size_t m = walkFrom.empty() ? movis.size() : *std::min_element(walkFrom.begin(), walkFrom.end());
             m < movis.size(); ++m) {
            Movi& movi = movis[m];
            if (!movi.walked) WalkChunks(movi.begin, movi.end, movi.chunks, false);
            for (const Found& f : movi.chunks)
                if (walkFrom[f.stream] <= m) out.streams[f.stream].chunks.push_back(f.chunk);
            movi.chunks = {};
        }
        for (RiffStream& stream : out.streams) {
            if (!ReadPaletteChanges(stream)) {
                out.tooManyPaletteChanges = true;
                return;
            }
        }
    }
};

}  // namespace

bool ReadRiffLayout(const std::string& path, RiffLayout* out) {
    *out = RiffLayout();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 12) return false;
    out->fileSize = size;
    Reader r(fd, size);
    Walk walk{r, *out, {}, {}, -1, 0, false, size / 8, {}};
    int64_t pos = 0;
    for (bool first = true; pos <= size - 12; first = false) {
        uint32_t tag = 0, riffSize = 0;
        uint8_t form[4];
        if (!r.Head(pos, &tag, &riffSize) || tag != kRiff || !r.Read(pos + 8, form, 4)) break;
        if (Le32(form) != (first ? FourCC('A', 'V', 'I', ' ') : FourCC('A', 'V', 'I', 'X'))) break;
        // A RIFF size past the file's end (a cut file) or never filled in ends at the file's end.
        const int64_t end = riffSize < 4 || int64_t(riffSize) > size - pos - 8 ? size : pos + 8 + riffSize;
        pos = walk.ReadRiff(pos + 12, end, first);
        if (pos < end) continue;
        pos = end + (end < size && (riffSize & 1));
    }
    // Not a RIFF AVI file; one without a header list is read as holding no streams.
    if (pos == 0) return false;
    walk.Build();
    return true;
}

}  // namespace platform
