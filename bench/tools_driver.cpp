// Our desktop primitives beside the tools a user or a script would otherwise call (bench/compare_tools.sh
// runs it and prints the tables):
//   tools_driver x11|wlroots CORE ROUNDS PICTURE.rgba PICTURE.png
// starts the desktop (Xvfb with openbox, or headless sway; one 2880x1800 monitor) on the cores it was
// given, shows the picture on it, then moves itself to CORE and times, in alternating order, ROUNDS
// times: screenshots to PNG (ours, scrot, maim, ImageMagick's import and Pillow on X11; ours and grim on
// wlroots), then, with the tests' GTK probe window full screen and focused, a 100-character mixed line
// typed (ours, xdotool with and without its delay; ours and wtype) and on X11 a click and a three-notch
// scroll (ours, xdotool). Ours is one operation as the sync cycle carries it out (parsed from the Hub's
// kind and payload, executed on the backend the client picks for the session, which opens a session for
// it alone), timed in this process as the client pays it; the tools are timed as the processes a script
// would start. Pillow is also timed inside its interpreter. Prints one JSON line per contender: its
// milliseconds, and how many of its pictures were pixel-identical to ours (ours: to the picture), lines
// arrived exactly, clicks and scrolls arrived where sent.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "desktop/action.hpp"
#include "desktop/executor.hpp"
#include "desktop/screen.hpp"
#include "gtk_probe.hpp"
#include "main/choose_desktop.hpp"
#include "png_readers.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace velto;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int width = 2880, height = 1800;

// The line of the desktop bench: Latin words with Chinese words and symbols between them, 100 characters.
const std::string mixed_line =
    "Hello 世界, this is a typing run 你好 ✓ with mixed text 测试 € and more words 结束 done ok, and 十八 more. End";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A command run to its end, its standard output kept and its errors discarded; the wall milliseconds
// from the spawn to the reaped exit, or nothing when it could not run or did not exit 0.
struct Ran {
    double ms;
    std::string output;
};
std::optional<Ran> run(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    ::close(pipe_fds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = ms_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return Ran{ms, std::move(output)};
}

// One operation as the sync cycle carries it out: parsed from the Hub's kind and payload, executed on
// the backend the client chose for this session.
Sentence<desktop::ExecResult> operate(const desktop::Host& host, const std::string& kind, const Json& payload) {
    auto action = desktop::parse_action(kind, payload.is_null() ? std::nullopt : std::optional<Json>(payload));
    if (!action) return std::unexpected(action.error());
    return desktop::execute(*action, host);
}

// What one contender gave in one round: its milliseconds, and whether its effect was right.
struct Sample {
    double ms;
    bool right;
};
struct Contender {
    std::string step, name;
    std::function<std::optional<Sample>()> once;
    std::vector<double> ms{};
    int right = 0, failed = 0;
};

// ROUNDS rounds, each contender once per round, the first one of each round moving along.
void alternate(std::vector<Contender>& contenders, int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            auto& c = contenders[(i + round) % contenders.size()];
            auto sample = c.once();
            if (!sample) {
                ++c.failed;
                continue;
            }
            c.ms.push_back(sample->ms);
            c.right += sample->right;
        }
}

void print(const std::string& desktop, const std::vector<Contender>& contenders) {
    for (const auto& c : contenders)
        std::printf("%s\n", Json{{"desktop", desktop},
                                 {"step", c.step},
                                 {"name", c.name},
                                 {"ms", c.ms},
                                 {"right", c.right},
                                 {"failed", c.failed}}
                                .dump()
                                .c_str());
    std::fflush(stdout);
}

// Whether two PNG files hold the same colours at every pixel (alpha aside: some tools write none).
bool same_pixels(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto left = testing::read_with_stb(read_bytes(a));
    auto right = testing::read_with_stb(read_bytes(b));
    if (!left || !right || left->width != right->width || left->height != right->height) return false;
    for (std::size_t i = 0; i < left->rgba.size(); i += 4)
        if (!std::equal(&left->rgba[i], &left->rgba[i] + 3, &right->rgba[i])) return false;
    return true;
}

