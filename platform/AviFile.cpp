// AVI files: the streams and where their chunks are, read from the file itself;
// codec parameters from FFmpeg's demuxer; PCM sample reads by position.
#include "platform/AviInternal.h"

#include "platform/AviRiff.h"
#include "platform/System.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Pictures beyond this size are refused: no codec delivers them and their byte
// counts would not fit the bitmap header.
constexpr int kMaxPictureSide = 32768;
// Palettes of one stream: its colour table and one per change a picture takes up (64 MiB).
constexpr size_t kMaxPalettes = 1 + kMaxPaletteChanges;

void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t StreamTypeOf(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO: return kAviStreamVideo;
        case AVMEDIA_TYPE_AUDIO: return kAviStreamAudio;
        case AVMEDIA_TYPE_SUBTITLE: return FourCC('t', 'x', 't', 's');
        default: return FourCC('d', 'a', 't', 's');
    }
}

uint32_t Gcd(uint32_t a, uint32_t b) {
    while (b) a = std::exchange(b, a % b);
    return a;
}

// FFmpeg's stream for stream list `list`: FFmpeg makes none for a `pads` list
// and replaces a type-1 DV stream by streams of its own, so the lists it keeps
// are matched by place, then by type and codec tag. Null when there is none.
const AVStream* FfmpegStreamOf(const AVFormatContext* ctx, const RiffLayout& layout, size_t list) {
    const RiffStream& r = layout.streams[list];
    if (r.type == FourCC('p', 'a', 'd', 's')) return nullptr;
    size_t kept = 0;
    for (size_t i = 0; i < list; ++i) kept += layout.streams[i].type != FourCC('p', 'a', 'd', 's');
    if (kept >= ctx->nb_streams) return nullptr;
    const AVStream* st = ctx->streams[kept];
    if (StreamTypeOf(st->codecpar->codec_type) != r.type) return nullptr;
    // The codec tag is the format's compression (video) or format tag (audio, but for the extensible form).
    if (r.type == kAviStreamVideo && r.format.size() >= 20 && st->codecpar->codec_tag != LoadLe32(r.format.data() + 16))
        return nullptr;
    if (r.type == kAviStreamAudio && r.format.size() >= 2 && LoadLe16(r.format.data()) != 0xFFFE &&
        st->codecpar->codec_tag != LoadLe16(r.format.data()))
        return nullptr;
    return st;
}

// The colour table of 8-bit and smaller video follows the bitmap header in the
// stream format: blue, green, red, unused.
void TakePalette(const std::vector<uint8_t>& strf, AviStream::Impl* s) {
    if (strf.size() < BitmapInfoHeader::kSize) return;
    const BitmapInfoHeader h = BitmapInfoHeader::Load(strf.data());
    if (h.bitCount == 0 || h.bitCount > 8 || h.size < BitmapInfoHeader::kSize || h.size > strf.size()) return;
    size_t entries = h.clrUsed ? std::min<size_t>(h.clrUsed, 256) : size_t(1) << h.bitCount;
    entries = std::min(entries, (strf.size() - h.size) / 4);
    if (entries == 0) return;
    std::array<uint32_t, 256> palette{};
    for (size_t i = 0; i < entries; ++i) palette[i] = 0xFF000000u | LoadLe32(strf.data() + h.size + 4 * i);
    s->palettes.push_back(palette);
}

// A palette change: first entry (byte), count (byte, 0 = 256), flags (word),
// then count entries of red, green, blue, flags.
void ApplyPaletteChange(const std::vector<uint8_t>& change, std::array<uint32_t, 256>* palette) {
    if (change.size() < 4) return;
    const size_t first = change[0];
    const size_t count = std::min<size_t>({size_t(change[1] ? change[1] : 256), 256 - first, (change.size() - 4) / 4});
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = change.data() + 4 + 4 * i;
        (*palette)[first + i] = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
}

// The stream's table from the file's chunks: video chunks count frames
// (palette changes take no time), audio chunks count payload bytes.
void TakeChunks(const RiffStream& r, AviStream::Impl* s) {
    s->table.reserve(r.chunks.size());
    int64_t time = 0;
    const bool video = s->info.type == kAviStreamVideo;
    for (const RiffChunk& c : r.chunks) {
        AviChunk a;
        a.pos = c.pos;
        a.size = c.size;
        a.room = c.room;
        a.checked = c.checked;
        a.key = c.key;
        a.paletteChange = c.paletteChange;
        a.timestamp = time;
        if (!c.paletteChange) time += video ? 1 : int64_t(c.size);
        s->table.push_back(a);
    }
}

