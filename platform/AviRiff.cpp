// The RIFF walk of an AVI file: the header list, the `movi` lists of the `AVI `
// and `AVIX` RIFFs, `idx1` and the OpenDML indexes. Sizes, indexes and chunk
// headers are claims: an index says where chunks are, not that there are no
// others, so the stretches of the `movi` lists no index covers are walked; a
// size that ends before chunks that follow it is passed over; and a chunk's
// header is checked when the chunk is read, not here (but for a sound chunk
// that would run into the next one: its size moves the sound after it).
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
constexpr uint32_t kJunk = FourCC('J', 'U', 'N', 'K');
constexpr uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');
constexpr size_t kMaxStreams = 100;
constexpr uint32_t kMaxFormatBytes = 1 << 20;
constexpr uint32_t kMaxPaletteRecordBytes = 4 + 4 * 256;
// How many of idx1's entries that meet their chunk headers decide where its offsets count from.
constexpr int kBaseProbes = 4;
// Bytes the walk of a stretch that holds no chunk header reads at a time.
constexpr size_t kSearchBlock = 64 * 1024;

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

// A stream chunk met by the walk.
struct Found {
    size_t stream;
    RiffChunk chunk;
};

struct Movi {
    int64_t begin = 0, end = 0;  // the chunks after the list type, up to the list's end
    bool walked = false;         // a list whose end only its chunks tell, walked whole at once
    std::vector<Found> chunks;   // those of a list walked whole: in file order
};

