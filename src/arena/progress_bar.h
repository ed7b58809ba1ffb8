// A progress bar on a terminal: "[#####.....] 12/40 matches  0:34 left", redrawn in place on
// stderr. Off the terminal it prints nothing, so logs and pipes get only the results.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class ProgressBar {
  public:
    ProgressBar(std::size_t total, std::string unit, bool shown);
    ~ProgressBar();  // clears the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::size_t done);

    // The bar's text after `elapsed` seconds with `done` of `total` done.
    static std::string line(std::size_t done, std::size_t total, const std::string& unit,
                            double elapsed);

  private:
    std::size_t total;
    std::string unit;
    bool shown;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
