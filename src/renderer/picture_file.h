// A picture's file read and its structure checked before either backend decodes it, so that a
// bad file gets one clear line naming it, and an oversized one is never decoded into memory.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace renderer {

// No picture of the game is drawn larger than 1500 pixels; one of 16384 x 16384 would take a
// gigabyte to decode, so beyond this a picture is refused unread.
inline constexpr int LARGEST_PICTURE_SIDE = 8192;

struct PictureFile {
    std::vector<unsigned char> bytes;
    const char* problem = nullptr;  // what is wrong, in a few words; nullptr for a sound file
};

// The file's bytes, or the problem: it cannot be read, is no whole PNG file, or is larger than
// max_width x max_height.
PictureFile read_picture_file(const char* path, int max_width, int max_height);

// Whether a picture is named in the log for the first time: both players load the same one, and
// a broken picture is named once however often it is asked for.
class NamedOnce {
  public:
    bool first(const char* path) { return named_.insert(path).second; }

  private:
    std::unordered_set<std::string> named_;
};

}  // namespace renderer
