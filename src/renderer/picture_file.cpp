/*
 * Reads a whole file into memory and has png_problem judge the bytes, without decoding them.
 */
#include "picture_file.h"

#include <fstream>
#include <iterator>

#include "png_check.h"

namespace renderer {

PictureFile read_picture_file(const char* path, int max_width, int max_height) {
    PictureFile picture;
    std::ifstream file(path, std::ios::binary);
    if (file) {
        picture.bytes.assign(std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>());
    }
    if (!file || file.bad()) {
        picture.bytes.clear();
        picture.problem = "cannot be read";
    } else {
        // The bytes stay filled even when this finds a problem, so callers test problem, not
        // emptiness.
        picture.problem = png_problem(picture.bytes, max_width, max_height);
    }
    return picture;
}

}  // namespace renderer
