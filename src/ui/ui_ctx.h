#pragma once
// UiCtx: what stands between the application and Dear ImGui / the window. It owns one ImGui context and
// holds everything a frame needs besides ImGui's own state, so that whole frames run in tests without a
// window or GL:
//   - the frame's input (mouse, keys, characters, dropped files, files hovering over the window), given
//     by the shell or a test;
//   - input time from an injectable clock (seconds, f64), read once per frame;
//   - repaint requests (next frame, or after a delay) that the shell's event loop waits on;
//   - window commands of the frame (title, maximise, close, a picture for the clipboard) that the shell
//     carries out after it, and a failed picture copy reported back in a later frame's input;
//   - typed per-widget memory by ImGui id, and boolean animations;
//   - the theme preference (dark, light, system) with the system's theme and a fallback, and one built
//     style per theme; the installed fonts by family and size (fonts.h); textures by name (RGBA images
//     that the GL renderer uploads when it draws; tests see only the pixels);
//   - paint callbacks: GL drawing inside a rectangle of the UI, in two phases (prepare, paint).
//
// A frame:
//   UiCtx ui;                            // one per window; `install_fonts(ui)` once before frames
//   ui.set_screen({1440, 900}, 1.0f);    // size in points, pixels per point
//   ui.begin_frame(input);               // input: events since the last frame
//   ... ImGui calls and kit widgets ...
//   ui.end_frame();                      // ImGui::Render(); then `ui.draw_data()` for the renderer
//   if (auto t = ui.commands().title) ...  // the shell applies and clears the commands
// Single-threaded: only the UI thread touches a UiCtx. Background threads wake the loop through
// `waker()`, which is safe from any thread.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/theme.h"

namespace tarvek::ui {

// Keys the program's shortcuts use. Letters and digits are their ASCII codes.
enum class Key : int {
    None = 0,
    Space = ' ',
    Apostrophe = '\'',
    Comma = ',',
    Minus = '-',
    Period = '.',
    Slash = '/',
    Num0 = '0',
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    Semicolon = ';',
    Equal = '=',
    A = 'A',
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Escape = 256,
    Enter,
    Tab,
    Backspace,
    Insert,
    Delete,
    Right,
    Left,
    Down,
    Up,
    PageUp,
    PageDown,
    Home,
    End,
    KeypadAdd,
    KeypadSubtract,
    KeypadEnter,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    LeftShift,
    LeftCtrl,
    LeftAlt,
    LeftSuper,
    RightShift,
    RightCtrl,
    RightAlt,
    RightSuper,
    Count
};

struct Modifiers {
    bool ctrl = false, shift = false, alt = false, super = false;
};

// One input event, in the order they happened. Positions are in points from the window's top left.
struct InputEvent {
    enum class Kind : std::uint8_t { MouseMove, MouseLeave, MouseButton, Wheel, Key, Char, Focus };
    Kind kind = Kind::MouseMove;
    float x = 0, y = 0;     // MouseMove: position; Wheel: horizontal and vertical lines (up positive)
    int button = 0;         // MouseButton: 0 left, 1 right, 2 middle
    Key key = Key::None;    // Key
    bool down = false;      // MouseButton, Key: pressed; Focus: gained
    Modifiers mods{};       // MouseButton, Key: the modifiers held
    unsigned codepoint = 0; // Char
};

// A file dropped on the window: its path, or (where the platform gives no path) its bytes.
struct DroppedFile {
    std::string path;
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// What happened since the last frame, and whether files are being dragged over the window now.
struct FrameInput {
    std::vector<InputEvent> events;
    std::vector<DroppedFile> dropped;
    bool files_hovering = false;
    // Why the picture of an earlier frame's copy_image command did not reach the clipboard (the shell
    // learns it after that frame, or later from the clipboard's thread).
    std::optional<std::string> copy_image_failed;

