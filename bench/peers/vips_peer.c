/* libvips on the same picture, timed in-process: prints "row milliseconds" (median of runs).
 *   vips_peer PICTURE RUNS [png]   (PICTURE.rgba and PICTURE.png; with "png", only the PNG encode) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vips/vips.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

/* Triangle-filtered reduction to 1280x800, alpha dropped, JPEG q70, Base64. */
static int to_model(VipsImage* in) {
    VipsImage *rgb = NULL, *small = NULL;
    void* jpeg = NULL;
    size_t length = 0;
    int bad = vips_extract_band(in, &rgb, 0, "n", 3, NULL) ||
              vips_resize(rgb, &small, 1280.0 / in->Xsize, "vscale", 800.0 / in->Ysize, "kernel", VIPS_KERNEL_LINEAR,
                          NULL) ||
              vips_jpegsave_buffer(small, &jpeg, &length, "Q", 70, NULL);
    if (!bad) g_free(g_base64_encode(jpeg, length));
    g_free(jpeg);
    if (small) g_object_unref(small);
    if (rgb) g_object_unref(rgb);
    return bad;
}

static size_t png_bytes;
static void* raw;
static void* png;
static size_t png_length;

static int row(int which) {
    int bad = 0;
    VipsImage* in = which == 1 ? vips_image_new_from_buffer(png, png_length, "", "access", VIPS_ACCESS_SEQUENTIAL, NULL)
                               : vips_image_new_from_memory(raw, (size_t)2880 * 1800 * 4, 2880, 1800, 4,
                                                            VIPS_FORMAT_UCHAR);
    if (!in) return 1;
    if (which == 2) {
        VipsImage* rgb = NULL;
        void* out = NULL;
        bad = vips_extract_band(in, &rgb, 0, "n", 3, NULL) ||
              vips_pngsave_buffer(rgb, &out, &png_bytes, "compression", 1, "filter", VIPS_FOREIGN_PNG_FILTER_NONE,
                                  NULL);
        g_free(out);
        if (rgb) g_object_unref(rgb);
    } else {
        bad = to_model(in);
    }
    g_object_unref(in);
    return bad;
}

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) || argc < 3) return 1;
    vips_cache_set_max(0);
    char path[4096];
    gsize length;
    snprintf(path, sizeof path, "%s.rgba", argv[1]);
    if (!g_file_get_contents(path, (gchar**)&raw, &length, NULL)) return 1;
    snprintf(path, sizeof path, "%s.png", argv[1]);
    const int png_only = argc > 3 && strcmp(argv[3], "png") == 0;
    if (!png_only && !g_file_get_contents(path, (gchar**)&png, &png_length, NULL)) return 1;
    int runs = atoi(argv[2]);
    if (runs < 1) runs = 1;
    if (runs > 256) runs = 256; /* the samples kept */
    const char* names[] = {"pixels_to_model", "png_to_model", "png_encode"};
    for (int which = png_only ? 2 : 0; which < 3; ++which) {
        double samples[256];
        if (row(which)) return 1;
        for (int i = 0; i < runs; ++i) {
            double start = now_ms();
            if (row(which)) return 1;
            samples[i] = now_ms() - start;
        }
        qsort(samples, runs, sizeof(double), cmp);
        printf("%s %.2f\n", names[which], samples[runs / 2]);
    }
    printf("png_bytes %zu\n", png_bytes);
    vips_shutdown();
    return 0;
}
