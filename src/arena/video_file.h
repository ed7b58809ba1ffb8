// An H.264 video in an MP4 file, written frame by frame with FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class VideoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class VideoFile {
  public:
    // Creates the file; throws VideoError if it cannot, or if no H.264 encoder is there.
    VideoFile(const std::string& path, int width, int height, int frames_per_second);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // One frame of width x height pixels, R, G, B, A bytes each, rows `stride` bytes apart.
    void add_frame(const std::uint8_t* rgba, int stride);
    // Encodes what the encoder still holds and closes the file. Without it the file is unusable.
    void finish();

  private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder;
};
