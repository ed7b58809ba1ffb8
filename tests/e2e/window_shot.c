/* Writes an X window's picture as a binary PPM file, read with XGetImage alone: unlike
 * ImageMagick's import it never grabs the server, so the game and the X server go on as usual
 * while it reads. Usage: window_shot WINDOW_ID FILE */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* The channel under `mask`, scaled to 0..255. */
static unsigned channel(unsigned long pixel, unsigned long mask) {
    /* Without a set bit the loop below would never find an end to its search, so an empty mask
       gives 0 here. */
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    /* With the mask shifted down to bit 0, it is also the channel's largest value. For a mask of
       0xf800 the shift is 11 and the maximum 31, so a channel value of 16 gives 16 * 255 / 31 =
       131, and 31 gives the full 255. */
    const unsigned long max = mask >> shift;
    return (unsigned)(((pixel & mask) >> shift) * 255 / max);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s WINDOW_ID FILE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "window_shot: cannot open the display\n");
        return 1;
    }
    /* Base 0 lets the ID be given in decimal or, with a 0x prefix, in hexadecimal. */
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        fprintf(stderr, "window_shot: no such window: %s\n", argv[1]);
        return 1;
    }
    int left = 0;
    int top = 0;
    Window child;
    /* The attributes hold a position relative to the parent window, so the window's own corner is
       translated to the root's coordinates before it is compared with the screen. */
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &left, &top, &child);
    /* XGetImage on a window partly off the screen raises a BadMatch error, which Xlib's default
       handler answers by ending the process; checking first gives a readable message instead. */
    if (left < 0 || top < 0 || left + attributes.width > WidthOfScreen(attributes.screen) ||
        top + attributes.height > HeightOfScreen(attributes.screen)) {
        fprintf(stderr,
                "window_shot: the window reaches beyond the screen, where it cannot be read\n");
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == NULL) {
        fprintf(stderr, "window_shot: cannot read the window (is it mapped?)\n");
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        fprintf(stderr, "window_shot: cannot write %s\n", argv[2]);
        return 1;
    }
    fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            /* XGetPixel hides the image's depth, byte order and row padding, so only the masks are
               needed to split the pixel. */
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {(unsigned char)channel(pixel, image->red_mask),
                                          (unsigned char)channel(pixel, image->green_mask),
                                          (unsigned char)channel(pixel, image->blue_mask)};
            fwrite(rgb, 1, 3, out);
        }
    }
    /* Closing writes out what is still buffered, so a failure at this point becomes exit status 1. */
    const int failed = fclose(out) != 0;
    XDestroyImage(image);
    XCloseDisplay(display);
    return failed;
}
