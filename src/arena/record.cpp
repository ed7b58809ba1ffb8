#include "record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sandlark/game/frame_loop.h"
#include "sandlark/workbench/headless_match.h"
#include "video_file.h"

namespace {

constexpr std::uint64_t PROGRESS_EVERY = 60;  // frames

// The file being written, under a name made for it beside the film (FILM.XXXXXX.part, created
// here and no one else's), removed unless it was finished and moved into place.
class PartialFile {
  public:
    explicit PartialFile(std::string final_path)
        : final_path(std::move(final_path)), path(unique_beside(this->final_path)) {}
    ~PartialFile() {
        std::error_code ignored;
        if (!kept) std::filesystem::remove(path, ignored);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Sets the flag only after the rename has worked, so after a failed one the destructor still
    // removes the partial file.
    void keep() {
        std::error_code error;
        std::filesystem::rename(path, final_path, error);
        if (error) throw RecordError("cannot write '" + final_path + "': " + error.message());
        kept = true;
    }

    const std::string final_path;
    const std::string path;

  private:
    static std::string unique_beside(const std::string& final_path) {
        std::string name = final_path + ".XXXXXX.part";
        const int fd = mkstemps(name.data(), 5);
        if (fd < 0) {
            throw RecordError("cannot write '" + final_path + "': " + std::strerror(errno));
        }
        // mkstemps makes it for its owner alone; a film is as readable as the user's files are.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        close(fd);
        return name;
    }

    bool kept = false;
};

// Plays and films the match's frames; a forfeit leaves the film as far as it came.
void film(HeadlessMatch& match, MatchResult& result, const RenderTarget& render_target,
          VideoFile& video, const WorkerPool::Progress& progress) {
    const std::uint64_t frames = frames_in(result.job.minutes);
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        // SIGINT and SIGTERM arrive as a request to close the (hidden) window.
        PollInputEvents();
        if (WindowShouldClose()) throw RecordInterrupted("interrupted: no film written");
        if (!match.step()) return;
        result.stats.record(match.match());
        const Pixels pixels = compose_pixels(match.match(), render_target);
        video.add_frame(reinterpret_cast<const std::uint8_t*>(pixels.data.data()),
                        TARGET_WIDTH * 4);
        // Frame indexes start at 0, so the first report comes at index 59 and says 60.
        if (progress && (frame + 1) % PROGRESS_EVERY == 0) progress(frame + 1);
    }
}

}  // namespace

MatchResult record_match(const MatchJob& job, const std::string& path,
                         const WorkerPool::Progress& progress) {
    PartialFile file(path);
    // Declared after the partial file, so on a throw the video's file is closed before it is
    // removed.
    VideoFile video(file.path, TARGET_WIDTH, TARGET_HEIGHT, physics::FRAMES_PER_SECOND);

    // Declared before the render target and the match, so it outlives both.
    GameWindow window(FLAG_WINDOW_HIDDEN);
    if (!IsWindowReady()) throw RecordError("cannot start an off-screen renderer");
    RenderTarget render_target;
    HeadlessMatch match(*job.left, *job.right, job.seed, Pictures::Load);
    MatchResult result{job, {}, {}, {}, {}};
    film(match, result, render_target, video, progress);
    video.finish();
    file.keep();
    keep_end(result, match);
    return result;
}