// The picture the screenshots see, from the generated desktop: the same RGB at every pixel.
bool shows_picture(const std::filesystem::path& png, const std::vector<std::uint8_t>& picture) {
    auto image = testing::read_with_stb(read_bytes(png));
    if (!image || image->width != std::uint32_t{width} || image->height != std::uint32_t{height}) return false;
    for (std::size_t i = 0; i < image->rgba.size(); i += 4)
        if (!std::equal(&image->rgba[i], &image->rgba[i] + 3, &picture[i])) return false;
    return true;
}

// Screenshots to PNG: ours and the tools, each checked against ours of the same round and ours against
// the picture.
std::vector<Contender> screenshot_contenders(const desktop::Host& host, const std::filesystem::path& dir,
                                             const std::vector<std::uint8_t>& picture, bool x11) {
    const auto ours = dir / "ours.png";
    std::vector<Contender> out;
    out.push_back({"screenshot to PNG", "ours (operation)", [&host, ours, &picture]() -> std::optional<Sample> {
                       const auto start = Clock::now();
                       auto result = operate(host, "screenshot", Json::object());
                       const double ms = ms_since(start);
                       if (!result) return std::nullopt;
                       write_bytes(ours, std::get<desktop::ScreenshotPng>(*result).bytes);
                       return Sample{ms, shows_picture(ours, picture)};
                   }});
    auto tool = [&](std::string name, std::vector<std::string> argv, std::filesystem::path file) {
        out.push_back({"screenshot to PNG", name, [argv, file, ours]() -> std::optional<Sample> {
                           std::filesystem::remove(file);
                           auto ran = run(argv);
                           if (!ran) return std::nullopt;
                           return Sample{ran->ms, same_pixels(file, ours)};
                       }});
    };
    if (x11) {
        tool("scrot", {"scrot", "-o", (dir / "scrot.png").string()}, dir / "scrot.png");
        tool("maim", {"maim", "--hidecursor", (dir / "maim.png").string()}, dir / "maim.png");
        tool("import", {"import", "-window", "root", (dir / "import.png").string()}, dir / "import.png");
        tool("Pillow (process)",
             {"/usr/bin/python3", "-c", "import sys; from PIL import ImageGrab; ImageGrab.grab().save(sys.argv[1])",
              (dir / "pillow.png").string()},
             dir / "pillow.png");
    } else {
        tool("grim", {"grim", (dir / "grim.png").string()}, dir / "grim.png");
    }
    return out;
}

// Pixels only, in process: our capture in a fresh session (what a lone screenshot pays before its
// PNG) beside Pillow's grab, and Pillow's grab and save beside our whole operation.
std::vector<Contender> pixel_contenders(const desktop::Host& host, const std::filesystem::path& dir) {
    std::vector<Contender> out;
    out.push_back({"capture to pixels", "ours (fresh session)", [&host]() -> std::optional<Sample> {
                       const auto start = Clock::now();
                       auto session = host.backend.open_session();
                       auto capture = desktop::capture_display(*session, std::nullopt);
                       session.reset();
                       const double ms = ms_since(start);
                       if (!capture) return std::nullopt;
                       return Sample{ms, capture->image.width == std::uint32_t{width}};
                   }});
    const std::string pillow =
        "import sys, time\nfrom PIL import ImageGrab\nt = time.perf_counter()\nim = ImageGrab.grab()\n"
        "u = time.perf_counter()\nim.save(sys.argv[1])\nv = time.perf_counter()\n"
        "print((u - t) * 1000, (v - t) * 1000, im.size[0])\n";
    const auto file = (dir / "pillow-in.png").string();
    for (bool with_png : {false, true})
        out.push_back({with_png ? "screenshot to PNG" : "capture to pixels",
                       with_png ? "Pillow (in its interpreter)" : "Pillow grab (in its interpreter)",
                       [pillow, file, with_png]() -> std::optional<Sample> {
                           auto ran = run({"/usr/bin/python3", "-c", pillow, file});
                           double grab = 0, whole = 0;
                           int w = 0;
                           if (!ran || std::sscanf(ran->output.c_str(), "%lf %lf %d", &grab, &whole, &w) != 3)
                               return std::nullopt;
                           return Sample{with_png ? whole : grab, w == width};
                       }});
    return out;
}

// Before each contender, untimed: the probe's record starts afresh, and a click is not taken as the
// second of a double click (the toolkit's double-click time is 400 ms).
void settle(testing::GtkProbe& probe) {
    std::this_thread::sleep_for(450ms);
    probe.clear();
}