AviStatus FinishVideo(AviStream::Impl* s, const RiffStream& r, uint32_t framePeriod, bool first) {
    const AVCodecParameters* par = s->codec;
    AviStreamInfo& info = s->info;
    info.handler = r.handler ? r.handler : r.format.size() >= 20 ? LoadLe32(r.format.data() + 16) : 0;
    if (par->codec_id == AV_CODEC_ID_RAWVIDEO && (par->codec_tag == kBiRgb || par->codec_tag == kBiBitFields))
        info.handler = kAviHandlerDib;
    // A stream header without a rate (old writers leave it out) has the main header's.
    uint32_t rate = r.rate, scale = r.scale;
    if ((rate == 0 || scale == 0) && framePeriod) rate = 1000000, scale = framePeriod;
    const uint32_t common = Gcd(rate, scale);
    info.rate = common && rate && scale ? rate / common : 0;
    info.scale = common && rate && scale ? scale / common : 0;
    BitmapInfoHeader h;
    if (r.format.size() >= BitmapInfoHeader::kSize) h = BitmapInfoHeader::Load(r.format.data());
    if (info.decodable) {
        h.width = par->width;
        h.height = par->height;
        h.bitCount = uint16_t(std::clamp(par->bits_per_coded_sample, 0, 65535));
        h.compression = par->codec_tag;
    }
    info.width = h.width;
    info.height = h.height == INT32_MIN ? 0 : std::abs(h.height);
    const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
    s->reorders = d && (d->props & AV_CODEC_PROP_REORDER);
    const bool intra = d && (d->props & AV_CODEC_PROP_INTRA_ONLY);

    // The getter's chunks: those that hold a picture, each with the palette in force.
    s->palettes.reserve(std::min(kMaxPalettes, 1 + r.paletteChanges.size()));
    TakePalette(r.format, s);
    std::array<uint32_t, 256> pending = s->palettes.empty() ? std::array<uint32_t, 256>{} : s->palettes[0];
    bool changed = false;
    int64_t frames = 0;
    for (const AviChunk& c : s->table) {
        if (c.paletteChange) {
            const auto record = r.paletteChanges.find(c.pos);
            if (record == r.paletteChanges.end()) return AviStatus::BadFile;
            ApplyPaletteChange(record->second, &pending);
            changed = true;
            continue;
        }
        ++frames;
        if (c.size == 0) continue;
        if (changed) {
            // A palette is kept only where a picture takes it up; a file that
            // changes it more often than any video does is not believed.
            if (s->palettes.size() >= kMaxPalettes) return AviStatus::BadFile;
            s->palettes.push_back(pending);
            changed = false;
        }
        AviChunk g = c;
        g.palette = s->palettes.empty() ? -1 : int32_t(s->palettes.size() - 1);
        // Without an index every picture may start a decode: the getter asks the decoder.
        g.key = intra || c.key || !r.indexed;
        s->chunks.push_back(g);
    }
    // Each chunk's place in the stream is its time, empty ones counted (at the end too):
    // empty chunks repeat the picture before them, for codecs that reorder pictures too.
    info.length = frames;
    // A stream without a chunk the file could give is damaged; one whose chunks are all empty holds no picture.
    if (first && s->chunks.empty()) return s->table.empty() ? AviStatus::BadFile : AviStatus::NoPictures;
    info.start = r.start <= INT32_MAX ? int64_t(r.start) : 0;
    info.announced = std::max<int64_t>(r.length, info.length);
    s->format.resize(BitmapInfoHeader::kSize);
    h.size = BitmapInfoHeader::kSize;
    h.Store(s->format.data());
    return AviStatus::Ok;
}

