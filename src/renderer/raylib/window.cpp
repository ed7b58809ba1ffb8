// Readying raylib 5.5 for the game's window: its log on stderr, warnings and errors only; every
// picture checked before raylib decodes it; and the X display asked first, since raylib 5.5's
// InitWindow crashes where none answers.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "picture_file.h"
#include "raylib_header.h"

// Declared in sandlark/renderer.h, which cannot be included beside raylib's own header (both
// define Color, Texture and the rest): a definition that drifted from that declaration would
// leave the game unlinked.
bool PrepareWindow(unsigned flags);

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
// raylib passes its va_list; the package's header, written for cffi, names it `void*`. On x86-64,
// the only machine the package's library is built for, a va_list is an array of one record and
// is passed as a pointer to it: that pointer is what arrives here.
void log_to_stderr(int level, const char* text, void* args) {
    std::fprintf(stderr, "%s: ", level_name(level));
    std::vfprintf(stderr, text, *static_cast<std::va_list*>(args));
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

// A connection to the X display, held from the check until the process ends: an X server that
// resets when its last client leaves (Xvfb by default) would otherwise reset between the check
// and raylib's own connection, and turn the window away. Xlib is loaded here as raylib's GLFW
// loads it, so that the game links nothing of X itself.
class DisplayProbe {
  public:
    DisplayProbe() = default;
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;
    ~DisplayProbe() {
        if (display_ != nullptr) close_(display_);
        if (xlib_ != nullptr) dlclose(xlib_);
    }

    // Why no X display answers, or nullptr when one does.
    const char* why_none() {
        if (display_ != nullptr) return nullptr;
        if (xlib_ == nullptr) xlib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (xlib_ == nullptr) return "libX11.so.6 is not installed";
        const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib_, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(xlib_, "XCloseDisplay"));
        if (open != nullptr && close_ != nullptr) display_ = open(nullptr);
        return display_ != nullptr ? nullptr : "DISPLAY is unset or names no X server that answers";
    }

  private:
    void* xlib_ = nullptr;
    void* display_ = nullptr;
    int (*close_)(void*) = nullptr;
};

DisplayProbe display_probe;

}  // namespace

bool PrepareWindow(unsigned) {
    SetTraceLogCallback(log_to_stderr);
    SetTraceLogLevel(LOG_WARNING);
    SetLoadFileDataCallback(checked_picture);
    if (const char* why = display_probe.why_none()) {
        TraceLog(LOG_ERROR, "cannot open a window: no X display could be reached (%s)", why);
        return false;
    }
    return true;
}
