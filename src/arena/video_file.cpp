/*
 * Turns RGBA frames into an H.264 stream inside an MP4 file. The constructor sets up the muxer,
 * encoder and scaler and writes the header; each added frame is converted to YUV, sent to the
 * encoder, and followed by a drain that moves finished packets into the file. Finishing flushes
 * the encoder and then writes the trailer, so it has to come after the last frame. FFmpeg failures
 * become VideoError, and the owning pointers release whatever had been set up.
 */
#include "video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int KEYFRAME_INTERVAL = 120;  // frames: two seconds

std::string av_message(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Only negative results are errors in FFmpeg; avformat_write_header, for one, may return a
// positive value on success.
void check(int result, const char* what) {
    if (result < 0) throw VideoError(std::string(what) + ": " + av_message(result));
}

struct CodecContextFree {
    // The FFmpeg call wants the address of a pointer so that it can null it; here that is just the
    // deleter's own copy.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// The muxer's context, with its file closed first.
struct OutputFree {
    void operator()(AVFormatContext* f) const {
        if (f->pb != nullptr) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

}  // namespace

struct VideoFile::Encoder {
    std::unique_ptr<AVFormatContext, OutputFree> output;
    std::unique_ptr<AVCodecContext, CodecContextFree> codec;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    // Owned by the output context and freed with it, so it has no deleter.
    AVStream* stream = nullptr;
    std::int64_t frames = 0;
    bool finished = false;

    // Moves every packet the encoder has ready into the file.
    void drain() {
        while (true) {
            const int result = avcodec_receive_packet(codec.get(), packet.get());
            // EAGAIN means the encoder needs more frames before it can give a packet, EOF that it
            // has been flushed empty; both are normal ends of the loop.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            check(result, "encoding a frame");
            // The encoder counts time in frames, but writing the header may have changed the
            // stream's time base. At 60 frames per second and a stream time base of 1/15360,
            // timestamp 3 becomes 768.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one serves the
            // next round.
            check(av_interleaved_write_frame(output.get(), packet.get()), "writing the video");
        }
    }
};

VideoFile::VideoFile(const std::string& path, int width, int height, int frames_per_second)
    : encoder(std::make_unique<Encoder>()) {
    av_log_set_level(AV_LOG_ERROR);  // x264 would describe itself at length on stderr
    Encoder& e = *encoder;
    AVFormatContext* output = nullptr;
    check(avformat_alloc_output_context2(&output, nullptr, "mp4", path.c_str()),
          "preparing an MP4 file");
    // Ownership starts here, so any later throw in the constructor frees the context.
    e.output.reset(output);

    const AVCodec* h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (h264 == nullptr) throw VideoError("FFmpeg here has no H.264 encoder");
    e.codec.reset(avcodec_alloc_context3(h264));
    e.frame.reset(av_frame_alloc());
    e.packet.reset(av_packet_alloc());
    if (!e.codec || !e.frame || !e.packet) throw VideoError("out of memory for the encoder");

    AVCodecContext& c = *e.codec;
    c.width = width;
    c.height = height;
    c.time_base = {1, frames_per_second};
    c.framerate = {frames_per_second, 1};
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.gop_size = KEYFRAME_INTERVAL;
    // MP4 keeps the codec's headers once in the file's header instead of in the stream. The
    // encoder must know this before it is opened.
    if (e.output->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Fast enough to film faster than real time on two cores, at a quality close to the screen.
    av_opt_set(c.priv_data, "preset", "veryfast", 0);
    av_opt_set(c.priv_data, "crf", "20", 0);
    check(avcodec_open2(&c, h264, nullptr), "starting the H.264 encoder");

    e.stream = avformat_new_stream(e.output.get(), nullptr);
    if (e.stream == nullptr) throw VideoError("out of memory for the video stream");
    e.stream->time_base = c.time_base;
    // Comes after avcodec_open2, which fills in the headers copied here.
    check(avcodec_parameters_from_context(e.stream->codecpar, &c), "describing the video stream");

    e.frame->format = c.pix_fmt;
    e.frame->width = width;
    e.frame->height = height;
    check(av_frame_get_buffer(e.frame.get(), 0), "allocating a frame");
    e.scaler.reset(sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!e.scaler) throw VideoError("cannot convert RGBA to YUV 4:2:0");

    // The file is created only once encoder and scaler are ready, so a failure in their setup
    // leaves none behind.
    check(avio_open(&e.output->pb, path.c_str(), AVIO_FLAG_WRITE),
          ("cannot create '" + path + "'").c_str());
    check(avformat_write_header(e.output.get(), nullptr), "writing the MP4 header");
}

// Defined here because the header only declares Encoder, and destroying the unique_ptr needs the
// complete type.
VideoFile::~VideoFile() = default;

void VideoFile::add_frame(const std::uint8_t* rgba, int stride) {
    Encoder& e = *encoder;
    // The encoder may still hold the previous picture's buffer; this gives the frame a fresh one
    // in that case, so the scaler does not overwrite a picture waiting to be encoded.
    check(av_frame_make_writable(e.frame.get()), "reusing a frame");
    const std::uint8_t* const planes[] = {rgba};
    const int strides[] = {stride};
    sws_scale(e.scaler.get(), planes, strides, 0, e.codec->height, e.frame->data,
              e.frame->linesize);
    // Timestamps are in units of one frame: 0, 1, 2 and so on.
    e.frame->pts = e.frames++;
    check(avcodec_send_frame(e.codec.get(), e.frame.get()), "encoding a frame");
    e.drain();
}

void VideoFile::finish() {
    Encoder& e = *encoder;
    if (e.finished) return;
    // A null frame tells the encoder that no more will come, so the drain that follows gets the
    // packets it was holding back.
    check(avcodec_send_frame(e.codec.get(), nullptr), "ending the video");
    e.drain();
    check(av_write_trailer(e.output.get()), "writing the MP4 index");
    // Checked because the last buffered bytes may fail to reach the disk. It also nulls pb, so
    // OutputFree does not close the file again.
    check(avio_closep(&e.output->pb), "closing the video file");
    e.finished = true;
}
