// The frame getter: decodes frame n of a video stream with FFmpeg's codecs and
// hands it out as a packed bottom-up DIB. One clock for every codec: a chunk's
// place in its stream is its time, a picture takes its time from the chunk it
// came from (through the decoder, for codecs that reorder pictures), and frame
// n is the picture whose time is the last at or before n. Empty chunks repeat
// the picture before them; a picture the decoder cannot give leaves a gap the
// picture before it fills.
#include "platform/AviInternal.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/Format.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

namespace platform {

namespace {
std::atomic<int64_t> chunksDecoded{0};
}

int64_t AviChunksDecoded() { return chunksDecoded.load(); }

struct AviFrameGetter::Impl {
    AviStream::Impl* stream = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* dec = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* rgb = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int swsFormat = -1;
    bool wantRgb24 = false;
    int width = 0, height = 0;
    bool sized = false;  // a picture was handed out at this size
    bool sizeRefused = false;  // a picture was larger than a bitmap can be
    std::vector<uint8_t> chunkData;
    std::vector<uint8_t> out;
    int64_t outFrame = -1;
    int64_t outPicture = -1;  // serial number of the picture in `out`
    std::string error;

    // Per picture chunk: whether a decode may start there (-1 no: the decoder says
    // so, or a run passed it without a picture; 0 not known; 1 the decoder agrees)
    // and, once known, the time of the first picture out after a start there.
    std::vector<int8_t> keyState;
    std::vector<int64_t> firstOut;

    // Decoder position: the next chunk to send, whether the end was signalled,
    // the chunk the run started from and the time of the last picture out.
    bool running = false;
    size_t feed = 0;
    bool drained = false;
    bool finished = false;
    size_t startChunk = 0;
    bool awaitingFirst = false;
    int64_t lastTime = 0;
    bool anyOut = false;
    int64_t frameTime = 0;  // of the picture in `frame`
    int64_t frameChunk = -1;  // the chunk it came from, -1 unknown
    int errorsInARow = 0;

    // The last picture out at or before the frame asked for, and the first after it.
    AVFrame* held = nullptr;
    AVFrame* next = nullptr;
    int64_t heldTime = 0, nextTime = 0;
    int64_t heldSerial = -1, nextSerial = -1, serial = 0;

    std::set<int64_t> damaged;  // frames of the chunks the decoder refused

    ~Impl();
    bool Fail(const std::string& text) {
        error = text;
        return false;
    }
    void Restart(size_t chunk);
    // Next decoded picture into `frame` with its time in `frameTime`: 1, or 0 at
    // the end, -1 on a hard error.
    int NextPicture();
    void NoteDamage(size_t chunk);
    // Whether a decode may start at chunk c for frame n: the stream's first chunk,
    // one the index calls a key picture, or one the decoder did, unless a run says
    // otherwise, and whose first picture out (when known) is not after n.
    bool StartsFor(size_t c, int64_t n) const;
    // The chunk to start decoding from for frame n; -1 when none is left.
    int64_t StartFor(int64_t n, size_t skip) const;
    // The earliest time the next picture out can have.
    int64_t EarliestNextTime() const;
    // The chunk of the picture in `frame`, whose time is `time`; -1 unknown.
    int64_t ChunkAt(int64_t time) const;
    // Notes whether a decode may start at the chunk of the picture in `frame`.
    void LearnKey();
    // Chunks in [from, to) that a run passed without a picture are no starts.
    void NoStarts(size_t from, size_t to);
    bool EarlierStartFor(int64_t n, size_t before) const;
    bool Emit(const AVFrame* picture, int64_t serialNumber, int64_t n);
    // Sizes `out` for a picture of header `h` after `extra` bytes and stores the header.
    bool Place(const BitmapInfoHeader& h, size_t extra);
    void CopyRows(size_t at, int64_t row, const uint8_t* top, int64_t pitch, size_t bytes);
    bool EmitRgb24(const AVFrame* picture);
    bool EmitNative(const AVFrame* picture);
    const uint8_t* Get(int64_t n);
};

AviFrameGetter::Impl::~Impl() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&held);
    av_frame_free(&next);
    av_frame_free(&rgb);
    avcodec_free_context(&dec);
    CloseAviIo(&io);
}

void AviFrameGetter::Impl::Restart(size_t chunk) {
    avcodec_flush_buffers(dec);
    av_frame_unref(held);
    av_frame_unref(next);
    heldSerial = nextSerial = -1;
    running = true;
    feed = startChunk = chunk;
    drained = finished = false;
    awaitingFirst = true;
    anyOut = false;
    // Pictures without a time before any with one start at the chunk's own.
    lastTime = stream->chunks[chunk].timestamp - 1;
    errorsInARow = 0;
}

