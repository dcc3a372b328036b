// A small AVI writer of the tests' own, for the structures users' files have and
// FFmpeg's writer never makes: idx1 in its variants, no index, OpenDML frame and
// field indexes across AVIX RIFFs, `rec ` lists, JUNK, sizes never filled in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace riff {

inline std::string U32(uint64_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline std::string U16(uint32_t v) { return U32(v).substr(0, 2); }
inline std::string Chunk(const std::string& id, const std::string& b) { return id + U32(b.size()) + b + std::string(b.size() & 1, 0); }
inline void Put32(std::string& s, size_t at, uint64_t v) { s.replace(at, 4, U32(v)); }
inline std::string Bitmap(uint32_t w, uint32_t h, uint32_t bits, const std::string& compression = std::string(4, 0)) {
    return U32(40) + U32(w) + U32(h) + U16(1) + U16(bits) + compression + U32(w * h * bits / 8) + std::string(16, 0);
}
inline std::string Wave(uint32_t channels, uint32_t rate, uint32_t bits) {
    return U16(1) + U16(channels) + U32(rate) + U32(rate * channels * bits / 8) + U16(channels * bits / 8) + U16(bits) + U16(0);
}
// A stream list: strh type ("vids", "auds", "pads"), handler and values, strf. A chunk of stream
// `stream`, of kind "dc" or "wb" (when empty) or "pc"; of no stream (-1), a chunk `kind` ("JUNK", "LIST").
struct Stream { std::string type, handler; uint32_t scale = 1, rate = 25, start = 0, sampleSize = 0; std::string format; };
struct Piece { int stream; std::string kind, data; };
enum class Index { Movi, File, None, OpenDml, Field };  // idx1 from movi or the file's start; OpenDML frame or field
struct Options {
    Index index = Index::Movi;
    // idx1 lists each stream's entries together, rounds sizes up to even, lists each entry twice, names a chunk
    // beyond the file's end; a `rec ` list per picture; JUNK before hdrl; a movi size of 0; odd chunks unpadded.
    bool grouped = false, even = false, twice = false, pastEnd = false, rec = false, junk = false, moviSizeZero = false, noPad = false;
    bool emptySuper = false;  // OpenDML super indexes without entries
    size_t avix = 0;          // an AVIX RIFF begins after this many pieces (idx1 covers the first RIFF)
    uint32_t tail = 0;        // bytes the last chunk holds beyond its data (the caller extends the file)
};
inline std::string Id(const std::vector<Stream>& streams, size_t s, const std::string& kind = "") {
    return std::string{char('0' + s / 10), char('0' + s % 10)} + (kind.empty() ? streams[s].type == "auds" ? "wb" : "dc" : kind);
}
inline std::string Avih(size_t streams) { return Chunk("avih", U32(40000) + std::string(20, '\0') + U32(streams) + std::string(28, '\0')); }
// A stream list's payload: strh of `length` units, strf, then `more` (an indx).
inline std::string Strl(const Stream& s, uint64_t length, const std::string& more = "") {
    return "strl" + Chunk("strh", s.type + (s.handler + std::string(4, '\0')).substr(0, 4) + std::string(12, '\0') + U32(s.scale) +
                                      U32(s.rate) + U32(s.start) + U32(length) + U32(0) + U32(~0u) + U32(s.sampleSize) +
                                      std::string(8, '\0')) + Chunk("strf", s.format) + more;
}

// The file of `pieces`, written as `o` says; `at` gets where each piece's chunk was written.
inline std::string Write(const std::vector<Stream>& streams, const std::vector<Piece>& pieces, const Options& o, std::vector<size_t>* at = nullptr) {
    const bool odml = o.index == Index::OpenDml || o.index == Index::Field, field = o.index == Index::Field;
    std::string file = "RIFF" + U32(0) + "AVI " + (o.junk ? Chunk("JUNK", std::string(22, '\0')) : "");
    std::string hdrl = "hdrl" + Avih(streams.size());
    std::vector<size_t> indx(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        const Stream& s = streams[i];
        uint64_t length = 0;
        for (const Piece& p : pieces) length += p.stream == int(i) && p.kind != "pc" ? s.sampleSize ? p.data.size() / s.sampleSize : 1 : 0;
        std::string strl = Strl(s, length);
        indx[i] = file.size() + 8 + hdrl.size() + 8 + strl.size() + 8;
        if (odml) strl += Chunk("indx", std::string(24 + 16 * 4, '\0'));
        hdrl += Chunk("LIST", strl);
    }
    file += Chunk("LIST", hdrl);
    std::vector<std::string> ix(streams.size()), supers(streams.size()), idx1;
    size_t riffAt = 0, moviAt = 0, recAt = 0;
    auto openMovi = [&] { moviAt = file.size() + 8, file += "LIST" + U32(0) + "movi"; };
    auto closeRec = [&] { if (recAt) Put32(file, recAt + 4, file.size() - recAt - 8), recAt = 0; };
    auto closeMovi = [&](bool last) {
        closeRec();
        for (size_t s = 0; s < streams.size(); ix[s++].clear()) {
            if (ix[s].empty()) continue;
            const std::string body = U16(field ? 3 : 2) + char(field) + '\1' + U32(ix[s].size() / (field ? 12 : 8)) +
                                     Id(streams, s) + U32(moviAt) + U32(0) + U32(0) + ix[s];
            supers[s] += U32(file.size()) + U32(0) + U32(body.size() + 8) + U32(0);
            file += Chunk("ix" + Id(streams, s).substr(0, 2), body);
        }
        Put32(file, moviAt - 4, o.moviSizeZero ? 0 : file.size() - moviAt + (last ? o.tail : 0));
    };
    auto writeIdx1 = [&] {  // once, in the first RIFF
        if (idx1.empty() || (o.index != Index::Movi && o.index != Index::File)) return;
        if (o.grouped) std::stable_sort(idx1.begin(), idx1.end(), [](auto& a, auto& b) { return a.compare(0, 2, b, 0, 2) < 0; });
        std::string body;
        for (const std::string& e : idx1) body += o.twice ? e + e : e;
        if (o.pastEnd) body += idx1.back().substr(0, 8) + U32(file.size() + 4096) + idx1.back().substr(12);
        file += Chunk("idx1", body), idx1.clear();
    };
    openMovi();
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (o.avix && i == o.avix) {
            closeMovi(false), writeIdx1(), Put32(file, riffAt + 4, file.size() - riffAt - 8), riffAt = file.size();
            file += "RIFF" + U32(0) + "AVIX", openMovi();
        }
        const size_t base = o.index == Index::File ? 0 : moviAt;
        if (o.rec && p.stream >= 0 && streams[size_t(p.stream)].type == "vids") {
            closeRec(), idx1.push_back("rec " + U32(1) + U32(file.size() - base) + U32(0)), recAt = file.size();
            file += "LIST" + U32(0) + "rec ";
        }
        const size_t pos = file.size();
        if (at) at->push_back(pos);
        const std::string id = p.stream < 0 ? p.kind : Id(streams, size_t(p.stream), p.kind);
        file += o.noPad ? id + U32(p.data.size()) + p.data : Chunk(id, p.data);
        if (i + 1 == pieces.size() && o.tail) Put32(file, pos + 4, p.data.size() + o.tail);
        const uint64_t size = p.data.size() + (o.even ? p.data.size() & 1 : 0);
        if (p.stream < 0) continue;
        if (!o.avix || i < o.avix) idx1.push_back(id + U32(p.kind == "pc" ? 0x100 : 0x10) + U32(pos - base) + U32(size));
        if (odml && !o.emptySuper)
            ix[size_t(p.stream)] += U32(pos + 8 - moviAt) + U32(size) + (field ? U32(pos + 8 - moviAt + size / 2) : "");
    }
    closeMovi(true), writeIdx1();
    Put32(file, riffAt + 4, file.size() - riffAt - 8 + o.tail);
    for (size_t s = 0; odml && s < streams.size(); ++s)
        file.replace(indx[s], 24 + supers[s].size(), U16(4) + '\0' + '\0' + U32(supers[s].size() / 16) +
                                                         Id(streams, s) + std::string(12, '\0') + supers[s]);
    return file;
}

