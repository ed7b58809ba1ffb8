/*
 * Sets up a match between two controllers and steps it, turning a forfeit into a stored record.
 * Once one is stored, step() keeps returning false, and throw_if_forfeited() raises it again for
 * callers that want an exception. The controllers' processes are kept beside the match, so their
 * output can be read after play.
 */
#include "sandlark/workbench/headless_match.h"

std::pair<SideController, SideController> set_up_match(Match& match, const NamedController& left,
                                                       const NamedController& right,
                                                       std::uint32_t seed) {
    // A library whose process does not start forfeits before the first frame.
    const auto make = [&](const NamedController& controller, bool is_left) {
        try {
            return controller.make({match, is_left, seed});
        } catch (const ControllerLoadError& error) {
            throw ControllerForfeit(is_left, std::string("did not start: ") + error.what());
        }
    };
    // Left is made first, so if neither side would start, the forfeit is the left's.
    SideController left_side = make(left, true);
    SideController right_side = make(right, false);
    // The functions are passed without being moved from, because both sides are still needed whole
    // for the hook below and the return.
    match.set_up_headless(seed, left_side.function, right_side.function);
    if (left_side.ask || right_side.ask) {
        // Both questions are put before either answer is read, so two processes can work on their
        // answers at the same time.
        match.before_players = [left_ask = left_side.ask, right_ask = right_side.ask] {
            if (left_ask) left_ask();
            if (right_ask) right_ask();
        };
    }
    return {std::move(left_side), std::move(right_side)};
}

HeadlessMatch::HeadlessMatch(const NamedController& left, const NamedController& right,
                             std::uint32_t seed, Pictures pictures)
    : match_(std::make_unique<Match>(pictures)) {
    try {
        std::tie(left_, right_) = set_up_match(*match_, left, right, seed);
    } catch (const ControllerForfeit& forfeit) {
        // Recorded at frame 0. The sides were never assigned, so finish() and output() find no
        // process and do nothing or give an empty string.
        forfeit_ = Forfeit{forfeit.left, forfeit.what(), 0};
    }
}

bool HeadlessMatch::step() {
    if (forfeit_) return false;
    try {
        match_->step();
        return true;
    } catch (const ControllerForfeit& forfeit) {
        forfeit_ = Forfeit{forfeit.left, forfeit.what(), match_->frames};
        return false;
    }
}

void HeadlessMatch::throw_if_forfeited() const {
    if (forfeit_) throw ControllerForfeit(forfeit_->left, forfeit_->reason, forfeit_->frame);
}

// Call this before output() when the text written at shutdown is wanted, as keep_end does.
void HeadlessMatch::finish() {
    for (SideController* side : {&left_, &right_}) {
        if (side->process) side->process->finish();
    }
}

std::string HeadlessMatch::output(bool left, std::size_t bytes) const {
    const SideController& side = left ? left_ : right_;
    return side.process ? side.process->output(bytes) : std::string();
}