    // Builders for tests and the shell.
    FrameInput& move(float x, float y);
    FrameInput& button(int b, bool down, Modifiers m = {});
    FrameInput& click(float x, float y, int b = 0, Modifiers m = {}); // move, press and release
    FrameInput& wheel(float dx, float dy);
    FrameInput& key(Key k, bool down, Modifiers m = {});
    FrameInput& tap(Key k, Modifiers m = {}); // press and release
    FrameInput& text(const std::string& utf8);
    FrameInput& drop(std::string path);
    FrameInput& hover_files(bool on = true);
    // Leaves only what keeps the input's state true (moves, releases, the pointer leaving, focus): the
    // presses, wheel turns, characters and drops made while a modal dialog held the window are not
    // acted on after it.
    void drop_presses();
};

// A picture in memory: RGBA8 straight-alpha rows from the top left, and the size it stands for.
struct ColorImage {
    std::uint32_t width = 0, height = 0;
    std::array<float, 2> source_size{0.0f, 0.0f};
    std::vector<std::uint8_t> rgba; // width × height × 4 bytes
};

// Requests the application makes of its window in a frame; the shell applies them after the frame.
struct WindowCommands {
    std::optional<std::string> title; // set the window title (only when it differs)
    bool maximize = false;
    bool close = false;                   // close the window now (the close guard already agreed)
    std::optional<ColorImage> copy_image; // put on the system clipboard as a picture
};

// What a paint callback is told: the rectangle it owns and the clip, in points and in framebuffer
// pixels (GL's origin at the bottom left). In the paint phase viewport and scissor are already set.
struct PaintInfo {
    ImVec2 min, max;           // the callback's rectangle in points
    ImVec2 clip_min, clip_max; // its visible part in points
    float pixels_per_point = 1.0f;
    int viewport[4] = {0, 0, 0, 0}; // x, y, width, height in framebuffer pixels
    int scissor[4] = {0, 0, 0, 0};
    int screen_width_px = 0, screen_height_px = 0;
};

// GL drawing of the application inside the UI (the board view). `prepare` runs before the UI's main
// pass with the window's framebuffer bound and may render into its own off-screen targets; `paint` runs in
// the main pass, in the order of the UI's draw commands. The GL state is saved around both, so a callback
// may change any state.
class PaintCallback {
public:
    virtual ~PaintCallback() = default;
    virtual void prepare(const PaintInfo&) {}
    virtual void paint(const PaintInfo&) = 0;
};

// A texture registered by name: RGBA8 straight-alpha rows from the top left.
struct TextureImage {
    std::string name;
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool linear = true;
    std::uint64_t version = 1; // bumped on every change, so that the renderer uploads again
};

class UiCtx {
public:
    using Clock = std::function<double()>;

    UiCtx();
    ~UiCtx();
    UiCtx(const UiCtx&) = delete;
    UiCtx& operator=(const UiCtx&) = delete;

    ImGuiContext* imgui() const { return ctx_; }
    // Makes this context ImGui's current one (begin_frame does it too).
    void make_current() const;

    // --- Time and frames
    // The clock gives seconds; the default is a monotonic clock starting near 0. Tests inject theirs.
    void set_clock(Clock clock);
    // Input time of the current frame in seconds (the clock read at begin_frame).
    double input_time() const { return input_time_; }
    // The clock now (never before the frame's input time): later than the input time when something
    // held the frame up, such as a modal file dialog.
    double clock_now() const;
    std::uint64_t frame_number() const { return frame_number_; }

    // Window size in points and pixels per point; takes effect at the next begin_frame.
    void set_screen(ImVec2 size_points, float pixels_per_point);
    ImVec2 screen_size() const { return screen_size_; }
    float pixels_per_point() const { return ppp_; }

    void begin_frame(const FrameInput& input);
    void end_frame();
    // The frame's draw lists after end_frame (owned by ImGui until the next frame).
    ImDrawData* draw_data() const;
    // Runs one whole frame: begin_frame, body, end_frame.
    void run_frame(const FrameInput& input, const std::function<void(UiCtx&)>& body);

    // The input of the current frame (dropped files, raw events).
    const FrameInput& input() const { return input_; }
    // Dropped files of this frame, taken by the application (later calls get none).
    std::vector<DroppedFile> take_dropped();
    // Files are dragged over the window in this frame (not dropped yet).
    bool files_hovering() const { return input_.files_hovering; }
    // Takes a press of `k` made in this frame out of the input: later code of the frame no longer sees it
    // among the events or as pressed. True when there was one.
    bool take_key_press(Key k);

    // --- Repaints
    void request_repaint() { repaint_now_ = true; }
    void request_repaint_after(double seconds);
    // After a frame: whether the next frame is wanted at once, else the input time it is due at.
    bool repaint_requested() const { return repaint_now_; }
    std::optional<double> repaint_deadline() const { return repaint_deadline_; }

    // --- Window commands
    WindowCommands& commands() { return commands_; }
    void set_title(std::string title) { commands_.title = std::move(title); }
    void maximize() { commands_.maximize = true; }
    void close_window() { commands_.close = true; }
    void copy_image(ColorImage image) { commands_.copy_image = std::move(image); }
    // The user asked to close the window (its close button) since the last frame. The shell sets it and
    // clears it after the frame; the application's close guard reads it.
    bool close_requested() const { return close_requested_; }
    void set_close_requested(bool v) { close_requested_ = v; }
    // A modal dialog of the system (a file chooser) held the frame: the input that reached the window
    // meanwhile is dropped by the shell (FrameInput::drop_presses). Taken once per frame by the shell.
    void note_modal_dialog() { modal_dialog_ = true; }
    bool take_modal_dialog() { return std::exchange(modal_dialog_, false); }

    // --- Wake-ups from other threads: the shell installs a function that interrupts its wait; tests
    // count calls. Safe from any thread; a call after the window is gone does nothing.
    class Waker {
    public:
        void wake();
        void set(std::function<void()> fn);
        std::uint64_t count() const;