void FinishAudio(AviStream::Impl* s, const RiffStream& r) {
    AviWaveFormat w;
    if (s->info.decodable) {
        const AVCodecParameters* par = s->codec;
        w.formatTag = uint16_t(par->codec_tag);
        w.channels = uint16_t(std::clamp(par->ch_layout.nb_channels, 0, 65535));
        w.samplesPerSec = uint32_t(std::max(par->sample_rate, 0));
        w.avgBytesPerSec = uint32_t(std::clamp<int64_t>(par->bit_rate / 8, 0, UINT32_MAX));
        w.blockAlign = uint16_t(std::clamp(par->block_align, 0, 65535));
        w.bitsPerSample = uint16_t(std::clamp(par->bits_per_coded_sample, 0, 65535));
        int extra = par->extradata ? std::clamp(par->extradata_size, 0, 65535) : 0;
        w.extraSize = uint16_t(extra);
        s->format.resize(AviWaveFormat::kSize + size_t(extra));
        w.Store(s->format.data());
        if (extra) std::memcpy(s->format.data() + AviWaveFormat::kSize, par->extradata, size_t(extra));
    } else {
        s->format = r.format;
        AviWaveFormat::Load(r.format.data(), r.format.size(), &w);
    }

    int64_t total = 0;
    for (const AviChunk& c : s->table) {
        if (c.size == 0 || c.paletteChange) continue;
        s->chunks.push_back(c);
        total += c.size;
        s->chunkEnd.push_back(total);
    }
    AviStreamInfo& info = s->info;
    info.handler = r.handler;
    info.rate = w.samplesPerSec;
    info.scale = 1;
    info.sampleSize = w.FrameBytes();
    info.length = info.sampleSize ? total / info.sampleSize : 0;
    // The header's start counts its own units of scale / rate seconds: in sample frames that is
    // start x scale x samples per second / rate, to the nearest frame.
    if (r.rate > 0) {
        const unsigned __int128 num = (unsigned __int128)r.start * r.scale * w.samplesPerSec;
        const unsigned __int128 frames = (num + r.rate / 2) / r.rate;
        info.start = frames <= INT32_MAX ? int64_t(frames) : 0;
    }
}

}  // namespace

const char* AviStatusText(AviStatus status) {
    switch (status) {
        case AviStatus::Ok: return "no error";
        case AviStatus::BadArgument: return "bad argument";
        case AviStatus::FileOpenFailed: return "the file cannot be opened as an AVI file";
        case AviStatus::BadFile: return "the file is damaged";
        case AviStatus::NoStream: return "no such stream";
        case AviStatus::ReadFailed: return "the file cannot be read";
        case AviStatus::OutOfMemory: return "out of memory";
        case AviStatus::NoDecoder: return "no codec for this stream";
        case AviStatus::DecodeFailed: return "the frame cannot be decoded";
        case AviStatus::NoPictures: return "the video stream holds no picture: every chunk of it is empty";
    }
    return "unknown error";
}

void SetUpFfmpegLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(DebugOutputEnabled() ? AV_LOG_WARNING : AV_LOG_QUIET); });
}

void BitmapInfoHeader::Store(uint8_t* out) const {
    StoreLe32(out, size);
    StoreLe32(out + 4, uint32_t(width));
    StoreLe32(out + 8, uint32_t(height));
    StoreLe16(out + 12, planes);
    StoreLe16(out + 14, bitCount);
    StoreLe32(out + 16, compression);
    StoreLe32(out + 20, sizeImage);
    StoreLe32(out + 24, uint32_t(xPelsPerMeter));
    StoreLe32(out + 28, uint32_t(yPelsPerMeter));
    StoreLe32(out + 32, clrUsed);
    StoreLe32(out + 36, clrImportant);
}

BitmapInfoHeader BitmapInfoHeader::Load(const uint8_t* in) {
    BitmapInfoHeader h;
    h.size = LoadLe32(in);
    h.width = int32_t(LoadLe32(in + 4));
    h.height = int32_t(LoadLe32(in + 8));
    h.planes = LoadLe16(in + 12);
    h.bitCount = LoadLe16(in + 14);
    h.compression = LoadLe32(in + 16);
    h.sizeImage = LoadLe32(in + 20);
    h.xPelsPerMeter = int32_t(LoadLe32(in + 24));
    h.yPelsPerMeter = int32_t(LoadLe32(in + 28));
    h.clrUsed = LoadLe32(in + 32);
    h.clrImportant = LoadLe32(in + 36);
    return h;
}

