// The declarations of raylib 5.5 that the raylib backend needs beyond include/sandlark/renderer.h,
// written from raylib's documentation (its cheatsheet and raylib.h's comments).
#pragma once

#include <cstdarg>

#include "sandlark/renderer.h"

enum TraceLogLevel : int {
    LOG_ALL = 0,
    LOG_TRACE,
    LOG_DEBUG,
    LOG_INFO,
    LOG_WARNING,
    LOG_ERROR,
    LOG_FATAL,
    LOG_NONE,
};

// A picture in memory, as LoadImageFromTexture gives it: `format` 7 is 8-bit RGBA.
struct Image {
    void* data = nullptr;
    int width = 0;
    int height = 0;
    int mipmaps = 0;
    int format = 0;
};

extern "C" {

using TraceLogCallback = void (*)(int log_level, const char* text, va_list args);
// Gives raylib a file's bytes in memory from MemAlloc (raylib frees them), or nullptr.
using LoadFileDataCallback = unsigned char* (*)(const char* file_name, int* data_size);

void TraceLog(int log_level, const char* text, ...);
void SetTraceLogLevel(int log_level);  // the least level that is written
void SetTraceLogCallback(TraceLogCallback callback);
void SetLoadFileDataCallback(LoadFileDataCallback callback);
void* MemAlloc(unsigned int size);  // zeroed

Image LoadImageFromTexture(Texture texture);  // a render texture's comes bottom-up
void UnloadImage(Image image);

}  // extern "C"
