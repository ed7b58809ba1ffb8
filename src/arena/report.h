// What the arena prints about headless matches: one line per match and a summary, as text for
// people or as JSON lines for scripts. Every figure comes from the simulated matches alone, so
// the same matches always print the same bytes.
#pragma once

#include <span>
#include <string>

#include "sandlark/text.h"
#include "sandlark/workbench/headless.h"

std::string match_line(const MatchResult& result);
std::string summary(std::span<const MatchResult> results);

std::string match_json(const MatchResult& result);
std::string summary_json(std::span<const MatchResult> results);