// Typing, a click and a scroll into the probe window; each checked by what the probe received.
std::vector<Contender> input_contenders(const desktop::Host& host, testing::GtkProbe& probe, bool x11) {
    std::vector<Contender> out;
    // The whole line, exactly: on a loaded machine the probe may still be reading it after the return,
    // so the check waits while the text grows, and gives up after 1.5 s without a change.
    auto arrived = [&probe] {
        auto seen = probe.typed();
        auto changed = Clock::now();
        const auto cap = changed + 15s;
        while (seen != mixed_line && Clock::now() < cap && Clock::now() - changed < 1500ms) {
            std::this_thread::sleep_for(5ms);
            if (auto now = probe.typed(); now != seen) {
                seen = std::move(now);
                changed = Clock::now();
            }
        }
        return seen == mixed_line;
    };
    const Json line{{"text", mixed_line}};
    out.push_back({"type 100 mixed characters", "ours (operation)", [&, line]() -> std::optional<Sample> {
                       settle(probe);
                       const auto start = Clock::now();
                       auto typed = operate(host, "type_text", line);
                       const double ms = ms_since(start);
                       if (!typed) return std::nullopt;
                       return Sample{ms, arrived()};
                   }});
    auto tool = [&](std::string step, std::string name, std::vector<std::string> argv, std::function<bool()> right) {
        out.push_back({step, name, [&probe, argv, right]() -> std::optional<Sample> {
                           settle(probe);
                           auto ran = run(argv);
                           if (!ran) return std::nullopt;
                           return Sample{ran->ms, right()};
                       }});
    };
    const std::string typing = "type 100 mixed characters";
    if (!x11) {
        tool(typing, "wtype", {"wtype", mixed_line}, arrived);
        return out;
    }
    tool(typing, "xdotool type", {"xdotool", "type", mixed_line}, arrived);
    tool(typing, "xdotool type --delay 0", {"xdotool", "type", "--delay", "0", mixed_line}, arrived);

    // A left click at a known point, pressed and released there.
    const int cx = 1234, cy = 987;
    auto clicked = [&probe, cx, cy] {
        const std::string at = " " + std::to_string(cx) + " " + std::to_string(cy);
        auto press = probe.next("press 1", 5s, 1ms);
        auto release = probe.next("release 1", 5s, 1ms);
        return press == "press 1" + at && release == "release 1" + at;
    };
    out.push_back({"click", "ours (operation)", [&, cx, cy, clicked]() -> std::optional<Sample> {
                       settle(probe);
                       const auto start = Clock::now();
                       auto done = operate(host, "mouse_click", Json{{"x", cx}, {"y", cy}});
                       const double ms = ms_since(start);
                       if (!done) return std::nullopt;
                       return Sample{ms, clicked()};
                   }});
    tool("click", "xdotool", {"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}, clicked);

    // Three notches down at the same point.
    auto scrolled = [&probe] {
        for (int notch = 0; notch < 3; ++notch)
            if (probe.next("scroll down", 5s, 1ms) != "scroll down") return false;
        return true;
    };
    const Json scroll{{"x", cx}, {"y", cy}, {"dy", 3}};
    out.push_back({"scroll 3 notches", "ours (operation)", [&, scroll, scrolled]() -> std::optional<Sample> {
                       settle(probe);
                       const auto start = Clock::now();
                       auto done = operate(host, "mouse_scroll", scroll);
                       const double ms = ms_since(start);
                       if (!done) return std::nullopt;
                       return Sample{ms, scrolled()};
                   }});
    tool(
        "scroll 3 notches", "xdotool",
        {"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "--repeat", "3", "--delay", "0", "5"},
        scrolled);
    return out;
}

bool pin_to(int core) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}

// The picture as the root window's background, kept while the connection is open.
struct RootPicture {
    Display* display = nullptr;
    ~RootPicture() {
        if (display != nullptr) XCloseDisplay(display);
    }
};
bool show_on_root(RootPicture& shown, const std::vector<std::uint8_t>& rgba) {
    shown.display = XOpenDisplay(nullptr);
    if (shown.display == nullptr) return false;
    Display* dpy = shown.display;
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    if (DefaultDepth(dpy, screen) != 24) return false;
    // 32-bit BGRX, the server's byte order for a 24-bit TrueColor visual on this machine.
    auto* pixels = static_cast<char*>(std::malloc(std::size_t{width} * height * 4));
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        pixels[4 * i + 0] = static_cast<char>(rgba[4 * i + 2]);
        pixels[4 * i + 1] = static_cast<char>(rgba[4 * i + 1]);
        pixels[4 * i + 2] = static_cast<char>(rgba[4 * i + 0]);
        pixels[4 * i + 3] = 0;
    }
    XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, 0, pixels, width, height, 32, 0);
    if (image == nullptr) {
        std::free(pixels);
        return false;
    }
    Pixmap pixmap = XCreatePixmap(dpy, root, width, height, 24);
    GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
    XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, width, height);
    XSetWindowBackgroundPixmap(dpy, root, pixmap);
    XClearWindow(dpy, root);
    XFreeGC(dpy, gc);
    XDestroyImage(image);  // frees the pixels
    XSync(dpy, False);
    return true;
}