void AviFrameGetter::Impl::NoteDamage(size_t chunk) {
    // Where a chunk is one picture at its own time the frame is known; where the codec reorders
    // pictures, the damaged one lies near its chunk's frame.
    if (chunk < stream->chunks.size()) damaged.insert(stream->chunks[chunk].timestamp);
}

int AviFrameGetter::Impl::NextPicture() {
    const std::vector<AviChunk>& chunks = stream->chunks;
    while (!finished) {
        int r = avcodec_receive_frame(dec, frame);
        if (r == 0) {
            // Each packet carries its chunk's time as its decoding time only: the
            // decoder's best guess less its reorder delay is the picture's time.
            // Pictures drained at the end have none: they take the following times.
            int64_t t = frame->best_effort_timestamp;
            t = t != AV_NOPTS_VALUE ? t - dec->has_b_frames : lastTime + 1;
            // Of two pictures with one time the later holds from that time on.
            if (anyOut && t < lastTime) t = lastTime;
            frameTime = lastTime = t;
            frameChunk = ChunkAt(t);
            anyOut = true;
            errorsInARow = 0;
            return 1;
        }
        if (r == AVERROR_EOF) {
            finished = true;
            break;
        }
        if (r == AVERROR(ENOMEM)) return Fail("out of memory"), -1;
        if (r != AVERROR(EAGAIN)) {
            // A picture that cannot be decoded leaves a gap; the decoder goes on.
            if (feed > 0) NoteDamage(feed - 1);
            if (++errorsInARow > 8) return Fail("the decoder failed"), -1;
            if (drained) finished = true;
            continue;
        }
        if (feed < chunks.size()) {
            const AviChunk& c = chunks[feed];
            AviStatus st = ReadAviChunk(io, stream->streamNumber, c, &chunkData);
            if (st != AviStatus::Ok) return Fail(Format("chunk %zu: %s", feed, AviStatusText(st))), -1;
            av_packet_unref(packet);
            if (av_new_packet(packet, int(chunkData.size())) < 0) return Fail("out of memory"), -1;
            if (!chunkData.empty()) std::memcpy(packet->data, chunkData.data(), chunkData.size());
            packet->pts = AV_NOPTS_VALUE;
            packet->dts = c.timestamp;
            if (c.key) packet->flags |= AV_PKT_FLAG_KEY;
            if (const uint32_t* colours = PaletteForChunk(*stream, feed)) {
                uint8_t* pal = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
                if (pal) std::memcpy(pal, colours, AVPALETTE_SIZE);
            }
            dec->reordered_opaque = int64_t(++feed);
            errorsInARow = 0;
            ++chunksDecoded;
            r = avcodec_send_packet(dec, packet);
            if (r == AVERROR(ENOMEM)) return Fail("out of memory"), -1;
            if (r < 0 && r != AVERROR(EAGAIN)) NoteDamage(feed - 1);
        } else if (!drained) {
            drained = true;
            // What the decoder still holds takes the times after the last picture
            // given; when none was given since the start (a start near the end whose
            // B-pictures lack their reference), after the last chunk's time less the delay.
            if (!anyOut && feed > startChunk)
                lastTime = std::max(lastTime, chunks[feed - 1].timestamp - dec->has_b_frames);
            avcodec_send_packet(dec, nullptr);
        } else {
            finished = true;
        }
    }
    return 0;
}

int64_t AviFrameGetter::Impl::ChunkAt(int64_t time) const {
    // Where pictures come out in their chunks' order, the time names the chunk;
    // otherwise each picture carries the place of its chunk through the decoder (0: none).
    if (stream->reorders) return frame->reordered_opaque - 1;
    const std::vector<AviChunk>& chunks = stream->chunks;
    auto it = std::lower_bound(chunks.begin(), chunks.end(), time,
                               [](const AviChunk& c, int64_t v) { return c.timestamp < v; });
    return it != chunks.end() && it->timestamp == time ? int64_t(it - chunks.begin()) : -1;
}

void AviFrameGetter::Impl::LearnKey() {
    // The decoder tells of each chunk whose picture it gives whether a decode may start there.
    const size_t c = size_t(frameChunk);
    if (frameChunk < 0 || c >= keyState.size() || keyState[c] != 0) return;
    keyState[c] = frame->key_frame ? 1 : -1;
    firstOut[c] = frameTime;
}

