/* bench/jpeg/stb_to_ppm.c — the peer of the JPEG rows of bench/run.sh: decodes a picture
 * with stb_image (Debian's libstb) to 8-bit RGB and writes it as a binary PPM, the cheapest
 * output that still puts every pixel in a file.
 *
 *     stb_to_ppm PICTURE OUT.ppm
 */
#include <stdio.h>
#include <stdlib.h>

#include "stb_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PICTURE OUT.ppm\n", argv[0]);
        return 2;
    }
    int width = 0, height = 0, components = 0;
    unsigned char* pixels = stbi_load(argv[1], &width, &height, &components, 3);
    if (pixels == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        return 1;
    }
    fprintf(out, "P6\n%d %d\n255\n", width, height);
    const size_t bytes = (size_t)width * (size_t)height * 3;
    const int written = fwrite(pixels, 1, bytes, out) == bytes;
    if (fclose(out) != 0 || !written) {
        perror(argv[2]);
        return 1;
    }
    stbi_image_free(pixels);
    return 0;
}