// A stream's chunks: its index entries in the index's order, and each chunk the walk
// found placed between the entries that come before and after it in the file, where
// those follow one another in the index's order too (or before the first entry or after
// the last). Elsewhere the index names another chunk there: the one found is a stale
// copy of a chunk written again, and is left out.
std::vector<RiffChunk> Place(std::vector<RiffChunk> entries, std::vector<RiffChunk> found) {
    if (entries.empty()) return found;
    const size_t n = entries.size();
    std::vector<std::pair<int64_t, size_t>> byPlace(n);
    for (size_t k = 0; k < n; ++k) byPlace[k] = {entries[k].pos, k};
    std::sort(byPlace.begin(), byPlace.end());
    std::vector<std::pair<size_t, RiffChunk>> placed;  // the entry it goes before (n: after all), the chunk
    for (const RiffChunk& f : found) {
        const auto after = std::lower_bound(byPlace.begin(), byPlace.end(), std::make_pair(f.pos, size_t(0)));
        if (after != byPlace.end() && after->first == f.pos) continue;  // the chunk an entry names
        const bool first = after == byPlace.begin(), last = after == byPlace.end();
        const size_t before = first ? 0 : std::prev(after)->second + 1;
        if (first ? !last && after->second == 0 : last ? before == n : after->second == before)
            placed.push_back({before, f});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RiffChunk> chunks;
    chunks.reserve(n + placed.size());
    auto next = placed.begin();
    for (size_t k = 0; k <= n; ++k) {
        for (; next != placed.end() && next->first == k; ++next) chunks.push_back(next->second);
        if (k < n) chunks.push_back(entries[k]);
    }
    return chunks;
}

struct Walk {
    Walk(Reader& reader, RiffLayout& layout) : r(reader), out(layout), entriesLeft(reader.Size() / 8) {}
    Reader& r;
    RiffLayout& out;
    std::vector<Movi> movis;
    std::vector<std::pair<int64_t, uint32_t>> indx;  // per stream: payload position and size, size 0 none
    int64_t idx1 = -1;
    uint32_t idx1Size = 0;
    bool headers = false;
    // Chunk entries the streams may still take, all together: no more than the
    // file has room for chunk headers, whatever its indexes name.
    int64_t entriesLeft;
    std::map<int64_t, int64_t> indexesRead;  // start and end of each standard index read
    // Every chunk header the indexes name or the walk meets: where each chunk's room ends.
    std::vector<int64_t> marks;

    bool TakeEntry() { return entriesLeft > 0 && entriesLeft--; }
    bool KnownStream(uint32_t tag) const {
        const int s = StreamOf(tag);
        const auto lower = [](uint32_t c) { return c >= 'a' && c <= 'z'; };
        return s >= 0 && size_t(s) < out.streams.size() && lower((tag >> 16) & 0xFF) && lower(tag >> 24);
    }

    // A standard index is read once for the whole file: one that overlaps an
    // index already read (stacked ones, or one named twice) adds nothing.
    bool FirstReadOf(int64_t begin, int64_t end) {
        auto next = indexesRead.lower_bound(begin);
        if (next != indexesRead.end() && next->first < end) return false;
        if (next != indexesRead.begin() && std::prev(next)->second > begin) return false;
        indexesRead.emplace(begin, end);
        return true;
    }

    // Whether a chunk can start at `pos` inside a list ending at `end`: a chunk of the
    // file's streams, an index chunk, a list or JUNK that fits, or the list's end itself.
    bool ChunkAt(int64_t pos, int64_t end) {
        uint32_t tag = 0, size = 0;
        if (pos == end) return true;
        if (pos > end - 8 || !r.Head(pos, &tag, &size) || int64_t(size) > end - pos - 8) return false;
        return KnownStream(tag) || IsIndexChunk(tag) || tag == kList || tag == kJunk;
    }

    // Where the chunks go on after bytes that hold no chunk header (zeroed or overwritten
    // bytes, a header damaged): the first place before `end` that holds a chunk of the
    // file's streams whose size fits, followed by another chunk or by the list's end (at its
    // padded or its unpadded end), a `rec ` list, or, for a `movi` list whose end is not
    // known, an `idx1` or a RIFF. Each byte is read once; -1 when there is none.
    int64_t Resync(int64_t from, int64_t end, bool open) {
        std::vector<uint8_t> block;
        for (int64_t at = from; at <= end - 8; at += int64_t(kSearchBlock)) {
            block.resize(size_t(std::min<int64_t>(int64_t(kSearchBlock) + 11, end - at)));
            if (!r.Read(at, block.data(), block.size())) return -1;
            for (size_t i = 0; i + 8 <= block.size() && i < kSearchBlock; ++i) {
                const int64_t pos = at + int64_t(i);
                const uint32_t tag = Le32(&block[i]), size = Le32(&block[i + 4]);
                const bool fits = int64_t(size) <= end - pos - 8;
                if (KnownStream(tag) && fits &&
                    (ChunkAt(Padded(pos, size), end) || ((size & 1) && ChunkAt(pos + 8 + size, end))))
                    return pos;
                if (tag == kList && fits && i + 12 <= block.size() && Le32(&block[i + 8]) == FourCC('r', 'e', 'c', ' '))
                    return pos;
                if (open && (tag == kIdx1 || tag == kRiff) && fits) return pos;
            }
        }
        return -1;
    }

    // The stream chunks from `pos` to `end` of a movi list (of a `rec ` list in it when
    // `rec`), descending into its `rec ` lists. A chunk the file's end cuts off ends the
    // walk; where no chunk header is, the walk goes on at the next one (the file is damaged
    // there). Returns where it stopped: at `end`, or, in a list whose end is not known
    // (`open`), at an `idx1` or RIFF header.
    int64_t WalkChunks(int64_t pos, int64_t end, std::vector<Found>& into, bool rec, bool open) {
        uint32_t tag = 0, size = 0;
        uint8_t type[4];
        while (pos <= end - 8 && r.Head(pos, &tag, &size)) {
            if (open && (tag == kRiff || tag == kIdx1)) return pos;
            const int64_t payloadEnd = pos + 8 + int64_t(size);
            // A `rec ` list is walked inside (up to `end`, where a stretch no index covers ends in it).
            const bool list = tag == kList && size >= 4;
            const bool recList = list && !rec && r.Read(pos + 8, type, 4) && Le32(type) == FourCC('r', 'e', 'c', ' ');
            if (recList || (list && payloadEnd <= end)) {
                marks.push_back(pos);
                if (recList) WalkChunks(pos + 12, std::min(payloadEnd, end), into, true, false);
                pos = Padded(pos, size);
                continue;
            }
            if (!Printable(tag) || payloadEnd > end) {
                const int64_t next = Resync(pos + 1, end, open);
                if (next < 0) return end;
                out.damaged = true;
                pos = next;
                continue;
            }
            marks.push_back(pos);
            if (KnownStream(tag) && !IsIndexChunk(tag) && TakeEntry()) {
                RiffChunk c;
                c.pos = pos;
                c.size = size;
                c.checked = true;
                c.key = true;  // no index says otherwise: the decoder tells
                c.paletteChange = IsPaletteChange(tag);
                into.push_back({size_t(StreamOf(tag)), c});
            }
            pos = Padded(pos, size);
            // A writer that left out the pad byte after an odd chunk: the next header lies at its unpadded end.
            if ((size & 1) && !ChunkAt(pos, end) && ChunkAt(pos - 1, end)) --pos;
        }
        return std::min(std::max(pos, end), r.Size());
    }

    // Whether what lies at `pos` continues the chunks of a list or RIFF whose stated size
    // ended there: a `movi` or `rec ` list, or a chunk of the file's streams. A capture
    // stopped without its end message (or killed) leaves sizes that end before its chunks.
    bool ChunksFollow(int64_t pos) {
        uint32_t tag = 0, size = 0;
        uint8_t type[4];
        if (!headers || !r.Head(pos, &tag, &size)) return false;
        if (tag == kList) {
            const uint32_t list = r.Read(pos + 8, type, 4) ? Le32(type) : 0;
            return list == FourCC('m', 'o', 'v', 'i') || list == FourCC('r', 'e', 'c', ' ');
        }
        return KnownStream(tag);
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
            else if (tag == FourCC('a', 'v', 'i', 'h') && size >= 4 && r.Read(pos + 8, type, 4))
                out.framePeriod = Le32(type);
            pos = Padded(pos, size);
        }
        headers = true;
    }

    // The lists of one RIFF (`AVI ` or `AVIX`) from `pos` to `end`; returns where the next RIFF may start.
    int64_t ReadRiff(int64_t pos, int64_t end, bool first) {
        uint32_t tag = 0, size = 0;
        uint8_t type[4];
        for (;;) {
            while (pos <= end - 8 && r.Head(pos, &tag, &size)) {
                if (tag == kRiff) return pos;
                if (!Printable(tag)) return end;
                const int64_t payloadEnd = pos + 8 + int64_t(size);
                if (tag == kList && r.Read(pos + 8, type, 4)) {
                    const uint32_t list = Le32(type);
                    if (list == FourCC('h', 'd', 'r', 'l') && first && !headers) {
                        ReadHdrl(pos + 12, std::min(payloadEnd, end));
                    } else if (list == FourCC('m', 'o', 'v', 'i') && headers) {
                        Movi m;
                        m.begin = pos + 12;
                        m.end = payloadEnd;
                        if (size < 4 || payloadEnd > end || (payloadEnd < r.Size() && ChunksFollow(payloadEnd))) {
                            // A size never filled in, or one a stopped capture left: the chunks
                            // themselves tell where the list ends, up to the file's end.
                            m.end = WalkChunks(m.begin, r.Size(), m.chunks, false, true);
                            m.walked = true;
                            pos = m.end;
                            if (pos > end) end = r.Size();
                            movis.push_back(std::move(m));
                            continue;
                        }
                        movis.push_back(std::move(m));
                    }
                } else if (tag == kIdx1 && first && idx1 < 0 && payloadEnd <= end) {
                    idx1 = pos + 8;
                    idx1Size = size;
                }
                if (payloadEnd > end) return end;
                pos = Padded(pos, size);
            }
            // A RIFF whose size ends before a `movi` list or chunks of its streams goes on to the file's end.
            pos = std::max(pos, end);
            if (end == r.Size() || !ChunksFollow(pos)) return pos;
            end = r.Size();
        }
    }

    // The movi list that holds a chunk header at `pos`, or null.
    const Movi* MoviOf(int64_t pos) const {
        auto it = std::upper_bound(movis.begin(), movis.end(), pos, [](int64_t p, const Movi& m) { return p < m.begin; });
        if (it == movis.begin()) return nullptr;
        --it;
        return pos <= it->end - 8 ? &*it : nullptr;
    }
    // An entry names a chunk of its own where its header lies inside a movi list and its
    // payload inside the file; any other is not a chunk (one the walk may still find).
    bool TakeIndexEntry(const RiffChunk& c, std::vector<RiffChunk>& into) {
        if (!MoviOf(c.pos) || int64_t(c.size) > r.Size() - c.pos - 8 || !TakeEntry()) return false;
        into.push_back(c);
        marks.push_back(c.pos);
        return true;
    }

    // One standard index (payload of an `ix##` chunk or an `indx` of chunks): frame and field entries.
    void ReadChunkIndex(int64_t payload, uint32_t size, std::vector<RiffChunk>& into) {
        uint8_t h[24];
        if (size < 24 || !r.Read(payload, h, 24) || h[3] != 1) return;
        const uint16_t longs = Le16(h);
        if (longs < 2 || longs > 3 || (h[2] == 1) != (longs == 3)) return;
        const uint64_t count = std::min<uint64_t>(Le32(h + 4), (size - 24) / (4u * longs));
        const uint64_t base = Le64(h + 12);
        if (count == 0 || !FirstReadOf(payload, payload + 24 + int64_t(count * 4 * longs))) return;
        std::vector<uint8_t> entries(size_t(count) * 4 * longs);
        if (!r.Read(payload + 24, entries.data(), entries.size())) return;
        marks.push_back(payload - 8);
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = entries.data() + i * 4 * longs;
            const uint64_t at = base + Le32(e);
            if (at < 8 || at > uint64_t(r.Size())) continue;
            RiffChunk c;
            c.pos = int64_t(at) - 8;
            c.size = Le32(e + 4) & 0x7FFFFFFFu;  // the top bit marks a chunk that is no key picture
            c.key = (Le32(e + 4) & 0x80000000u) == 0;
            c.paletteChange = IsPaletteChange(Le32(h + 8));
            TakeIndexEntry(c, into);
        }
    }

    std::vector<RiffChunk> OpenDmlEntries(size_t stream) {
        std::vector<RiffChunk> chunks;
        const auto [payload, size] = indx[stream];
        uint8_t h[24];
        if (size < 24 || !r.Read(payload, h, 24)) return chunks;
        if (h[3] == 1) {
            ReadChunkIndex(payload, size, chunks);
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
            ReadChunkIndex(int64_t(at) + 8, ixSize, chunks);
        }
        return chunks;
    }

    // idx1's entries of the streams `wanted`, in its order.
    std::vector<std::vector<RiffChunk>> Idx1Entries(const std::vector<bool>& wanted) {
        std::vector<std::vector<RiffChunk>> chunks(out.streams.size());
        const size_t count = idx1Size / 16;
        if (idx1 < 0 || movis.empty() || count == 0) return chunks;
        std::vector<uint8_t> entries(count * 16);
        if (!r.Read(idx1, entries.data(), entries.size())) return chunks;
        auto streamEntry = [&](const uint8_t* e) {
            const uint32_t id = Le32(e);
            const int s = StreamOf(id);
            return !(Le32(e + 4) & 1) && s >= 0 && size_t(s) < chunks.size() && !IsIndexChunk(id) ? s : -1;
        };
        // Offsets count from the `movi` list type or from the file's start: the one under
        // which entries meet their chunk headers, read on past entries that meet none.
        const int64_t bases[2] = {movis.front().begin - 4, 0};
        int hits[2] = {0, 0};
        for (size_t i = 0; i < count && hits[0] + hits[1] < kBaseProbes; ++i) {
            const uint8_t* e = entries.data() + 16 * i;
            if (streamEntry(e) < 0) continue;
            for (int b = 0; b < 2; ++b) {
                const int64_t pos = bases[b] + int64_t(Le32(e + 8));
                uint32_t tag = 0, size = 0;
                hits[b] += MoviOf(pos) && r.Head(pos, &tag, &size) && tag == Le32(e);
            }
        }
        if (hits[0] == 0 && hits[1] == 0) return chunks;
        const int64_t base = hits[1] > hits[0] ? bases[1] : bases[0];
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = entries.data() + 16 * i;
            const int s = streamEntry(e);
            if (s < 0 || !wanted[size_t(s)]) continue;
            RiffChunk c;
            c.pos = base + int64_t(Le32(e + 8));
            c.size = Le32(e + 12);
            c.key = (Le32(e + 4) & 0x10) != 0;
            c.paletteChange = IsPaletteChange(Le32(e));
            TakeIndexEntry(c, chunks[size_t(s)]);
        }
        return chunks;
    }

    // The chunks of the movi lists that no index entry covers (their stretches walked,
    // or taken from a list walked whole), in file order.
    std::vector<Found> Uncovered(const std::vector<std::vector<RiffChunk>>& entries) {
        std::vector<std::pair<int64_t, int64_t>> covered;
        for (const auto& stream : entries)
            for (const RiffChunk& c : stream) covered.push_back({c.pos, Padded(c.pos, c.size)});
        for (const auto& [begin, end] : indexesRead) covered.push_back({begin - 8, end});
        std::sort(covered.begin(), covered.end());
        size_t merged = 0;
        for (const auto& c : covered) {
            if (merged > 0 && c.first <= covered[merged - 1].second)
                covered[merged - 1].second = std::max(covered[merged - 1].second, c.second);
            else
                covered[merged++] = c;
        }
        covered.resize(merged);
        std::vector<Found> found;
        auto next = covered.begin();
        for (Movi& m : movis) {
            int64_t pos = m.begin;
            for (; next != covered.end() && next->first < m.end; ++next) {
                // Between two entries a pad byte or a `rec ` list header is no chunk.
                const int64_t gap = next->first - pos;
                if (!m.walked && gap > 1 && gap != 12 && gap != 13) WalkChunks(pos, next->first, found, false, false);
                pos = std::max(pos, next->second);
            }
            if (m.walked) {
                for (const Found& f : m.chunks) {
                    const auto in = std::upper_bound(covered.begin(), covered.end(), std::make_pair(f.chunk.pos, INT64_MAX));
                    if (in == covered.begin() || std::prev(in)->second <= f.chunk.pos) found.push_back(f);
                }
                m.chunks = {};
            } else if (pos < m.end - 1) {
                WalkChunks(pos, m.end, found, false, false);
            }
        }
        return found;
    }

    // Each chunk's room: the bytes from its payload to the next chunk at a later place,
    // or to the end of its list. A sound chunk whose size the index gives and that would
    // run into the next chunk takes its size as a chunk read does, by its header.
    void Measure(RiffStream& stream, size_t number) {
        const bool sound = stream.type == kAviStreamAudio;
        for (RiffChunk& c : stream.chunks) {
            const Movi* m = MoviOf(c.pos);
            int64_t limit = m ? m->end : r.Size();
            const auto next = std::upper_bound(marks.begin(), marks.end(), c.pos);
            if (next != marks.end()) limit = std::min(limit, *next);
            c.room = uint32_t(std::clamp<int64_t>(limit - c.pos - 8, 0, UINT32_MAX));
            if ((!sound && !c.paletteChange) || c.checked || int64_t(c.size) + (c.size & 1) <= c.room) continue;
            uint32_t tag = 0, size = 0;
            const bool header = r.Head(c.pos, &tag, &size) && StreamOf(tag) == int(number) && !IsIndexChunk(tag);
            c.size = header ? ChunkPayloadSize(c.size, size, c.room) : std::min(c.size, c.room);
            c.checked = true;
        }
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
        const size_t streams = out.streams.size();
        // Each stream's index entries: OpenDML's where it has them, else idx1's.
        std::vector<std::vector<RiffChunk>> entries(streams);
        std::vector<bool> withoutOpenDml(streams);
        for (size_t s = 0; s < streams; ++s) withoutOpenDml[s] = (entries[s] = OpenDmlEntries(s)).empty();
        std::vector<std::vector<RiffChunk>> fromIdx1 = Idx1Entries(withoutOpenDml);
        for (size_t s = 0; s < streams; ++s)
            if (withoutOpenDml[s]) entries[s].swap(fromIdx1[s]);
        std::vector<std::vector<RiffChunk>> found(streams);
        for (const Found& f : Uncovered(entries)) found[f.stream].push_back(f.chunk);
        std::sort(marks.begin(), marks.end());
        for (size_t s = 0; s < streams; ++s) {
            RiffStream& stream = out.streams[s];
            stream.indexed = !entries[s].empty();
            stream.chunks = Place(std::move(entries[s]), std::move(found[s]));
            Measure(stream, s);
            if (!ReadPaletteChanges(stream)) {
                out.tooManyPaletteChanges = true;
                return;
            }
        }
    }
};

}  // namespace

