// The whole program as a player meets it, driven by key presses only: started without arguments
// in a user folder of its own under an X server of the test's own, it shows the main menu, a new
// race is set up on its page (a demo recorded, one lap, the five robots of the default line-up
// and no human) and started, the race runs, and the menu's Quit ends the program in order. The
// settings it saved, the demo it recorded and its log are checked; the pictures it showed are
// written to game-views/ of the build for looking at.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
// The game's window on a display of the test's own still takes the display-mode lock, as every
// program that opens windows does.
#include "tests/support/gl_window.h"
#include "tests/support/private_display.h"
#include "tests/support/temp_folder.h"

extern char **environ;

namespace {

// The X calls the test makes as a second client: synthetic keys through the test extension, the
// game's window and its picture. Taken at run time so that the test program links no X library.
struct KeyClient {
    void *xlib = nullptr, *xtst = nullptr;
    Display *display = nullptr;
    Display *(*open_display)(const char *) = nullptr;
    int (*close_display)(Display *) = nullptr;
    KeyCode (*keycode)(Display *, KeySym) = nullptr;
    int (*flush)(Display *) = nullptr;
    int (*fake_key)(Display *, unsigned int, Bool, unsigned long) = nullptr;
    Status (*query_tree)(Display *, Window, Window *, Window *, Window **,
                         unsigned int *) = nullptr;
    int (*x_free)(void *) = nullptr;
    Status (*attributes)(Display *, Window, XWindowAttributes *) = nullptr;
    XImage *(*get_image)(Display *, Drawable, int, int, unsigned int, unsigned int, unsigned long,
                         int) = nullptr;

    KeyClient() = default;
    KeyClient(const KeyClient &) = delete;
    KeyClient &operator=(const KeyClient &) = delete;
    ~KeyClient()
    {
        if (display)
            close_display(display);
        if (xtst)
            dlclose(xtst);
        if (xlib)
            dlclose(xlib);
    }

    bool open()
    {
        xlib = dlopen("libX11.so.6", RTLD_LAZY);
        xtst = dlopen("libXtst.so.6", RTLD_LAZY);
        if (!xlib || !xtst)
            return false;
        open_display = (Display * (*)(const char *)) dlsym(xlib, "XOpenDisplay");
        close_display = (int (*)(Display *))dlsym(xlib, "XCloseDisplay");
        keycode = (KeyCode(*)(Display *, KeySym))dlsym(xlib, "XKeysymToKeycode");
        flush = (int (*)(Display *))dlsym(xlib, "XFlush");
        fake_key =
            (int (*)(Display *, unsigned int, Bool, unsigned long))dlsym(xtst, "XTestFakeKeyEvent");
        query_tree = (Status(*)(Display *, Window, Window *, Window *, Window **,
                                unsigned int *))dlsym(xlib, "XQueryTree");
        x_free = (int (*)(void *))dlsym(xlib, "XFree");
        attributes =
            (Status(*)(Display *, Window, XWindowAttributes *))dlsym(xlib, "XGetWindowAttributes");
        get_image = (XImage * (*)(Display *, Drawable, int, int, unsigned int, unsigned int,
                                  unsigned long, int)) dlsym(xlib, "XGetImage");
        if (!open_display || !close_display || !keycode || !flush || !fake_key || !query_tree ||
            !x_free || !attributes || !get_image)
            return false;
        display = open_display(nullptr);
        return display != nullptr;
    }

    // One press and release, held long enough for the game to see both in separate frames.
    void tap(KeySym sym, int times = 1)
    {
        for (int i = 0; i < times; i++) {
            fake_key(display, keycode(display, sym), True, 0);
            flush(display);
            usleep(60000);
            fake_key(display, keycode(display, sym), False, 0);
            flush(display);
            usleep(150000);
        }
    }

