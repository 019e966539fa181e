// Text and key combinations typed into a real GTK entry: what the user would see arrive.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/text.hpp"
#include "desktop/executor.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/x11/backend.hpp"
#include "test_env.hpp"
#include "typing_samples.hpp"
#include "x11_desktop.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/XKBlib.h>

#include "input_x11_observer.hpp"

namespace velto::desktop {
namespace {

using testing::X11Observer;

class Typing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = new testing::GtkDesktop(1600, 900);
        ASSERT_TRUE(desktop_->gtk_ready());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(window_), 100, 100);
        gtk_window_set_default_size(GTK_WINDOW(window_), 600, 60);
        entry_ = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(window_), entry_);
        gtk_widget_show_all(window_);
    }
    static void TearDownTestSuite() {
        gtk_widget_destroy(window_);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        delete desktop_;
    }

    void SetUp() override {
        gtk_entry_set_text(GTK_ENTRY(entry_), "");
        gtk_window_present(GTK_WINDOW(window_));
        gtk_widget_grab_focus(entry_);
        ASSERT_TRUE(iterate_until([] { return gtk_window_is_active(GTK_WINDOW(window_)); })) << "no keyboard focus";
    }

    // Runs the GTK loop as an application would (blocking for events, no sleeps), checking every few ms.
    static bool iterate_until(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        guint tick = g_timeout_add(
            5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        bool ok = true;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ok = false;
                break;
            }
            g_main_context_iteration(nullptr, TRUE);
        }
        g_source_remove(tick);
        return ok;
    }

    // Runs the action on another thread, as the sync worker does, while the GTK loop handles what arrives.
    static std::string run_and_read(const Action& action, const std::string& expected) {
        std::atomic<bool> finished = false;
        Sentence<ExecResult> result;
        std::thread worker([&] {
            result = testing::execute_here(action);
            finished = true;
        });
        iterate_until([&] { return finished.load(); }, std::chrono::seconds(60));
        worker.join();
        EXPECT_TRUE(result) << result.error();
        iterate_until([&] { return text() == expected; }, std::chrono::seconds(5));
        // Anything still in flight would show up now.
        auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        iterate_until([&] { return std::chrono::steady_clock::now() > settle; });
        return text();
    }

    static std::string text() { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

    static inline testing::GtkDesktop* desktop_ = nullptr;
    static inline GtkWidget* window_ = nullptr;
    static inline GtkWidget* entry_ = nullptr;
};

TEST_F(Typing, TextArrivesExactlyAndTheKeymapIsRestored) {
    X11Observer observer;
    auto keymap_before = observer.keymap_snapshot();
    for (std::string sample : {"À", "ÀÉ", "xÀ", "Hi 你好",
                               // More distinct characters off the keyboard than there are spare keycodes.
                               "Über 中文输入测试：你好，世界！漢字かなカナ한국어 ¿ñ? ok",
                               "A-Z a~z 0-9 !@#$%^&*()_+{}|:\"<>?`-=[]\\;',./ ÀÉÎÕÜ"}) {
        gtk_entry_set_text(GTK_ENTRY(entry_), "");
        EXPECT_EQ(run_and_read(TypeText{sample}, sample), sample);
    }
    EXPECT_EQ(observer.keymap_snapshot(), keymap_before);
    EXPECT_EQ(observer.keys_down(), std::vector<int>{});
}

TEST_F(Typing, ShiftModifierTypesTheCapital) {
    X11Observer observer;
    EXPECT_EQ(run_and_read(KeyStroke{"b", {"shift"}}, "B"), "B");
    EXPECT_EQ(run_and_read(KeyStroke{"b", {}}, "Bb"), "Bb");
    EXPECT_EQ(run_and_read(KeyStroke{"backspace", {}}, "B"), "B");
    EXPECT_EQ(observer.keys_down(), std::vector<int>{});
}

