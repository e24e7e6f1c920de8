/*
 * Owns one ImGui context per UiCtx and drives its frames. begin_frame copies the frame's input,
 * advances a clock that never goes back, and rebuilds fonts and style from the current theme. It
 * then feeds the queued events to ImGui, holding some back for the next frame. end_frame renders
 * and asks for another frame while fonts are pending. The context also keeps named RGBA textures
 * behind integer ids, paint callbacks, per-id boolean animations, a repaint deadline and a locked
 * waker.
 */
#include "ui/ui_ctx.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <imgui_internal.h>

namespace tarvek::ui {

// A plain hash of the text that ignores ImGui's window and ID stack: equal text gives equal ids
// anywhere.
ImGuiID id_of(const char* text) {
    return ImHashStr(text);
}

// --- FrameInput builders

FrameInput& FrameInput::move(float x, float y) {
    events.push_back({.kind = InputEvent::Kind::MouseMove, .x = x, .y = y});
    return *this;
}

FrameInput& FrameInput::button(int b, bool down, Modifiers m) {
    events.push_back({.kind = InputEvent::Kind::MouseButton, .button = b, .down = down, .mods = m});
    return *this;
}

FrameInput& FrameInput::click(float x, float y, int b, Modifiers m) {
    return move(x, y).button(b, true, m).button(b, false, m);
}

FrameInput& FrameInput::wheel(float dx, float dy) {
    events.push_back({.kind = InputEvent::Kind::Wheel, .x = dx, .y = dy});
    return *this;
}

FrameInput& FrameInput::key(Key k, bool down, Modifiers m) {
    events.push_back({.kind = InputEvent::Kind::Key, .key = k, .down = down, .mods = m});
    return *this;
}

FrameInput& FrameInput::tap(Key k, Modifiers m) {
    return key(k, true, m).key(k, false, m);
}

FrameInput& FrameInput::text(const std::string& utf8) {
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    // Decodes UTF-8 into one Char event per code point, and stops if the decoder consumes no
    // bytes.
    while (p < end) {
        unsigned c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        events.push_back({.kind = InputEvent::Kind::Char, .codepoint = c});
    }
    return *this;
}

FrameInput& FrameInput::drop(std::string path) {
    DroppedFile f;
    auto slash = path.find_last_of('/');
    // The name is what follows the last '/': "/tmp/a.png" gives "a.png", and a path with no slash
    // is its own name.
    f.name = slash == std::string::npos ? path : path.substr(slash + 1);
    f.path = std::move(path);
    dropped.push_back(std::move(f));
    return *this;
}

FrameInput& FrameInput::hover_files(bool on) {
    files_hovering = on;
    return *this;
}

void FrameInput::drop_presses() {
    using Kind = InputEvent::Kind;
    // Keeps only the events that set lasting state: pointer position, leaving, focus and releases.
    // It removes presses, wheel steps, typed characters and dropped files, so replaying what is
    // left repeats no one-shot action.
    std::erase_if(events, [](const InputEvent& e) {
        switch (e.kind) {
        case Kind::MouseMove:
        case Kind::MouseLeave:
        case Kind::Focus:
            return false;
        case Kind::MouseButton:
        case Kind::Key:
            return e.down; // a release keeps the state true; the press before it was seen, or never
        case Kind::Wheel:
        case Kind::Char:
            break;
        }
        return true;
    });
    dropped.clear();
}

// --- Waker

void UiCtx::Waker::wake() {
    // The count rises and the callback is copied under the lock, but the callback runs after the
    // lock is released. A concurrent set therefore cannot swap it out mid-call.
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        ++count_;
        fn = fn_;
    }
    if (fn) fn();
}

void UiCtx::Waker::set(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    fn_ = std::move(fn);
}

std::uint64_t UiCtx::Waker::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

// --- UiCtx

