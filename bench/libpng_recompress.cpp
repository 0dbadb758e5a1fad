// Re-encodes a PNG with libpng at its best compression (zlib level 9,
// memory level 9), keeping the colour type, bit depth, palette and pHYs, so
// that the sizes compare like for like. Usage: libpng_recompress IN OUT [none]
// ("none": filter type 0 on every line, as our writer does).
// libpng_recompress --pixels IN writes the picture's pixels as 8-bit RGBA to
// standard output, for comparing what two files show.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--pixels") == 0) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, argv[2]))
            return 1;
        image.format = PNG_FORMAT_RGBA;
        std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            return 1;
        std::printf("%u %u\n", image.width, image.height);
        std::fwrite(pixels.data(), 1, pixels.size(), stdout);
        return 0;
    }
    if (argc < 3)
        return 2;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in)
        return 1;
    png_structp rp = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop ri = png_create_info_struct(rp);
    if (setjmp(png_jmpbuf(rp)))
        return 1;
    png_init_io(rp, in);
    png_read_png(rp, ri, PNG_TRANSFORM_IDENTITY, nullptr);
    std::fclose(in);
    png_uint_32 w, h;
    int depth, type, interlace, compression, filter;
    png_get_IHDR(rp, ri, &w, &h, &depth, &type, &interlace, &compression, &filter);
    png_bytepp rows = png_get_rows(rp, ri);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out)
        return 1;
    png_structp wp = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop wi = png_create_info_struct(wp);
    if (setjmp(png_jmpbuf(wp)))
        return 1;
    png_init_io(wp, out);
    png_set_compression_level(wp, Z_BEST_COMPRESSION);
    png_set_compression_mem_level(wp, 9);
    if (argc > 3 && std::strcmp(argv[3], "none") == 0)
        png_set_filter(wp, 0, PNG_FILTER_NONE);
    png_set_IHDR(wp, wi, w, h, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_colorp palette;
    int entries;
    if (png_get_PLTE(rp, ri, &palette, &entries))
        png_set_PLTE(wp, wi, palette, entries);
    png_uint_32 px, py;
    int unit;
    if (png_get_pHYs(rp, ri, &px, &py, &unit))
        png_set_pHYs(wp, wi, px, py, unit);
    png_write_info(wp, wi);
    png_write_image(wp, rows);
    png_write_end(wp, nullptr);
    png_destroy_write_struct(&wp, &wi);
    png_destroy_read_struct(&rp, &ri, nullptr);
    std::fclose(out);
    return 0;
}