void AviFrameGetter::Impl::NoStarts(size_t from, size_t to) {
    for (size_t c = from; c < std::min(to, keyState.size()); ++c)
        if (keyState[c] == 0) keyState[c] = -1;
}

int64_t AviFrameGetter::Impl::EarliestNextTime() const {
    if (finished) return INT64_MAX;
    const std::vector<AviChunk>& chunks = stream->chunks;
    // A picture out takes at least the time of the next chunk sent, less the delay.
    return feed < chunks.size() ? std::max(chunks[feed].timestamp - dec->has_b_frames, lastTime) : lastTime + 1;
}

bool AviFrameGetter::Impl::StartsFor(size_t c, int64_t n) const {
    if (keyState[c] == 0) return c == 0 || stream->chunks[c].key;
    return keyState[c] > 0 && firstOut[c] <= n;
}

int64_t AviFrameGetter::Impl::StartFor(int64_t n, size_t skip) const {
    const std::vector<AviChunk>& chunks = stream->chunks;
    // The last chunk at or before n (passing over `skip` of them) that may start a run
    // whose first picture is not after n.
    auto it = std::upper_bound(chunks.begin(), chunks.end(), n,
                               [](int64_t v, const AviChunk& c) { return v < c.timestamp; });
    int64_t found = -1;
    for (size_t c = size_t(it - chunks.begin()); c-- > 0;)
        if (StartsFor(c, n) && (found = int64_t(c), skip-- == 0)) break;
    if (found >= 0) return found;
    // Frames before the stream's first picture show that picture.
    for (size_t c = 0; c < chunks.size(); ++c)
        if (StartsFor(c, INT64_MAX)) return int64_t(c);
    return -1;
}

bool AviFrameGetter::Impl::EarlierStartFor(int64_t n, size_t before) const {
    for (size_t c = before; c-- > 0;)
        if (StartsFor(c, n)) return true;
    return false;
}

bool AviFrameGetter::Impl::Place(const BitmapInfoHeader& h, size_t extra) {
    // Only a picture whose size a bitmap can hold is placed.
    if (h.PixelBytes() <= 0) return Fail(Format("a picture of %d x %d pixels cannot be held", h.width, h.height));
    out.assign(BitmapInfoHeader::kSize + extra + size_t(h.PixelBytes()), 0);
    h.Store(out.data());
    return true;
}

void AviFrameGetter::Impl::CopyRows(size_t at, int64_t row, const uint8_t* top, int64_t pitch, size_t bytes) {
    // Top-down rows into the bottom-up rows after `at`, each within its row of `out`.
    bytes = std::min(bytes, size_t(row));
    for (int64_t y = 0; y < height && at + size_t((height - y) * row) <= out.size(); ++y)
        std::memcpy(out.data() + at + (height - 1 - y) * row, top + y * pitch, bytes);
}