UiCtx::UiCtx() : waker_(std::make_shared<Waker>()) {
    // The previously current context is restored at the end, or the new one stays current when
    // there was none. Constructing a UiCtx thus leaves another context's frames alone.
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // the shell keeps the settings in its storage
    io.LogFilename = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    static const std::pair<ImGuiKey, Key> kMap[] = {
        {ImGuiKey_Tab, Key::Tab},
        {ImGuiKey_LeftArrow, Key::Left},
        {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},
        {ImGuiKey_DownArrow, Key::Down},
        {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown},
        {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},
        {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},
        {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::KeypadEnter},
        {ImGuiKey_A, Key::A},
        {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},
        {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    // ImGui reads each named key from KeysDown at the index stored here. That index is the kit's
    // own Key value, so apply_events writes KeysDown[int(Key)] directly.
    for (auto [k, v] : kMap)
        io.KeyMap[k] = int(v);
    fonts_ = std::make_unique<FontSet>(io.Fonts);
    auto start = std::chrono::steady_clock::now();
    clock_ = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    ImGui::SetCurrentContext(prev ? prev : ctx_);
}

UiCtx::~UiCtx() {
    if (ImGui::GetCurrentContext() == ctx_) ImGui::SetCurrentContext(nullptr);
    ImGui::DestroyContext(ctx_);
}

void UiCtx::make_current() const {
    ImGui::SetCurrentContext(ctx_);
}

void UiCtx::set_clock(Clock clock) {
    clock_ = std::move(clock);
}

double UiCtx::clock_now() const {
    const double now = clock_();
    // Never earlier than the frame's input time; a clock returning NaN or infinity falls back to
    // it.
    return std::isfinite(now) ? std::max(now, input_time_) : input_time_;
}

void UiCtx::set_screen(ImVec2 size_points, float pixels_per_point) {
    screen_size_ = {std::max(size_points.x, 0.0f), std::max(size_points.y, 0.0f)};
    // Negative sizes become 0. The scale is taken only when finite and above 0.25, capped at 8: 2
    // is kept, 10 becomes 8, and 0.2 leaves the previous scale.
    if (std::isfinite(pixels_per_point) && pixels_per_point > 0.25f) ppp_ = std::min(pixels_per_point, 8.0f);
}

void UiCtx::request_repaint_after(double seconds) {
    // Deadlines count from the frame's input time, and only the earliest is kept. Asking for 0.2
    // and then 1.0 seconds leaves input_time + 0.2; begin_frame clears it.
    double due = input_time_ + std::max(seconds, 0.0);
    if (!repaint_deadline_ || due < *repaint_deadline_) repaint_deadline_ = due;
}

void UiCtx::set_style(Theme theme, std::shared_ptr<const Style> style) {
    styles_[std::size_t(theme)] = std::move(style);
}

const Style& UiCtx::style(Theme theme) const {
    static const Style kDefault;
    const auto& s = styles_[std::size_t(theme)];
    return s ? *s : kDefault;
}

const Style& UiCtx::style() const {
    return style(current_theme(*this));
}

ImFont* UiCtx::font(Family family, float size) {
    return fonts_->get(family, size);
}

std::vector<DroppedFile> UiCtx::take_dropped() {
    // Empties the frame's dropped files, so a second call in the same frame gets none.
    return std::exchange(input_.dropped, {});
}

float UiCtx::animate_bool(ImGuiID id, bool value, float duration) {
    auto [it, fresh] = animations_.try_emplace(id);
    Animation& a = it->second;
    // A first call settles at once: the run counts as started one duration ago, so it returns 0 or
    // 1 with no transition.
    if (fresh) {
        a.value = value;
        a.from = value ? 1.0f : 0.0f;
        a.start = input_time_ - duration;
        a.duration = duration;
        return a.from;
    }
    auto level = [&](const Animation& an) {
        float target = an.value ? 1.0f : 0.0f;
        if (an.duration <= 0.0f) return target;
        float p = float((input_time_ - an.start) / an.duration);
        if (p >= 1.0f) return target;
        return an.from + (target - an.from) * std::max(p, 0.0f);
    };
    // A change starts the new run from the current level, not from an end. With duration 0.2,
    // switching on at t=0 gives 0.5 at t=0.1; switching off then starts from 0.5 and reaches 0 at
    // t=0.3. A duration of 0 or less jumps.
    if (a.value != value) {
        a.from = level(a);
        a.value = value;
        a.start = input_time_;
        a.duration = duration;
    }
    float v = level(a);
    // Asks for another frame until the level reaches its target.
    if (v != (value ? 1.0f : 0.0f)) request_repaint();
    return v;
}

ImTextureID UiCtx::texture(const std::string& name) const {
    auto it = texture_index_.find(name);
    if (it == texture_index_.end()) return nullptr;
    // Ids are the slot index plus 2, so a loaded image never has id 0 or 1; an unknown name gives
    // nullptr.
    return reinterpret_cast<ImTextureID>(std::intptr_t(it->second + 2));
}

ImTextureID UiCtx::load_texture(std::string name, int width, int height, std::vector<std::uint8_t> rgba,
                                bool linear) {
    auto it = texture_index_.find(name);
    std::size_t index;
    // A new name gets the next slot. Loading a known name again overwrites its slot, keeps its id
    // and raises its version by one, so every load of the first name "a" returns id 2.
    if (it == texture_index_.end()) {
        index = textures_.size();
        textures_.push_back(std::make_unique<TextureImage>());
        texture_index_[name] = index;
    } else {
        index = it->second;
    }
    TextureImage& t = *textures_[index];
    t.name = std::move(name);
    t.width = width;
    t.height = height;
    t.rgba = std::move(rgba);
    t.linear = linear;
    ++t.version;
    return reinterpret_cast<ImTextureID>(std::intptr_t(index + 2));
}

const TextureImage* UiCtx::texture_image(ImTextureID id) const {
    auto v = reinterpret_cast<std::intptr_t>(id);
    if (v < 2 || std::size_t(v - 2) >= textures_.size()) return nullptr;
    return textures_[std::size_t(v - 2)].get();
}

void UiCtx::paint_callback_marker(const ImDrawList*, const ImDrawCmd*) {
    // Only a marker: the renderer recognises it and calls the entry's callback.
}

void UiCtx::add_paint_callback(ImDrawList* list, ImVec2 min, ImVec2 max, std::shared_ptr<PaintCallback> cb) {
    if (!list || !cb) return;
    // Each entry sits behind its own unique_ptr, so the address the draw list keeps as callback
    // data stays put as the vector grows. The second callback asks the renderer backend to reset
    // its render state after the paint.
    paint_entries_.push_back(std::make_unique<PaintEntry>(PaintEntry{min, max, std::move(cb)}));
    list->AddCallback(&UiCtx::paint_callback_marker, paint_entries_.back().get());
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

std::string UiCtx::save_settings() const {
    ImGuiContext* prev = ImGui::GetCurrentContext();
    // Works on this context whatever context is current, then restores the previous one, even when
    // that was none.
    ImGui::SetCurrentContext(ctx_);
    std::size_t n = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&n);
    std::string out(text ? text : "", n);
    ImGui::SetCurrentContext(prev);
    return out;
}

void UiCtx::load_settings(const std::string& ini) {
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
    ImGui::SetCurrentContext(prev ? prev : ctx_);
}

bool UiCtx::take_key_press(Key k) {
    bool found = false;
    // Removes this frame's queued presses of k and notes whether there was any.
    std::erase_if(input_.events, [&](const InputEvent& e) {
        const bool press = e.kind == InputEvent::Kind::Key && e.key == k && e.down;
        found = found || press;
        return press;
    });
    const auto i = std::size_t(k);
    ImGuiIO& io = ImGui::GetIO();
    // A held duration of exactly 0 marks the frame in which ImGui saw the key go down, and such a
    // press counts as taken too. This uses ImGui::GetIO, so this context must be current.
    if (i > 0 && i < IM_ARRAYSIZE(io.KeysDownDuration) && io.KeysDownDuration[i] == 0.0f) {
        // Held "for ever": neither a press nor a repeat from now on.
        io.KeysDownDuration[i] = 1e30f;
        found = true;
    }
    return found;
}

void UiCtx::apply_events() {
    ImGuiIO& io = ImGui::GetIO();
    // Wheel steps do not carry over: each frame sums only its own.
    io.MouseWheel = 0;
    io.MouseWheelH = 0;
    // Releases held back from the last frame first. A click ends on its release, so what it changes
    // after its widget was drawn needs one more frame to show.
    std::vector<InputEvent> events = std::exchange(deferred_, {});
    // Held-back events come first and run before this frame records any press, so they are applied
    // rather than held again.
    if (!events.empty()) request_repaint();
    events.insert(events.end(), input_.events.begin(), input_.events.end());
    std::array<bool, 5> pressed_now{};
    // A button held while the pointer moved in this frame: its release waits a frame, so that the
    // toolkit sees the moved position with the button still down (a drag, not a click).
    std::array<bool, 5> dragged_now{};
    std::vector<bool> key_pressed_now(std::size_t(Key::Count), false);
    auto set_mods = [&io](const Modifiers& m) {
        io.KeyCtrl = m.ctrl;
        io.KeyShift = m.shift;
        io.KeyAlt = m.alt;
        io.KeySuper = m.super;
    };
    // Text fields drop the frame's typed characters while Ctrl is down, so a Ctrl chord after typed
    // text (Ctrl+Enter ending a comment) waits a frame with everything after it. The Ctrl key's own
    // press comes first and does not count itself among its modifiers: it waits too.
    bool typed = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const InputEvent& e = events[i];
        const bool chord_key = e.kind == InputEvent::Kind::Key && e.down &&
                               (e.key == Key::LeftCtrl || e.key == Key::RightCtrl ||
                                e.key == Key::LeftSuper || e.key == Key::RightSuper);
        const bool chord =
            chord_key || ((e.kind == InputEvent::Kind::Key || e.kind == InputEvent::Kind::MouseButton) &&
                          (e.mods.ctrl || e.mods.super));
        // For example, typed "a", then a Ctrl press, then Enter with Ctrl. The character is
        // applied, while the Ctrl press, the Enter and everything after them go to deferred_ in
        // order.
        if (typed && chord) {
            deferred_.insert(deferred_.end(), events.begin() + std::ptrdiff_t(i), events.end());
            break;
        }
        switch (e.kind) {
        case InputEvent::Kind::MouseMove:
            // A move to a new position while a button is already down marks that button as dragged
            // for this frame.
            if (io.MousePos.x != e.x || io.MousePos.y != e.y)
                for (std::size_t b = 0; b < dragged_now.size(); ++b)
                    dragged_now[b] = dragged_now[b] || io.MouseDown[b];
            io.MousePos = {e.x, e.y};
            break;
        case InputEvent::Kind::MouseLeave:
            io.MousePos = {-FLT_MAX, -FLT_MAX};
            break;
        case InputEvent::Kind::MouseButton:
            if (e.button < 0 || e.button >= 5) break;
            set_mods(e.mods);
            if (e.down) {
                io.MouseDown[e.button] = true;
                pressed_now[std::size_t(e.button)] = true;
            } else if (pressed_now[std::size_t(e.button)] || dragged_now[std::size_t(e.button)]) {
                deferred_.push_back(e); // pressed or dragged and released in one frame: release next frame
            } else {
                io.MouseDown[e.button] = false;
            }
            break;
        case InputEvent::Kind::Wheel:
            io.MouseWheelH += e.x;
            io.MouseWheel += e.y;
            break;
        case InputEvent::Kind::Key: {
            auto k = std::size_t(e.key);
            // Key 0, and keys at or past Key::Count or past ImGui's KeysDown array, are ignored.
            if (k == 0 || k >= std::size_t(Key::Count) || k >= IM_ARRAYSIZE(io.KeysDown)) break;
            if (!e.down && key_pressed_now[k]) {
                // Pressed and released in one frame: the release, modifiers and all, waits a frame.
                deferred_.push_back(e);
                break;
            }
            set_mods(e.mods);
            // A modifier key's own event reports the modifiers as they were before it: its press does
            // not count it yet (Shift+wheel would scroll up and down, not sideways), its release
            // still does. The key says.
            switch (e.key) {
            case Key::LeftShift:
            case Key::RightShift:
                io.KeyShift = e.down;
                break;
            case Key::LeftCtrl:
            case Key::RightCtrl:
                io.KeyCtrl = e.down;
                break;
            case Key::LeftAlt:
            case Key::RightAlt:
                io.KeyAlt = e.down;
                break;
            case Key::LeftSuper:
            case Key::RightSuper:
                io.KeySuper = e.down;
                break;
            default:
                break;
            }
            io.KeysDown[k] = e.down;
            if (e.down) key_pressed_now[k] = true;
            break;
        }
        case InputEvent::Kind::Char:
            // Control characters below 32 and 127 are not typed and do not count as typed text.
            if (e.codepoint >= 32 && e.codepoint != 127) {
                io.AddInputCharacter(e.codepoint);
                typed = true;
            }
            break;
        case InputEvent::Kind::Focus:
            // Losing focus releases every key and modifier; mouse buttons stay as they were.
            if (!e.down) {
                std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
                set_mods({});
            }
            break;
        }
    }
    if (!deferred_.empty()) request_repaint();
}

void UiCtx::begin_frame(const FrameInput& input) {
    make_current();
    input_ = input;
    // The input time never goes back: a clock returning an earlier time or NaN leaves it where it
    // was.
    double now = clock_();
    if (!std::isfinite(now)) now = input_time_;
    input_time_ = std::max(now, input_time_);
    ImGuiIO& io = ImGui::GetIO();
    // The first frame assumes 1/60 s. Later frames use the real gap but at least 1e-4 s, so two
    // frames at the same instant still get a positive step.
    io.DeltaTime = last_time_ < 0 ? 1.0f / 60.0f : std::max(float(input_time_ - last_time_), 1e-4f);
    last_time_ = input_time_;
    io.DisplaySize = screen_size_;
    io.DisplayFramebufferScale = {ppp_, ppp_};
    repaint_now_ = false;
    repaint_deadline_.reset();

    // Before the events and NewFrame, the body font is requested and baked if needed, then made
    // ImGui's default. ImGui's whole style is then replaced from the current theme's style.
    const Style& st = style(current_theme(*this));
    fonts_->want(st.body.family, st.body.size);
    if (fonts_->build_if_needed(ppp_)) io.Fonts->SetTexID(font_texture_id());
    io.FontDefault = fonts_->get(st.body.family, st.body.size);
    ImGui::GetStyle() = st.to_imgui();
    apply_events();
    // The last frame's paint entries move to paint_entries_prev_, keeping alive the callback data
    // its draw lists point at. This frame starts with an empty list.
    paint_entries_prev_ = std::move(paint_entries_);
    paint_entries_.clear();
    ImGui::NewFrame();
    in_frame_ = true;
}

void UiCtx::end_frame() {
    if (!in_frame_) return;
    make_current();
    ImGui::Render();
    in_frame_ = false;
    ++frame_number_;
    // A size asked for this frame that is not baked: bake it next frame and draw that frame.
    if (fonts_->pending()) request_repaint();
}

ImDrawData* UiCtx::draw_data() const {
    // Reads this context's draw data whatever context is current, then restores the previous one.
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    ImDrawData* d = ImGui::GetDrawData();
    ImGui::SetCurrentContext(prev);
    return d;
}

void UiCtx::run_frame(const FrameInput& input, const std::function<void(UiCtx&)>& body) {
    begin_frame(input);
    if (body) body(*this);
    end_frame();
}

} // namespace tarvek::ui
