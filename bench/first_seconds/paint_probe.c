/* Watches a rectangle of the X screen from a given moment: prints, in seconds since that moment, when it
 * first shows something other than one flat colour (the window's first content) and when it first
 * shows what it shows at the end (the page that stayed). Used by bench/first_seconds.sh.
 *   paint_probe START_NS SECONDS X Y WIDTH HEIGHT
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    int64_t start = atoll(argv[1]);
    double seconds = atof(argv[2]);
    int x = atoi(argv[3]), y = atoi(argv[4]), w = atoi(argv[5]), h = atoi(argv[6]);
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    Window root = DefaultRootWindow(d);
    enum { max_frames = 4096 };
    static uint64_t hashes[max_frames];
    static double times[max_frames];
    static int flat[max_frames];
    int n = 0;
    while (n < max_frames && (now_ns() - start) / 1e9 < seconds) {
        XImage* image = XGetImage(d, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        double t = (now_ns() - start) / 1e9;
        if (!image) break;
        uint64_t hash = 1469598103934665603ull;
        unsigned long first = XGetPixel(image, 0, 0);
        int uniform = 1;
        for (int j = 0; j < h; j += 2)
            for (int i = 0; i < w; i += 2) {
                unsigned long p = XGetPixel(image, i, j);
                if (p != first) uniform = 0;
                hash = (hash ^ p) * 1099511628211ull;
            }
        XDestroyImage(image);
        hashes[n] = hash;
        times[n] = t;
        flat[n] = uniform;
        ++n;
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    double content = -1, final_page = -1;
    for (int i = 0; i < n; ++i)
        if (!flat[i]) {
            content = times[i];
            break;
        }
    for (int i = 0; n > 0 && i < n; ++i)
        if (hashes[i] == hashes[n - 1] && !flat[i]) {
            final_page = times[i];
            break;
        }
    printf("%.2f %.2f\n", content, final_page);
    XCloseDisplay(d);
    return 0;
}