bool AviFrameGetter::Impl::EmitRgb24(const AVFrame* frame) {
    BitmapInfoHeader h = Rgb24Header(width, height);
    if (!Place(h, 0)) return false;
    if (frame->format == AV_PIX_FMT_BGR24) {
        CopyRows(BitmapInfoHeader::kSize, h.RowBytes(), frame->data[0], frame->linesize[0], size_t(width) * 3);
        return true;
    }
    if (!sws || swsFormat != frame->format) {
        sws_freeContext(sws);
        sws = sws_getContext(width, height, AVPixelFormat(frame->format), width, height, AV_PIX_FMT_BGR24,
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
        swsFormat = frame->format;
        if (!sws) return Fail("the decoded pixel format cannot be converted to RGB");
    }
    // Converted top-down into a frame laid out as FFmpeg's own (aligned rows), so
    // that the same conversion kernels run as in FFmpeg's tools; then turned bottom-up.
    if (!rgb || rgb->width != width || rgb->height != height) {
        av_frame_free(&rgb);
        rgb = av_frame_alloc();
        if (!rgb) return Fail("out of memory");
        rgb->format = AV_PIX_FMT_BGR24;
        rgb->width = width;
        rgb->height = height;
        if (av_frame_get_buffer(rgb, 0) < 0) return Fail("out of memory");
    }
    if (sws_scale(sws, frame->data, frame->linesize, 0, height, rgb->data, rgb->linesize) != height)
        return Fail("the decoded picture cannot be converted to RGB");
    CopyRows(BitmapInfoHeader::kSize, h.RowBytes(), rgb->data[0], rgb->linesize[0], size_t(width) * 3);
    return true;
}

bool AviFrameGetter::Impl::EmitNative(const AVFrame* frame) {
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    size_t extra = 0;
    int bytesPerPixel = 0;
    switch (frame->format) {
        case AV_PIX_FMT_PAL8:
            h.bitCount = 8;
            h.clrUsed = 256;
            extra = 1024;
            bytesPerPixel = 1;
            break;
        case AV_PIX_FMT_RGB555LE:
            h.bitCount = 16;
            bytesPerPixel = 2;
            break;
        case AV_PIX_FMT_RGB565LE:
            h.bitCount = 16;
            h.compression = kBiBitFields;
            extra = 12;
            bytesPerPixel = 2;
            break;
        case AV_PIX_FMT_BGR24:
            h.bitCount = 24;
            bytesPerPixel = 3;
            break;
        case AV_PIX_FMT_BGR0:
        case AV_PIX_FMT_BGRA:
            h.bitCount = 32;
            bytesPerPixel = 4;
            break;
        default:
            return EmitRgb24(frame);
    }
    h.sizeImage = uint32_t(h.PixelBytes());
    if (!Place(h, extra)) return false;
    uint8_t* table = out.data() + BitmapInfoHeader::kSize;
    if (frame->format == AV_PIX_FMT_PAL8) {
        // The decoder's palette is ARGB words: stored as blue, green, red, 0.
        const uint8_t* pal = frame->data[1];
        for (int i = 0; i < 256; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, pal + 4 * i, 4);
            table[4 * i] = uint8_t(v);
            table[4 * i + 1] = uint8_t(v >> 8);
            table[4 * i + 2] = uint8_t(v >> 16);
            table[4 * i + 3] = 0;
        }
    } else if (h.compression == kBiBitFields) {
        const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
        for (int i = 0; i < 3; ++i)
            for (int b = 0; b < 4; ++b) table[4 * i + b] = uint8_t(masks[i] >> (8 * b));
    }
    CopyRows(BitmapInfoHeader::kSize + extra, h.RowBytes(), frame->data[0], frame->linesize[0],
             size_t(width) * bytesPerPixel);
    return true;
}

bool AviFrameGetter::Impl::Emit(const AVFrame* picture, int64_t serialNumber, int64_t n) {
    if (serialNumber == outPicture && !out.empty()) {
        outFrame = n;
        return true;
    }
    if (Rgb24Header(picture->width, picture->height).PixelBytes() <= 0) {
        // As a header naming such a size is refused.
        sizeRefused = true;
        return Fail(Format("frame %lld is a picture of %d x %d pixels, more than a bitmap can hold",
                           static_cast<long long>(n), picture->width, picture->height));
    }
    if (picture->width != width || picture->height != height) {
        // The first picture in the decoder's own format gives the size (a header may name
        // another one); every later picture keeps it.
        if (wantRgb24 || sized)
            return Fail(Format("frame %lld has another size than the stream", static_cast<long long>(n)));
        width = picture->width;
        height = picture->height;
    }
    sized = true;
    bool ok = wantRgb24 ? EmitRgb24(picture) : EmitNative(picture);
    outFrame = ok ? n : -1;
    outPicture = ok ? serialNumber : -1;
    return ok;
}

// Frame n is the picture whose time is the last at or before n (the stream's
// first picture before that one). Decoding runs on from where it stands when no
// better start lies ahead; a start is a chunk whose first picture out is a key
// picture not after n: the stream's first chunk, or one that the index or the
// decoder calls a key picture.
const uint8_t* AviFrameGetter::Impl::Get(int64_t n) {
    const size_t tries = 2 * stream->chunks.size() + 4;
    // Each start that fails goes further back than the last: an index may call every
    // chunk a key picture, and a decoder may skip to the next real one from each.
    size_t skip = 0;
    for (size_t attempt = 0; attempt < tries; ++attempt, skip = 2 * skip + 1) {
        const int64_t start = StartFor(n, skip);
        if (start < 0) {
            // So every getter of the stream knows at once.
            stream->noStart = true;
            return Fail("the stream holds no picture that can be decoded"), nullptr;
        }
        // The run in hand goes on when it has not passed n; one whose first picture lies
        // after n serves the frames before that picture when it started where n would.
        const bool forward = running && size_t(start) <= feed &&
                             (heldSerial >= 0 ? heldTime <= n : size_t(start) == startChunk && nextSerial >= 0);
        if (!forward) Restart(size_t(start));
        bool retry = false;
        while (!retry) {
            if (nextSerial >= 0) {
                if (nextTime > n) break;
                av_frame_unref(held);
                av_frame_move_ref(held, next);
                heldTime = nextTime;
                heldSerial = nextSerial;
                nextSerial = -1;
            }
            // No chunk is read that frame n does not need.
            if (heldSerial >= 0 && EarliestNextTime() > n) break;
            const int r = NextPicture();
            if (r < 0) {
                running = false;
                return nullptr;
            }
            if (r == 0) break;
            if (awaitingFirst) {
                awaitingFirst = false;
                firstOut[startChunk] = frameTime;
                // A chunk the index calls a key picture that the decoder does not.
                keyState[startChunk] = frame->key_frame ? 1 : -1;
                // The chunks passed before the first picture are no starts.
                if (frameChunk > int64_t(startChunk)) NoStarts(startChunk + 1, size_t(frameChunk));
                retry = !frame->key_frame || (frameTime > n && EarlierStartFor(n, startChunk));
                if (retry) break;
            }
            LearnKey();
            av_frame_unref(next);
            av_frame_move_ref(next, frame);
            nextTime = frameTime;
            nextSerial = serial++;
        }
        if (awaitingFirst) {
            // Nothing at all came out of a start there, nor of one at any chunk it passed.
            keyState[startChunk] = -1;
            NoStarts(startChunk, feed);
            retry = true;
        }
        if (retry) {
            running = false;
            continue;
        }
        if (heldSerial >= 0) return Emit(held, heldSerial, n) ? out.data() : nullptr;
        if (nextSerial >= 0) return Emit(next, nextSerial, n) ? out.data() : nullptr;
        running = false;
    }
    return Fail("the frame cannot be decoded"), nullptr;
}

