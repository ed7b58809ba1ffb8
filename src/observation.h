// The whole view of a match from one side, mirrored as its controller sees it (its own half at
// x > 0): what version 2 controller libraries and the Python module's agents observe.
#pragma once

#include <sandlark/controller.h>

struct Match;

sandlark_observation observe_match(const Match& match, bool left);