TEST_F(Typing, OneCharacterKeyOffTheKeyboardTypesThatCharacter) {
    X11Observer observer;
    auto keymap_before = observer.keymap_snapshot();
    EXPECT_EQ(run_and_read(KeyStroke{"é", {}}, "é"), "é");
    EXPECT_EQ(run_and_read(KeyStroke{"ж", {"shift"}}, "éЖ"), "éЖ");
    EXPECT_EQ(observer.keymap_snapshot(), keymap_before);
    EXPECT_EQ(observer.keys_down(), std::vector<int>{});
}

// A receiver that is busy while two typings follow each other (it reads nothing for a while, then
// everything at once) still reads each key with the mapping it was typed with: the keycodes the first
// typing borrowed are not given back or given other characters before the receiver could read them,
// even though each operation returns as soon as its keys are sent.
TEST_F(Typing, ABusyReceiverGetsTwoTypingsInARowExactly) {
    X11Observer observer;
    const auto keymap_before = observer.keymap_snapshot();
    // Different characters off the layout in each typing, and one they share.
    const std::string first = "Àé 你好 ñ", second = "Õü 世界 ñ¿";
    struct Case {
        const char* what;
        std::chrono::milliseconds stall;
    };
    for (const auto& c : {Case{"a receiver that reads at once", std::chrono::milliseconds(0)},
                          Case{"a receiver busy for 800 ms", std::chrono::milliseconds(800)}}) {
        SCOPED_TRACE(c.what);
        gtk_entry_set_text(GTK_ENTRY(entry_), "");
        {
            // As the running client keeps it: one backend for every operation.
            platform::x11::Backend backend;
            platform::LinuxLaunchPlatform launcher;
            std::atomic<bool> finished = false;
            Sentence<ExecResult> typed_first, typed_second;
            const auto stalled_until = std::chrono::steady_clock::now() + c.stall;
            std::thread worker([&] {
                typed_first = execute(TypeText{first}, {backend, launcher});
                typed_second = execute(TypeText{second}, {backend, launcher});
                finished = true;
            });
            // A busy receiver's loop does not run for a while: its events wait in its connection. (The
            // typings end only once it has read their keys.)
            while (std::chrono::steady_clock::now() < stalled_until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            iterate_until([&] { return finished.load(); });
            worker.join();
            ASSERT_TRUE(typed_first) << typed_first.error();
            ASSERT_TRUE(typed_second) << typed_second.error();
            iterate_until([&] { return text() == first + second; }, std::chrono::seconds(5));
            auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            iterate_until([&] { return std::chrono::steady_clock::now() > settle; });
            EXPECT_EQ(text(), first + second);
        }
        // The backend gone, nothing stays borrowed and nothing is held.
        EXPECT_EQ(observer.keymap_snapshot(), keymap_before);
        EXPECT_EQ(observer.keys_down(), std::vector<int>{});
    }
}

// Keycodes borrowed for a typing are given back by themselves a while after the last key, while the
// client keeps running.
TEST_F(Typing, BorrowedKeycodesGoBackByThemselvesWhileTheClientRuns) {
    X11Observer observer;
    const auto keymap_before = observer.keymap_snapshot();
    platform::x11::Backend backend;
    platform::LinuxLaunchPlatform launcher;
    std::atomic<bool> finished = false;
    Sentence<ExecResult> typed;
    std::thread worker([&] {
        typed = execute(TypeText{"ÀÉ"}, {backend, launcher});
        finished = true;
    });
    iterate_until([&] { return finished.load(); });
    worker.join();
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_TRUE(iterate_until([&] { return text() == "ÀÉ"; }, std::chrono::seconds(5))) << text();
    EXPECT_NE(observer.keymap_snapshot(), keymap_before) << "given back before the receiver could read them";
    EXPECT_TRUE(iterate_until([&] { return observer.keymap_snapshot() == keymap_before; }, std::chrono::seconds(10)));
}

// Texts far richer in characters off the layout than there are spare keycodes, so that keycodes are
// given new characters within one typing: 100 distinct CJK characters (a different hundred each time),
// and a long mixed text that comes back to characters typed long before.
std::vector<std::string> rich_texts(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t t = 0; t < count; ++t) texts.push_back(testing::distinct_cjk_100(t));
    texts.push_back(testing::mixed_1000());
    return texts;
}