    // The viewable top-level window of the largest area: without a window manager, the game's.
    Window game_window()
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!query_tree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return 0;
        Window best = 0;
        long best_area = 0;
        for (unsigned int i = 0; i < count; i++) {
            XWindowAttributes a;
            if (attributes(display, children[i], &a) && a.map_state == IsViewable &&
                (long)a.width * a.height > best_area) {
                best = children[i];
                best_area = (long)a.width * a.height;
            }
        }
        if (children)
            x_free(children);
        return best;
    }

    // The window's picture as RGB rows from the top; false when it cannot be read.
    bool picture(Window window, int *w, int *h, std::vector<uint8_t> *rgb)
    {
        XWindowAttributes a;
        if (!window || !attributes(display, window, &a) || a.map_state != IsViewable)
            return false;
        XImage *image = get_image(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image)
            return false;
        *w = a.width;
        *h = a.height;
        rgb->resize((size_t)a.width * a.height * 3);
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(image, x, y);
                uint8_t *out = &(*rgb)[((size_t)y * a.width + x) * 3];
                out[0] = (uint8_t)(p >> 16);
                out[1] = (uint8_t)(p >> 8);
                out[2] = (uint8_t)p;
            }
        XDestroyImage(image);
        return true;
    }
};

bool wait_until(double seconds, const std::function<bool()> &done)
{
    for (int i = 0; i < seconds * 20; i++) {
        if (done())
            return true;
        usleep(50000);
    }
    return done();
}

// The spread of the brightness over the picture: a drawn scene or menu, not one flat colour.
double brightness_spread(const std::vector<uint8_t> &rgb)
{
    if (rgb.empty())
        return 0;
    double sum = 0, sum2 = 0;
    size_t n = rgb.size() / 3;
    for (size_t i = 0; i < n; i++) {
        double v = (rgb[i * 3] + rgb[i * 3 + 1] + rgb[i * 3 + 2]) / 3.0;
        sum += v;
        sum2 += v * v;
    }
    double mean = sum / n;
    return sqrt(sum2 / n - mean * mean);
}

class GameSession : public ::testing::Test {
  protected:
    PrivateDisplay server;
    KeyClient x;
    TestFolder dir{"session"};
    pid_t game = -1;
    Window window = 0;

    void SetUp() override
    {
        ASSERT_TRUE(dir.made());
        ASSERT_TRUE(server.start()) << "no X server of its own (Xvfb)";
        ASSERT_TRUE(x.open()) << "the X library and its test extension (libXtst.so.6) are needed";
    }

    void TearDown() override
    {
        if (game > 0) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }
    }

    std::string user(const std::string &name) const { return dir.at("user/Kestrun/" + name); }
    std::string log() const { return test_file_text(user("lastlog.txt")); }

    // The program of the build, without arguments, in the test's user folder.
    void start_game()
    {
        std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
        std::vector<std::string> env;
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "XDG_DATA_HOME=", 14) && strncmp(*e, "KQ_HOME=", 8) &&
                strncmp(*e, "ASAN_OPTIONS=", 13))
                env.push_back(*e);
        env.push_back("XDG_DATA_HOME=" + dir.at("user"));
        // The GL driver is unloaded with the window, and what it still holds can then not be
        // named for the leak suppressions.
        env.push_back("ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0");
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        char *argv[] = {&exe[0], nullptr};
        std::string out = dir.at("stdout"), err = dir.at("stderr");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&game, exe.c_str(), &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ASSERT_EQ(rc, 0);
    }

    // The exit status once the program ended by itself within `seconds`, else -1.
    int wait_game(double seconds)
    {
        int ws = 0;
        for (int i = 0; i < seconds * 20; i++) {
            if (waitpid(game, &ws, WNOHANG) == game) {
                game = -1;
                return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            }
            usleep(50000);
        }
        return -1;
    }

    std::vector<uint8_t> look(const char *name)
    {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        if (!x.picture(window, &w, &h, &rgb))
            return rgb;
        std::string path = std::string(KESTRUN_BINARY_DIR) + "/game-views/" + name;
        vfs_make_parent_dirs(path.c_str());
        std::vector<uint8_t> flipped(rgb.size());
        size_t row = (size_t)w * 3;
        for (int y = 0; y < h; y++)
            memcpy(&flipped[(size_t)y * row], &rgb[(size_t)(h - 1 - y) * row], row);
        img_write_png_rgb(path.c_str(), flipped.data(), w, h);
        return rgb;
    }
};

