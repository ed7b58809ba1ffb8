// A match for tools, the one way every one of them sets up and plays a match: the arena's
// headless matches and films, the learning agent's episodes and Python's Match. The serves come
// from a seed on the simulated clock; both sides' controllers are made for the match; each frame
// asks the library sides at its start (so that two processes think at once), then the players
// act and the world advances. A side whose controller fails forfeits: the match ends there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sandlark/game/match.h"
#include "sandlark/game/rally_events.h"
#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/observation.h"

// A side whose controller failed: the match ended there, lost for that side. The record a
// result keeps, copied from the ControllerForfeit the library's process threw (an exception,
// which says which side but cannot know the frame, and which results must not hold).
struct Forfeit {
    bool left = false;
    std::string reason;       // "crashed (SIGSEGV)", "made a forbidden system call (openat)", ...
    std::uint64_t frame = 0;  // the frame whose answer it failed to give
};

// A match for tools: the simulated clock, the serves from `seed`, and both sides' controllers
// made for it. Returns the sides as made (their processes live as long as these do). A library
// whose process does not start throws ControllerForfeit for its side.
std::pair<SideController, SideController> set_up_match(Match& match, const NamedController& left,
                                                       const NamedController& right,
                                                       std::uint32_t seed);

class HeadlessMatch {
  public:
    // A library whose process does not start forfeits before the first frame.
    HeadlessMatch(const NamedController& left, const NamedController& right, std::uint32_t seed,
                  Pictures pictures = Pictures::None);
    // The controllers refer to the match: it stays where it was made.
    HeadlessMatch(const HeadlessMatch&) = delete;
    HeadlessMatch& operator=(const HeadlessMatch&) = delete;

    // One frame, unless a side has forfeited (now or before): then false, and the frame is not
    // played.
    bool step();

    const std::optional<Forfeit>& forfeit() const { return forfeit_; }
    // Throws ControllerForfeit once a side has forfeited, for callers that report by exception.
    void throw_if_forfeited() const;

    const Match& match() const { return *match_; }
    sandlark_observation whole_view(bool left) const { return observe_match(*match_, left); }
    // What the rules saw in the last frame.
    std::span<const RallyEvent> events() const { return match_->court.get_events(); }
    // Ends the match for the library sides, so that their destroy() runs and what it writes is
    // in their output; the match is not stepped again.
    void finish();
    // What a library side wrote to its stdout and stderr, at most `bytes` of it; nothing for
    // other controllers.
    std::string output(bool left, std::size_t bytes) const;

  private:
    std::unique_ptr<Match> match_;  // first: the sides' controllers end before it
    SideController left_;
    SideController right_;
    std::optional<Forfeit> forfeit_;
};