    private:
        mutable std::mutex mutex_;
        std::function<void()> fn_;
        std::uint64_t count_ = 0;
    };
    std::shared_ptr<Waker> waker() const { return waker_; }

    // --- Per-widget memory: temporary values by id, typed. `data` inserts T{} (or `init`) when the id
    // holds nothing or a value of another type.
    template <class T> T* get(ImGuiID id) {
        auto it = memory_.find(id);
        return it == memory_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T> T& data(ImGuiID id, T init = T{}) {
        if (T* p = get<T>(id)) return *p;
        auto& slot = memory_[id];
        slot = std::move(init);
        return *std::any_cast<T>(&slot);
    }
    template <class T> void insert(ImGuiID id, T value) { memory_[id] = std::move(value); }
    void remove(ImGuiID id) { memory_.erase(id); }

    // A boolean animated over `duration` seconds: 0 when false, 1 when true, linear in between
    // (callers ease it). Requests repaints while it moves.
    float animate_bool(ImGuiID id, bool value, float duration = 1.0f / 12.0f);

    // --- Theme
    ThemePreference theme_preference() const { return theme_pref_; }
    void set_theme_preference(ThemePreference p) { theme_pref_ = p; }
    std::optional<Theme> system_theme() const { return system_theme_; }
    void set_system_theme(std::optional<Theme> t) { system_theme_ = t; }
    Theme fallback_theme() const { return fallback_theme_; }
    void set_fallback_theme(Theme t) { fallback_theme_ = t; }
    // The built style of each theme; the frame uses the current theme's (theme.h: current_theme).
    void set_style(Theme theme, std::shared_ptr<const Style> style);
    const Style& style(Theme theme) const;
    // The style of the current theme.
    const Style& style() const;

    // --- Fonts (installed by install_fonts, fonts.h)
    FontSet& fonts() { return *fonts_; }
    const FontSet& fonts() const { return *fonts_; }
    // The font of `family` at `size` points (nearest baked size until the exact one is baked at the
    // start of the next frame).
    ImFont* font(Family family, float size);

    // --- Textures by name
    ImTextureID texture(const std::string& name) const;
    ImTextureID load_texture(std::string name, int width, int height, std::vector<std::uint8_t> rgba,
                             bool linear = true);
    const TextureImage* texture_image(ImTextureID id) const;
    const std::vector<std::unique_ptr<TextureImage>>& textures() const { return textures_; }
    // The id ImGui's font atlas is drawn with.
    static ImTextureID font_texture_id() { return reinterpret_cast<ImTextureID>(std::intptr_t(1)); }

    // --- Paint callbacks: adds `cb` to `list` as a draw command covering `min`..`max` (points). Kept
    // alive until the next frame.
    void add_paint_callback(ImDrawList* list, ImVec2 min, ImVec2 max, std::shared_ptr<PaintCallback> cb);
    struct PaintEntry {
        ImVec2 min, max;
        std::shared_ptr<PaintCallback> callback;
    };
    // ImGui's draw callback that marks a paint callback command; its user data is a PaintEntry*.
    static void paint_callback_marker(const ImDrawList*, const ImDrawCmd*);

    // --- ImGui settings kept in the shell's storage
    std::string save_settings() const;
    void load_settings(const std::string& ini);

private:
    void apply_events();

    ImGuiContext* ctx_ = nullptr;
    Clock clock_;
    double input_time_ = 0.0;
    double last_time_ = -1.0;
    std::uint64_t frame_number_ = 0;
    ImVec2 screen_size_{1440, 900};
    float ppp_ = 1.0f;
    bool in_frame_ = false;

    FrameInput input_;
    // Releases that came in the same frame as their press, applied a frame later so the press is seen.
    std::vector<InputEvent> deferred_;

    bool repaint_now_ = false;
    std::optional<double> repaint_deadline_;
    WindowCommands commands_;
    bool close_requested_ = false;
    bool modal_dialog_ = false; // note_modal_dialog since the shell last took it
    std::shared_ptr<Waker> waker_;

    std::unordered_map<ImGuiID, std::any> memory_;
    struct Animation {
        bool value = false;
        float from = 0.0f;
        double start = 0.0;
        float duration = 0.0f;
    };
    std::unordered_map<ImGuiID, Animation> animations_;

    ThemePreference theme_pref_ = ThemePreference::System;
    std::optional<Theme> system_theme_;
    Theme fallback_theme_ = Theme::Dark;
    std::array<std::shared_ptr<const Style>, 2> styles_;

    std::unique_ptr<FontSet> fonts_;
    std::vector<std::unique_ptr<TextureImage>> textures_;
    std::unordered_map<std::string, std::size_t> texture_index_;
    std::vector<std::unique_ptr<PaintEntry>> paint_entries_, paint_entries_prev_;
};

// The id of a text, as ImGui hashes it (independent of the ID stack).
ImGuiID id_of(const char* text);

} // namespace tarvek::ui
