// A match filmed: played on the simulated clock, every frame composed off screen at 1280 x 720
// exactly as the game draws it, and encoded into an MP4 file. Needs no display.
#pragma once

#include <cstdint>
#include <string>

#include "sandlark/workbench/headless.h"

// Writes `path` only once the whole film is done (until then it is `path` + ".part", removed if
// anything fails or the process is asked to stop). A forfeit ends the film early, kept. Throws
// VideoError, RecordError when no off-screen renderer starts, RecordInterrupted on SIGINT or
// SIGTERM.
MatchResult record_match(const MatchJob& job, const std::string& path,
                         const WorkerPool::Progress& progress = {});

class RecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// SIGINT or SIGTERM during the filming: the film is not written.
class RecordInterrupted : public RecordError {
  public:
    using RecordError::RecordError;
};
