/* Writes a valid PNG of the given size, one colour, 8 bits per pixel with a palette, so that
 * even a 16384 x 16384 picture takes a quarter of a gigabyte to make and little disk.
 * Usage: make_png WIDTH HEIGHT FILE */
#include <SDL.h>
#include <SDL_image.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT FILE\n", argv[0]);
        return 2;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, atoi(argv[1]), atoi(argv[2]), 8, SDL_PIXELFORMAT_INDEX8);
    if (surface == NULL) {
        fprintf(stderr, "make_png: %s\n", SDL_GetError());
        return 1;
    }
    const SDL_Color red = {220, 40, 40, 255};
    SDL_SetPaletteColors(surface->format->palette, &red, 0, 1);
    const int status = IMG_SavePNG(surface, argv[3]);
    SDL_FreeSurface(surface);
    return status == 0 ? 0 : 1;
}