uint32_t ChunkPayloadSize(uint32_t indexSize, uint32_t headerSize, uint32_t room) {
    // An index that rounds an odd size up to even agrees with the header.
    if (headerSize == indexSize || ((headerSize & 1) && indexSize == headerSize + 1)) return headerSize;
    const bool indexFits = int64_t(indexSize) + (indexSize & 1) <= room;
    const bool headerFits = int64_t(headerSize) + (headerSize & 1) <= room;
    if (indexFits != headerFits) return indexFits ? indexSize : headerSize;
    return indexFits ? std::max(indexSize, headerSize) : std::min(indexSize, headerSize);
}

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
    Walk walk(r, *out);
    int64_t pos = 0;
    for (bool first = true; pos <= size - 12; first = false) {
        uint32_t tag = 0, riffSize = 0;
        uint8_t form[4];
        if (!r.Head(pos, &tag, &riffSize) || tag != kRiff || !r.Read(pos + 8, form, 4)) break;
        if (Le32(form) != (first ? FourCC('A', 'V', 'I', ' ') : FourCC('A', 'V', 'I', 'X'))) break;
        // A RIFF size past the file's end (a cut file) or never filled in ends at the file's end.
        const int64_t end = riffSize < 4 || int64_t(riffSize) > size - pos - 8 ? size : pos + 8 + riffSize;
        pos = walk.ReadRiff(pos + 12, end, first);
        if (pos == end && end < size && (riffSize & 1)) ++pos;
    }
    // Not a RIFF AVI file; one without a header list is read as holding no streams.
    if (pos == 0) return false;
    walk.Build();
    return true;
}

}  // namespace platform
