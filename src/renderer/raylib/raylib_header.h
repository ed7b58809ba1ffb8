// raylib 5.5's own declarations, from the header its package ships (raylib_modified.h: raylib.h
// with its preprocessor lines taken out), made fit for C++: what they take for granted included
// first, and C linkage around them. Only the raylib backend includes this; everything above it
// includes sandlark/renderer.h, whose own declarations of raylib's calls a test holds to these.
#pragma once

#include <cstdarg>  // va_list, in TraceLogCallback

extern "C" {
#include "raylib_modified.h"
}