// Whatever the receiver's pace (one that keeps up, one whose loop is blocked for 300 ms every 700 ms),
// every typing reported done has put exactly its text in the field; one that cannot must fail, with a
// sentence. VELTO_TYPING_TEXTS sets how many texts of 100 distinct characters (default 3).
TEST_F(Typing, TextRichInCharactersOffTheLayoutArrivesExactlyWhateverTheReceiversPace) {
    X11Observer observer;
    const auto keymap_before = observer.keymap_snapshot();
    const char* count = std::getenv("VELTO_TYPING_TEXTS");
    const auto texts = rich_texts(count != nullptr ? std::strtoul(count, nullptr, 10) : 3);
    struct Receiver {
        const char* what;
        guint busy_every_ms;  // 0: keeps up
    };
    for (const auto& receiver :
         {Receiver{"a receiver that keeps up", 0}, Receiver{"a receiver blocked 300 ms every 700 ms", 700}}) {
        SCOPED_TRACE(receiver.what);
        guint busy = 0;
        if (receiver.busy_every_ms > 0)
            busy = g_timeout_add(
                receiver.busy_every_ms,
                [](gpointer) -> gboolean {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return G_SOURCE_CONTINUE;
                },
                nullptr);
        std::size_t done = 0, wrong_total = 0;
        {
            platform::x11::Backend backend;
            platform::LinuxLaunchPlatform launcher;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const auto& sample = texts[i];
                gtk_entry_set_text(GTK_ENTRY(entry_), "");
                std::atomic<bool> finished = false;
                Sentence<ExecResult> typed;
                std::thread worker([&] {
                    typed = execute(TypeText{sample}, {backend, launcher});
                    finished = true;
                });
                iterate_until([&] { return finished.load(); }, std::chrono::seconds(120));
                worker.join();
                if (!typed) {
                    // A refusal is allowed, as long as it says why.
                    EXPECT_FALSE(typed.error().empty());
                    continue;
                }
                ++done;
                iterate_until([&] { return text() == sample; }, std::chrono::seconds(10));
                // A key still in flight would show up now.
                auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
                iterate_until([&] { return std::chrono::steady_clock::now() > settle; });
                const auto wrong = testing::wrong_characters(text(), sample);
                wrong_total += wrong;
                EXPECT_EQ(wrong, 0u) << "text " << i << " reported done with wrong characters";
            }
        }
        if (busy != 0) g_source_remove(busy);
        RecordProperty(receiver.busy_every_ms > 0 ? "busy_wrong" : "steady_wrong", static_cast<int>(wrong_total));
        std::printf("%s: %zu of %zu typings done, %zu wrong characters in them\n", receiver.what, done, texts.size(),
                    wrong_total);
        // GTK answers the acknowledgement the typing asks for: nothing here need fail.
        EXPECT_EQ(done, texts.size());
        iterate_until([&] { return observer.keymap_snapshot() == keymap_before; }, std::chrono::seconds(10));
        EXPECT_EQ(observer.keymap_snapshot(), keymap_before);
        EXPECT_EQ(observer.keys_down(), std::vector<int>{});
    }
}

TEST_F(Typing, CapsLockDoesNotChangeTheTypedCase) {
    X11Observer observer;
    XkbLockModifiers(observer.display(), XkbUseCoreKbd, LockMask, LockMask);
    XSync(observer.display(), False);
    const std::string sample = "Ab Ü ü z";
    EXPECT_EQ(run_and_read(TypeText{sample}, sample), sample);
    XkbLockModifiers(observer.display(), XkbUseCoreKbd, LockMask, 0);
    XSync(observer.display(), False);
}

}  // namespace
}  // namespace velto::desktop
