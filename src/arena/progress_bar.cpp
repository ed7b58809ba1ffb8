/*
 * Redraws one line of stderr in place, or does nothing when not shown.
 */
#include "progress_bar.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr std::size_t BAR_WIDTH = 30;
}

ProgressBar::ProgressBar(std::size_t total, std::string unit, bool shown)
    : total(total), unit(std::move(unit)), shown(shown) {
    update(0);
}

ProgressBar::~ProgressBar() {
    if (shown) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::update(std::size_t done) {
    if (!shown) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The return goes back to the line's start and the escape code clears the rest, so a shorter
    // text leaves no remains.
    std::fprintf(stderr, "\r%s\033[K", line(done, total, unit, elapsed.count()).c_str());
    std::fflush(stderr);
}

std::string ProgressBar::line(std::size_t done, std::size_t total, const std::string& unit,
                              double elapsed) {
    // Whole-number division: 5 of 20 fills 7 of 30. A total of 0 shows a full bar.
    const std::size_t filled = total > 0 ? BAR_WIDTH * done / total : BAR_WIDTH;
    std::string text = "[";
    text.append(filled, '#').append(BAR_WIDTH - filled, '.').append("] ");
    text.append(std::to_string(done)).append("/").append(std::to_string(total));
    text.append(" ").append(unit);
    if (done > 0 && done < total) {
        // Assumes the pace so far: 5 of 20 in 20 seconds leaves 60, shown as 1:00.
        const auto left = static_cast<long>(std::lround(elapsed / done * (total - done)));
        char time[32];
        std::snprintf(time, sizeof time, "  %ld:%02ld left", left / 60, left % 60);
        text += time;
    }
    return text;
}
