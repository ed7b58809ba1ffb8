// Readying raylib 5.5 for the game's window: its log on stderr, warnings and errors only; every
// picture checked before raylib decodes it; and the X display asked first, since raylib 5.5's
// InitWindow crashes where none answers.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "picture_file.h"
#include "raylib_more.h"

namespace {

const char* level_name(int level) {
    switch (level) {
        case LOG_TRACE: return "TRACE";
        case LOG_DEBUG: return "DEBUG";
        case LOG_INFO: return "INFO";
        case LOG_WARNING: return "WARNING";
        case LOG_ERROR: return "ERROR";
        case LOG_FATAL: return "FATAL";
        default: return "LOG";
    }
}

// Lines as the headless backend writes them: "LEVEL: text", on stderr with the other diagnostics.
void log_to_stderr(int level, const char* text, va_list args) {
    std::fprintf(stderr, "%s: ", level_name(level));
    std::vfprintf(stderr, text, args);
    std::fputc('\n', stderr);
}

renderer::NamedOnce unloadable;

// raylib reads every picture through this, and decodes only what it gives back.
unsigned char* checked_picture(const char* path, int* size) {
    *size = 0;
    const renderer::PictureFile picture = renderer::read_picture_file(
        path, renderer::LARGEST_PICTURE_SIDE, renderer::LARGEST_PICTURE_SIDE);
    if (picture.problem != nullptr) {
        if (unloadable.first(path)) TraceLog(LOG_WARNING, "%s: %s", path, picture.problem);
        return nullptr;
    }
    auto* data = static_cast<unsigned char*>(MemAlloc(static_cast<unsigned>(picture.bytes.size())));
    if (data == nullptr) return nullptr;
    std::memcpy(data, picture.bytes.data(), picture.bytes.size());
    *size = static_cast<int>(picture.bytes.size());
    return data;
}

// Why no X display answers, or nullptr when one does. Xlib is loaded here as raylib's GLFW loads
// it, so that the game links nothing of X itself.
const char* why_no_display() {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr) return "libX11.so.6 is not installed";
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    const auto open = reinterpret_cast<Open>(dlsym(xlib, "XOpenDisplay"));
    const auto close = reinterpret_cast<Close>(dlsym(xlib, "XCloseDisplay"));
    const char* why = "DISPLAY is unset or names no X server that answers";
    if (open != nullptr && close != nullptr) {
        if (void* display = open(nullptr)) {
            close(display);
            why = nullptr;
        }
    }
    dlclose(xlib);
    return why;
}

}  // namespace

bool PrepareWindow(unsigned) {
    SetTraceLogCallback(log_to_stderr);
    SetTraceLogLevel(LOG_WARNING);
    SetLoadFileDataCallback(checked_picture);
    if (const char* why = why_no_display()) {
        TraceLog(LOG_ERROR, "cannot open a window: no X display could be reached (%s)", why);
        return false;
    }
    return true;
}
