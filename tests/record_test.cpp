// A filmed match decoded back with FFmpeg: every frame is there, at the game's size, and shows
// what the game draws.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "arena/record.h"
#include "sandlark/game/controllers.h"
#include "sandlark/game/frame_loop.h"

namespace {

struct DecodedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // row by row from the top
    const std::uint8_t* at(int x, int y) const {
        return &rgb[static_cast<std::size_t>((y * width + x) * 3)];
    }
};

// Every frame of the file's first video stream, as RGB.
std::vector<DecodedFrame> decode(const std::string& path) {
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    avformat_find_stream_info(input, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<DecodedFrame> frames;

    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            DecodedFrame out{frame->width, frame->height, {}};
            out.rgb.resize(static_cast<std::size_t>(out.width * out.height * 3));
            SwsContext* to_rgb = sws_getContext(
                out.width, out.height, static_cast<AVPixelFormat>(frame->format), out.width,
                out.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::uint8_t* planes[] = {out.rgb.data()};
            const int strides[] = {out.width * 3};
            sws_scale(to_rgb, frame->data, frame->linesize, 0, out.height, planes, strides);
            sws_freeContext(to_rgb);
            frames.push_back(std::move(out));
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return frames;
}

// The picture the game composes for the match's first frame, read straight from the renderer.
Pixels first_frame_as_drawn(std::uint32_t seed) {
    GameWindow window(FLAG_WINDOW_HIDDEN);
    RenderTarget target;
    Match match;
    match.use_simulated_clock();
    match.court.seed_serves(seed);
    match.step();
    match.compose(target.target, START_CAMERA);
    BeginTextureMode(target.target);
    Pixels pixels = ReadPixels(TARGET_WIDTH, TARGET_HEIGHT);
    EndTextureMode();
    return pixels;
}

class Recording : public ::testing::Test {
  protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("sandlark-record-test-" + std::to_string(::getpid()));
    const NamedController left{"dummy_shooter", dummy_shooter_controller};
    const NamedController right{"simple_prediction", simple_prediction_controller};
};

TEST_F(Recording, DecodesBackToEveryFrameAsTheGameDrawsIt) {
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "match.mp4").string();
    constexpr int FRAMES = 20;
    const MatchJob job{&left, &right, 5, FRAMES / FRAMES_PER_MINUTE};
    const MatchResult result = record_match(job, path);
    EXPECT_EQ(result.stats.frames, static_cast<std::uint64_t>(FRAMES));
    // Nothing but the film is left in its folder: its partial file was moved into place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);

    const std::vector<DecodedFrame> frames = decode(path);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(FRAMES));
    EXPECT_EQ(frames[0].width, TARGET_WIDTH);
    EXPECT_EQ(frames[0].height, TARGET_HEIGHT);

    // YUV 4:2:0 blurs the colours of sharp edges, so single pixels may differ a lot, but the
    // picture as a whole stays within a few levels of what was drawn (a picture upside down or
    // from another frame is tens of levels off).
    const Pixels drawn = first_frame_as_drawn(5);
    const DecodedFrame& film = frames[0];
    double total_difference = 0.0;
    for (int y = 0; y < TARGET_HEIGHT; ++y) {
        for (int x = 0; x < TARGET_WIDTH; ++x) {
            const Color c = drawn.at(x, y);
            const std::uint8_t* f = film.at(x, y);
            const int d = std::abs(c.r - f[0]) + std::abs(c.g - f[1]) + std::abs(c.b - f[2]);
            total_difference += d / 3.0;
        }
    }
    EXPECT_LT(total_difference / (TARGET_WIDTH * TARGET_HEIGHT), 4.0);
    // The sky beyond the left tower and the sand in front: blue and sandy in the film.
    const std::uint8_t* sky = film.at(30, 300);
    EXPECT_GT(sky[2], sky[0] + 40);
    const std::uint8_t* sand = film.at(640, 700);
    EXPECT_GT(sand[0], sand[2] + 40);
}

TEST_F(Recording, LeavesNoFileWhenTheMatchFails) {
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "match.mp4").string();
    int calls = 0;
    const NamedController failing{"failing", [&](const Info& info) {
                                      if (++calls > 30) throw std::runtime_error("controller died");
                                      return dummy_shooter_controller(info);
                                  }};
    const MatchJob job{&left, &failing, 1, 1.0};
    EXPECT_THROW(record_match(job, path), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
