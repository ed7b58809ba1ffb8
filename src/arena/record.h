// A match filmed: played on the simulated clock, every frame composed off screen at 1280 x 720
// exactly as the game draws it, and encoded into an MP4 file. Needs no display.
#pragma once

#include <cstdint>
#include <string>

#include "headless.h"

// Writes `path` only once the whole film is done (until then it is `path` + ".part", removed if
// anything fails). Throws VideoError, or RecordError when no off-screen renderer starts.
MatchResult record_match(const MatchJob& job, const std::string& path,
                         const Progress& progress = {});

class RecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