// The value of `key` in a file of key=value lines, "" when it has none.
std::string setting(const std::string &text, const std::string &key)
{
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

TEST_F(GameSession, NewRaceSetUpByKeysRunsAndQuitEndsTheProgramInOrder)
{
    // A first run opens fullscreen; the test's screen is the window's size either way, and a
    // window keeps the display's mode for the tests after it.
    ASSERT_TRUE(dir.put("user/Kestrun/config", "video_mode=Windowed\nxres=640\nyres=480\n"));
    start_game();
    ASSERT_TRUE(wait_until(120,
                           [&] {
                               window = x.game_window();
                               return window != 0 &&
                                      log().find("SetForegroundWindow") != std::string::npos;
                           }))
        << "the game's window never showed\n"
        << log();
    // The main menu over the title picture; the first frames come before the menu is drawn.
    std::vector<uint8_t> menu;
    ASSERT_TRUE(wait_until(60, [&] {
        menu = look("session-main-menu.png");
        return brightness_spread(menu) > 20;
    }));
    usleep(1000000);
    menu = look("session-main-menu.png");

    // "New Race" is the first item; on its page the cursor starts on "Back to Main Menu", then
    // "Start", "Track", "Record Demo", "Robot Skill", "Minutes", "Laps" and the forty gates.
    x.tap(XK_Return);
    usleep(500000);
    std::vector<uint8_t> page = look("session-new-race-page.png");
    EXPECT_NE(page, menu) << "the new race page never showed";
    x.tap(XK_Down, 3);
    x.tap(XK_Right); // Record Demo: Yes
    x.tap(XK_Down, 3);
    x.tap(XK_Left, 4); // Laps: 5 -> 1
    x.tap(XK_Down, 20);
    x.tap(XK_Left); // Gate 20: Human -> Empty; the robots of gates 18, 19 and 21 to 23 stay
    usleep(300000);
    look("session-new-race-set.png");
    x.tap(XK_Up, 30);
    x.tap(XK_Down); // Start
    x.tap(XK_Return);
    ASSERT_TRUE(
        wait_until(120, [&] { return log().find("Loading bikes...") != std::string::npos; }))
        << "no race started\n"
        << log();
    usleep(5000000);
    std::vector<uint8_t> race = look("session-race.png");
    EXPECT_GT(brightness_spread(race), 10) << "the race view is one flat colour";

    // Esc opens the main menu over the race; its last item quits, on the key after the one that
    // opened the quit page.
    x.tap(XK_Escape);
    usleep(500000);
    x.tap(XK_Down, 10);
    x.tap(XK_Return);
    usleep(1000000);
    look("session-quit-page.png");
    x.tap(XK_space);
    int status = wait_game(60);
    EXPECT_EQ(status, 0) << test_file_text(dir.at("stderr"));

    std::string text = log();
    const char *order[] = {"GL_RENDERER: ",      "Resetting...",     "Loading track...",
                           "Analyzing lines...", "Loading bikes...", "Deallocating bikes",
                           "Deallocating track", "Shutdown complete"};
    size_t at = 0;
    for (const char *line : order) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in order in\n" << text;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("Quit requested by a signal"), std::string::npos);

    // The settings chosen by keys were saved at the end, beside the window's own.
    std::string config = "\n" + test_file_text(user("config"));
    EXPECT_EQ(setting(config, "video_mode"), "Windowed");
    EXPECT_EQ(setting(config, "record"), "Yes");
    EXPECT_EQ(setting(config, "laps").substr(0, 4), "1.00");
    // The race recorded itself as the default demo: more than its header.
    struct stat st;
    ASSERT_EQ(stat(user("demos/default.kqdemo").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 1000);
}

} // namespace