// Files made to cost much. `streams` streams of 4x4 8-bit pictures, each preceded by a palette change.
inline std::string PaletteChanges(int streams, int count) {
    const Stream pal{"vids", "", 1, 25, 0, 0, Bitmap(4, 4, 8) + std::string(1024, 'A')};
    std::vector<Piece> p;
    for (int f = 0; f < count; ++f)
        for (int s = 0; s < streams; ++s)
            p.push_back({s, "pc", std::string{char(f), 1, 0, 0, char(f >> 8), 9, 9, 0}}), p.push_back({s, "", std::string(16, char(f))});
    return Write(std::vector<Stream>(size_t(streams), pal), p, {.index = Index::None});
}
const Stream kRgb4x4{"vids", "", 1, 25, 0, 0, Bitmap(4, 4, 24)};
// A super index naming m standard indexes stacked 32 bytes apart, each running on over the next ones'
// headers into e shared entries, all of one picture (whose header may name another size).
inline std::string StackedIndexes(uint32_t m, uint32_t e, uint32_t headerSize = 48) {
    const std::string picture = "00dc" + U32(headerSize) + std::string(48, 'p');
    std::string super = U16(4) + std::string(2, '\0') + U32(m) + "00dc" + std::string(12, '\0');
    const size_t movi = 12 + 8 + 4 + Avih(1).size() + 8 + Strl(kRgb4x4, 1).size() + 8 + super.size() + 16 * m + 8;
    std::string ix, entries;
    for (uint32_t k = 0; k < m; ++k) {
        super += U32(movi + 4 + picture.size() + 32 * k) + U32(0) + U32(32 + 8 * e) + U32(e);
        ix += "ix00" + U32(24 + 8 * e) + U16(2) + '\0' + '\1' + U32(e) + "00dc" + std::string(12, '\0');
    }
    for (uint32_t k = 0; k < e; ++k) entries += U32(movi + 4 + 8) + U32(48);
    const std::string file = Chunk("LIST", "hdrl" + Avih(1) + Chunk("LIST", Strl(kRgb4x4, 1, Chunk("indx", super)))) +
                             Chunk("LIST", "movi" + picture + ix + entries);
    return "RIFF" + U32(file.size() + 4) + "AVI " + file;
}
// One picture in a file of `streams` stream lists (the others `pads`) and `lists` more empty `movi` lists.
inline std::string EmptyMovis(size_t streams, int lists) {
    std::vector<Stream> all(streams, {"pads", "", 1, 25, 0, 0, ""});
    all[0] = kRgb4x4;
    std::string file = Write(all, {{0, "", std::string(48, 'p')}}, {}), empty;
    for (int i = 0; i < lists; ++i) empty += "LIST" + U32(4) + "movi";
    file.insert(file.rfind("idx1"), empty);
    Put32(file, 4, file.size() - 8);
    return file;
}

}  // namespace riff