int64_t BitmapInfoHeader::RowBytes() const {
    if (width <= 0 || width > kMaxPictureSide || bitCount == 0 || bitCount > 32) return 0;
    return (int64_t(width) * bitCount + 31) / 32 * 4;
}

int64_t BitmapInfoHeader::PixelBytes() const {
    int64_t rows = height < 0 ? -int64_t(height) : height;
    if (rows > kMaxPictureSide) return 0;
    return RowBytes() * rows;
}

BitmapInfoHeader Rgb24Header(int32_t width, int32_t height) {
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = 24;
    h.compression = kBiRgb;
    h.sizeImage = uint32_t(std::min<int64_t>(h.PixelBytes(), UINT32_MAX));
    return h;
}

bool AviWaveFormat::Load(const uint8_t* in, size_t bytes, AviWaveFormat* out) {
    if (!in || !out || bytes < 14) return false;
    AviWaveFormat w;
    w.formatTag = LoadLe16(in);
    w.channels = LoadLe16(in + 2);
    w.samplesPerSec = LoadLe32(in + 4);
    w.avgBytesPerSec = LoadLe32(in + 8);
    w.blockAlign = LoadLe16(in + 12);
    if (bytes >= 16) w.bitsPerSample = LoadLe16(in + 14);
    if (bytes >= 18) w.extraSize = LoadLe16(in + 16);
    *out = w;
    return true;
}

uint16_t AviWaveFormat::FrameBytes() const {
    if (formatTag != kWaveFormatPcm || channels == 0 || bitsPerSample == 0) return blockAlign;
    return uint16_t(std::min(channels * ((bitsPerSample + 7) / 8), 65535));
}

void AviWaveFormat::Store(uint8_t* out) const {
    StoreLe16(out, formatTag);
    StoreLe16(out + 2, channels);
    StoreLe32(out + 4, samplesPerSec);
    StoreLe32(out + 8, avgBytesPerSec);
    StoreLe16(out + 12, blockAlign);
    StoreLe16(out + 14, bitsPerSample);
    StoreLe16(out + 16, extraSize);
}

AVIOContext* OpenAviIo(const std::string& path) {
    AVIOContext* io = nullptr;
    if (avio_open(&io, path.c_str(), AVIO_FLAG_READ) < 0) return nullptr;
    return io;
}

void CloseAviIo(AVIOContext** io) {
    if (*io) avio_closep(io);
}

// The size a chunk header at `head` gives, when it is a header of stream `streamNumber`
// ("##xx": two decimal digits naming the stream, then the chunk kind); -1 otherwise.
int64_t HeaderSize(const uint8_t* head, int streamNumber) {
    if (head[0] < '0' || head[0] > '9' || head[1] < '0' || head[1] > '9' ||
        (head[0] - '0') * 10 + (head[1] - '0') != streamNumber || (head[2] == 'i' && head[3] == 'x'))
        return -1;
    return LoadLe32(head + 4);
}

