/*
 * Owns one match and turns a ControllerForfeit, thrown during set-up or in a step, into a stored
 * forfeit. From then on step() returns false without touching the match, and throw_if_forfeited()
 * raises the stored forfeit again for callers that want an exception.
 */
#include "headless_match.h"

#include "headless.h"

HeadlessMatch::HeadlessMatch(const NamedController& left, const NamedController& right,
                             std::uint32_t seed, Pictures pictures)
    : match_(std::make_unique<Match>(pictures)) {
    try {
        std::tie(left_, right_) = set_up_match(*match_, left, right, seed);
    } catch (const ControllerForfeit& forfeit) {
        // The exception came before the assignment, so both sides keep their initial state here.
        forfeit_ = Forfeit{forfeit.left, forfeit.what(), 0};
    }
}

bool HeadlessMatch::step() {
    if (forfeit_) return false;
    try {
        match_->step();
        return true;
    } catch (const ControllerForfeit& forfeit) {
        // The match's own frame count tells when the side gave up.
        forfeit_ = Forfeit{forfeit.left, forfeit.what(), match_->frames};
        return false;
    }
}

void HeadlessMatch::throw_if_forfeited() const {
    if (forfeit_) throw ControllerForfeit(forfeit_->left, forfeit_->reason, forfeit_->frame);
}

std::string HeadlessMatch::output(bool left, std::size_t bytes) const {
    const SideController& side = left ? left_ : right_;
    return side.process ? side.process->output(bytes) : std::string();
}