AviFrameGetter::AviFrameGetter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AviFrameGetter::~AviFrameGetter() = default;

const std::string& AviFrameGetter::LastError() const { return impl_->error; }
int AviFrameGetter::ReorderDelay() const { return impl_->dec->has_b_frames; }

std::vector<int64_t> AviFrameGetter::DamagedFrames() const {
    return std::vector<int64_t>(impl_->damaged.begin(), impl_->damaged.end());
}

bool AviFrameGetter::DamageIsNear() const { return impl_->stream->reorders; }

const uint8_t* AviFrameGetter::GetFrame(int64_t n) {
    Impl& g = *impl_;
    g.error.clear();
    if (n < 0 || n >= g.stream->info.length) {
        g.error = "frame number out of range";
        return nullptr;
    }
    if (n == g.outFrame && !g.out.empty()) return g.out.data();
    return g.Get(n);
}

AviStatus AviFrameGetter::Open(AviStream* stream, const BitmapInfoHeader* wanted,
                               std::unique_ptr<AviFrameGetter>* out) {
    if (!stream || !out) return AviStatus::BadArgument;
    AviStreamInfo info;
    if (stream->GetInfo(&info) != AviStatus::Ok || info.type != kAviStreamVideo) return AviStatus::BadArgument;
    if (wanted && (wanted->bitCount != 24 || wanted->compression != kBiRgb || wanted->width != info.width ||
                   wanted->height != info.height))
        return AviStatus::NoDecoder;
    SetUpFfmpegLogging();
    auto g = std::make_unique<Impl>();
    g->stream = &stream->impl();
    g->wantRgb24 = wanted != nullptr;
    g->width = info.width;
    g->height = info.height;
    g->keyState.assign(g->stream->chunks.size(), 0);
    g->firstOut.assign(g->stream->chunks.size(), 0);
    const AVCodec* codec = avcodec_find_decoder(g->stream->codec->codec_id);
    if (!codec) return AviStatus::NoDecoder;
    g->dec = avcodec_alloc_context3(codec);
    g->frame = av_frame_alloc();
    g->packet = av_packet_alloc();
    g->held = av_frame_alloc();
    g->next = av_frame_alloc();
    if (!g->dec || !g->frame || !g->packet || !g->held || !g->next) return AviStatus::OutOfMemory;
    if (avcodec_parameters_to_context(g->dec, g->stream->codec) < 0) return AviStatus::NoDecoder;
    g->dec->thread_count = 1;
    g->dec->pkt_timebase = AVRational{1, 1};
    if (avcodec_open2(g->dec, codec, nullptr) < 0) return AviStatus::NoDecoder;
    if (g->stream->noStart) return AviStatus::DecodeFailed;
    if (!(g->io = OpenAviIo(g->stream->path))) return AviStatus::ReadFailed;
    std::unique_ptr<AviFrameGetter> getter(new AviFrameGetter(std::move(g)));
    if (info.length > 0 && !getter->GetFrame(0))
        return getter->impl_->sizeRefused ? AviStatus::BadFile : AviStatus::DecodeFailed;
    *out = std::move(getter);
    return AviStatus::Ok;
}

}  // namespace platform