AviStatus ReadAviChunk(AVIOContext* io, int streamNumber, const AviChunk& chunk, std::vector<uint8_t>* out) {
    if (!io || avio_seek(io, chunk.pos, SEEK_SET) < 0) return AviStatus::ReadFailed;
    uint8_t head[8];
    if (avio_read(io, head, 8) != 8) return AviStatus::ReadFailed;
    const int64_t header = HeaderSize(head, streamNumber);
    const uint32_t size = header < 0 ? chunk.size : ChunkPayloadSize(chunk.size, uint32_t(header), chunk.room);
    // A picture is handed to the decoder as one packet, whose size is an int.
    if (size > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return AviStatus::ReadFailed;
    try {
        out->resize(size);
    } catch (const std::bad_alloc&) {
        return AviStatus::OutOfMemory;
    }
    if (size > 0 && avio_read(io, out->data(), int(size)) != int(size)) return AviStatus::ReadFailed;
    return AviStatus::Ok;
}

const uint32_t* PaletteForChunk(const AviStream::Impl& s, size_t chunk) {
    if (chunk >= s.chunks.size()) return nullptr;
    const int32_t p = s.chunks[chunk].palette;
    return p >= 0 && size_t(p) < s.palettes.size() ? s.palettes[size_t(p)].data() : nullptr;
}

AviStream::Impl::~Impl() {
    CloseAviIo(&audioIo);
    avcodec_parameters_free(&codec);
}

AviStream::AviStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AviStream::~AviStream() = default;

AviStatus AviStream::GetInfo(AviStreamInfo* info) const {
    if (!info) return AviStatus::BadArgument;
    const AviStreamInfo& i = impl_->info;
    if (i.type == kAviStreamVideo &&
        (i.width <= 0 || i.height <= 0 || i.width > kMaxPictureSide || i.height > kMaxPictureSide))
        return AviStatus::BadFile;
    *info = i;
    return AviStatus::Ok;
}

const std::vector<uint8_t>& AviStream::Format() const { return impl_->format; }
int64_t AviStream::Start() const { return impl_->info.start; }
int64_t AviStream::Length() const { return impl_->info.length; }

AviStatus AviStream::ReadSamples(int64_t start, int64_t count, void* buffer, int64_t bufferBytes,
                                 int64_t* bytesRead, int64_t* samplesRead) {
    if (bytesRead) *bytesRead = 0;
    if (samplesRead) *samplesRead = 0;
    Impl& s = *impl_;
    int64_t align = s.info.sampleSize;
    // Positions count from the stream's own start, as Start() gives it.
    start -= s.info.start;
    if (!buffer || start < 0 || count < 0 || bufferBytes < 0 || s.info.type != kAviStreamAudio || align <= 0)
        return AviStatus::BadArgument;
    count = std::min({count, s.info.length - std::min(start, s.info.length), bufferBytes / align});
    if (count <= 0) return AviStatus::Ok;
    if (!s.audioIo && !(s.audioIo = OpenAviIo(s.path))) return AviStatus::ReadFailed;

    // Only the bytes asked for are read, from inside the chunks that hold them.
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    int64_t offset = start * align;
    int64_t end = offset + count * align;
    size_t i = size_t(std::upper_bound(s.chunkEnd.begin(), s.chunkEnd.end(), offset) - s.chunkEnd.begin());
    while (offset < end && i < s.chunks.size()) {
        const AviChunk& c = s.chunks[i];
        const int64_t chunkStart = s.chunkEnd[i] - c.size;
        const int64_t from = offset - chunkStart;
        const int64_t n = std::min<int64_t>(end - offset, c.size - from);
        // The sound's times were fixed at the open: a header read now moves no byte after
        // it. An index that rounded an odd size up to even counts one byte the chunk lacks:
        // it repeats the byte before it.
        int64_t lacking = 0;
        if (!c.checked && c.size % 2 == 0 && from + n == c.size) {
            uint8_t head[8];
            if (avio_seek(s.audioIo, c.pos, SEEK_SET) < 0 || avio_read(s.audioIo, head, 8) != 8) return AviStatus::ReadFailed;
            lacking = HeaderSize(head, s.streamNumber) == int64_t(c.size) - 1;
        }
        const int64_t single = lacking && n == 1;  // only the lacking byte: the one before it is read
        if (avio_seek(s.audioIo, c.pos + 8 + from - single, SEEK_SET) < 0) return AviStatus::ReadFailed;
        for (int64_t done = 0; done < n - lacking + single;) {
            const int piece = int(std::min<int64_t>(n - lacking + single - done, 1 << 30));
            if (avio_read(s.audioIo, dst + done, piece) != piece) return AviStatus::ReadFailed;
            done += piece;
        }
        if (lacking && !single) dst[n - 1] = dst[n - 2];
        dst += n;
        offset += n;
        ++i;
    }
    int64_t done = (offset - start * align) / align;
    if (bytesRead) *bytesRead = done * align;
    if (samplesRead) *samplesRead = done;
    return AviStatus::Ok;
}

AviStatus AviFile::Open(const std::string& path, std::unique_ptr<AviFile>* out) {
    if (path.empty() || !out) return AviStatus::BadArgument;
    // What a file can make the reader hold is bounded by its size; the memory
    // for that may still be lacking.
    try {
        return OpenFile(path, out);
    } catch (const std::bad_alloc&) {
        return AviStatus::OutOfMemory;
    }
}

AviStatus AviFile::OpenFile(const std::string& path, std::unique_ptr<AviFile>* out) {
    SetUpFfmpegLogging();
    const AVInputFormat* avi = av_find_input_format("avi");
    AVFormatContext* ctx = nullptr;
    if (!avi || avformat_open_input(&ctx, path.c_str(), avi, nullptr) < 0) return AviStatus::FileOpenFailed;
    struct Closer {
        AVFormatContext** ctx;
        ~Closer() { avformat_close_input(ctx); }
    } closer{&ctx};
    RiffLayout layout;
    if (!ReadRiffLayout(path, &layout)) return AviStatus::FileOpenFailed;
    if (layout.tooManyPaletteChanges) return AviStatus::BadFile;

    std::unique_ptr<AviFile> file(new AviFile);
    file->info_.fileSize = layout.fileSize;
    file->info_.damaged = layout.damaged;
    file->info_.streams = uint32_t(layout.streams.size());
    bool firstVideo = true;
    for (size_t i = 0; i < layout.streams.size(); ++i) {
        const RiffStream& r = layout.streams[i];
        auto impl = std::make_unique<AviStream::Impl>();
        impl->path = path;
        impl->streamNumber = int(i);
        AviStreamInfo& info = impl->info;
        info.type = r.type;
        info.header = {r.type, r.handler, r.flags, r.scale, r.rate, r.start, r.length, r.sampleSize};
        const AVStream* st = FfmpegStreamOf(ctx, layout, i);
        info.decodable = st != nullptr;
        impl->codec = avcodec_parameters_alloc();
        if (!impl->codec || (st && avcodec_parameters_copy(impl->codec, st->codecpar) < 0))
            return AviStatus::OutOfMemory;
        TakeChunks(r, impl.get());
        if (info.type == kAviStreamVideo) {
            const AviStatus status = FinishVideo(impl.get(), r, layout.framePeriod, firstVideo);
            if (status != AviStatus::Ok) return status;
            firstVideo = false;
        } else if (info.type == kAviStreamAudio) {
            FinishAudio(impl.get(), r);
        } else {
            info.handler = r.handler;
            info.rate = r.rate;
            info.scale = r.scale;
            info.length = int64_t(impl->table.size());
            impl->format = r.format;
        }
        file->streams_.push_back(std::make_unique<AviStream>(std::move(impl)));
    }
    if (AviStream* video = file->GetStream(kAviStreamVideo, 0)) {
        AviStreamInfo& v = video->impl().info;
        // The pictures' size is the one they decode to, whatever the header names;
        // a picture larger than a bitmap can be is refused as such a header is.
        std::unique_ptr<AviFrameGetter> getter;
        const AviStatus trial = v.decodable ? AviFrameGetter::Open(video, nullptr, &getter) : AviStatus::NoDecoder;
        if (const uint8_t* picture = trial == AviStatus::Ok ? getter->GetFrame(0) : nullptr) {
            const BitmapInfoHeader decoded = BitmapInfoHeader::Load(picture);
            v.width = decoded.width;
            v.height = std::abs(decoded.height);
        } else if (trial == AviStatus::BadFile) {
            v.width = v.height = 0;
        }
        // Pictures stored in decoding order come out the decoder's delay after their chunk, and
        // the clock here takes that delay off them. A writer that makes up for it by starting
        // the sound that much later (mencoder does; FFmpeg's writer does not) has the sound
        // start with the pictures, as players that add the delay to the pictures show it.
        const int delay = getter && video->impl().reorders ? getter->ReorderDelay() : 0;
        for (auto& stream : file->streams_) {
            AviStreamInfo& a = stream->impl().info;
            if (delay <= 0 || v.rate == 0 || a.type != kAviStreamAudio || a.start <= 0) continue;
            const double toSamples = double(v.scale) / v.rate * a.rate;
            if (std::abs(double(a.start) - (v.start + delay) * toSamples) <= 1) a.start = std::llround(v.start * toSamples);
        }
        file->info_.width = v.width;
        file->info_.height = v.height;
        file->info_.rate = v.rate;
        file->info_.scale = v.scale;
        file->info_.length = v.length;
    }
    *out = std::move(file);
    return AviStatus::Ok;
}

AviFile::~AviFile() = default;

AviStream* AviFile::GetStream(uint32_t type, int n) {
    for (auto& s : streams_)
        if (s->impl().info.type == type && n-- == 0) return s.get();
    return nullptr;
}

}  // namespace platform
