// A render texture's picture read back, top row first, as each backend reads it.
#pragma once

#include <vector>

#include "sandlark/renderer.h"

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;
};

Picture read_target(const RenderTexture2D& target);