int compare_command(const std::string& kind, int argc, char** argv) {
    if (argc < 6) return 2;
    const int core = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    const auto picture = read_bytes(argv[4]);
    const std::filesystem::path picture_png = argv[5];
    if (picture.size() != std::size_t{width} * height * 4) {
        std::fprintf(stderr, "the picture is not %dx%d RGBA\n", width, height);
        return 1;
    }
    const bool x11 = kind == "x11";
    // The cores this program was given: the desktop's servers and the probe run on them.
    cpu_set_t given;
    CPU_ZERO(&given);
    ::sched_getaffinity(0, sizeof given, &given);
    testing::TempDir dir;
    std::optional<testing::Xvfb> xvfb;
    std::optional<testing::SwayDesktop> sway;
    std::optional<testing::ChildProcess> background;
    RootPicture root;
    if (x11) {
        xvfb.emplace(width, height, true);
        if (!show_on_root(root, picture)) {
            std::fprintf(stderr, "the picture could not be shown on the root window\n");
            return 1;
        }
    } else {
        sway.emplace(std::vector{testing::OutputSpec{width, height, 0, 0}});
        if (!sway->ready()) {
            std::fprintf(stderr, "sway did not start: %s\n", sway->problem().c_str());
            return 1;
        }
        background = testing::ChildProcess::spawn({"swaybg", "-i", picture_png.string(), "-m", "stretch"},
                                                  sway->child_env(), dir.path() / "swaybg.log");
    }
    auto chosen = app::choose_desktop();
    const auto host = chosen->host();
    // The picture is drawn by then (swaybg takes a moment).
    const bool drawn = testing::eventually(
        [&] {
            auto shot = operate(host, "screenshot", Json::object());
            return shot && write_bytes(dir.path() / "first.png", std::get<desktop::ScreenshotPng>(*shot).bytes) &&
                   shows_picture(dir.path() / "first.png", picture);
        },
        10s);
    if (!drawn) std::fprintf(stderr, "warning: the screen does not show the picture exactly\n");

    // The desktop runs on the cores this program was given; what is timed runs on one.
    if (!pin_to(core)) {
        std::fprintf(stderr, "cannot move to core %d\n", core);
        return 1;
    }
    auto shots = screenshot_contenders(host, dir.path(), picture, x11);
    if (x11)
        for (auto& c : pixel_contenders(host, dir.path())) shots.push_back(std::move(c));
    alternate(shots, rounds);
    print(kind, shots);

    // The probe full screen over the picture, on any of the desktop's cores.
    ::sched_setaffinity(0, sizeof given, &given);
    testing::GtkProbe probe(VELTO_GTK_PROBE, x11 ? std::vector<std::string>{"GDK_BACKEND=x11"} : sway->child_env());
    if (!probe.wait_ready(30s)) {
        std::fprintf(stderr, "the probe window did not come up:\n%s\n", probe.log().c_str());
        return 1;
    }
    pin_to(core);
    // One line untimed: the first text of a desktop sets things up that later lines find ready.
    (void)operate(host, "type_text", Json{{"text", "warm up"}});
    std::this_thread::sleep_for(500ms);
    auto inputs = input_contenders(host, probe, x11);
    alternate(inputs, rounds);
    print(kind, inputs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string(argv[1]) == "x11" || std::string(argv[1]) == "wlroots"))
        return compare_command(argv[1], argc, argv);
    std::fprintf(stderr, "usage: %s x11|wlroots CORE ROUNDS PICTURE.rgba PICTURE.png\n", argv[0]);
    return 2;
}
