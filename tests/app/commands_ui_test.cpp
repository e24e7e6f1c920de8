// The command tables and their dispatcher, the keyboard shortcuts, the command palette and the scripted
// steps with the status snapshot, driven through whole App frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/app.h"
#include "app/file_dialog.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "three_d_fixture.h"

namespace tarvek::app {
namespace {

using ui::Key;
using ui::Modifiers;

// Each of these modifier sets leaves every flag it does not name false, so a tap with kCtrl holds
// Ctrl alone and one with kCtrlShift holds exactly Ctrl and Shift.
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
// Alt takes part only in the refused cases of ViewKeyRows, where Alt+S must leave the layer focus
// as it was.
constexpr Modifiers kAlt{.alt = true};

// Four signal layers, a profile of 40 × 30 mm, nets and components added after loading.
engine::OpenDesign test_design(std::size_t nets = 3) {
    // The four layer files get the same one-line feature text, and the nets and components are
    // written into the opened design after open_design_ok returns, so they come from this function
    // and not from the loader.
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"TOP"}, {"IN1"}, {"IN2"}, {"BOTTOM"}});
    for (const char* l : {"top", "in1", "in2", "bottom"})
        b.file(std::string("steps/pcb/layers/") + l + "/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 40 0\nOS 40 30\nOS 0 30\nOS 0 0\nOE\nSE\n");
    engine::OpenDesign out = test::open_design_ok(b);
    // Index 0 is always named GND and the rest NET1, NET2 and so on: the default 3 gives GND, NET1
    // and NET2, while 100 gives 99 names holding "NET", enough to pass the palette's cap of 60
    // rows.
    for (std::size_t i = 0; i < nets; ++i)
        out.design.net_tables.net_names.push_back(i == 0 ? "GND" : "NET" + std::to_string(i));
    // net_shapes is sized to match net_names so every net index has a shape list; with nets == 0
    // both stay empty and the guard keeps the next line from indexing an empty vector.
    out.design.net_tables.net_shapes.resize(nets);
    if (nets > 0) out.design.net_tables.net_shapes[0] = {{0, 0}}; // GND: the pad of the top layer
    // R1 gets a part and no package and U7 a package and no part; the palette test relies on U7's
    // detail falling back to its package.
    design::PlacedComponent r1;
    r1.designator = "R1";
    r1.part = "RES-10K";
    design::PlacedComponent u7;
    u7.designator = "U7";
    u7.package = "QFN-32";
    out.design.components = {r1, u7};
    return out;
}

// The status defaults to a value-initialised CommentStatus; the palette shows the author and the
// status as a comment's detail, as in "Ana · Resolved".
review::Comment comment(std::string id, std::string body, review::CommentStatus status = {}) {
    review::Comment c;
    c.id = std::move(id);
    c.author = "Ana";
    c.body = std::move(body);
    c.status = status;
    return c;
}

// Holds a UI context, a clock the test moves by hand, and the App under test; each frame runs
// App::update once and then moves the clock on by 1/60 s.
struct Harness {
    ui::UiCtx ui;
    double now = 0.0;
    std::unique_ptr<App> app;
    // The chooser below returns an empty optional for every request, so each dialog counts as
    // cancelled and nothing is opened or written; tests read the size of this list to learn
    // whether a key asked for a file.
    std::vector<FileDialogRequest> asked; // the file dialogs shown (each cancelled)

    explicit Harness(bool with_design = true) {
        // The chooser is installed before App::create so a dialog raised during start-up is
        // recorded too; it captures this, which is why the destructor clears it.
        set_file_chooser([this](const FileDialogRequest& r) -> FileDialogResult {
            asked.push_back(r);
            return std::optional<std::filesystem::path>();
        });
        // The clock reads `now`, so the splash and any animation follow the harness's time and not
        // the wall clock.
        ui.set_clock([this] { return now; });
        ui.set_screen({1000, 700}, 1.0f);
        app = App::create(ui, nullptr);
        // The clock jumps through these five times, one frame each, and stops as soon as
        // app->started is set; at most five frames run, and the loop does not fail if the app
        // never starts.
        for (double t : {0.0, 1.0, 2.1, 3.0, 5.0}) { // through the splash in a few frames
            if (app->started) break;
            now = t;
            frame();
        }
        // Harness(false) keeps an App with no design, for the cases where keys and scripted steps
        // must find nothing to act on.
        if (with_design) install(test_design());
    }
    ~Harness() { set_file_chooser(nullptr); }
    // Two frames follow the install, so a test starts from a design that has already been drawn
    // rather than one that was only just set.
    void install(engine::OpenDesign d) {
        app->restore_view_setup(std::move(d));
        frame();
        frame();
    }
    // The clock moves on after the frame, so each frame sees the time as it stood before it ran.
    void frame(const ui::FrameInput& input = {}) {
        ui.run_frame(input, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    // Presses and releases a key with modifiers, then lets go of the modifiers.
    void tap(Key k, Modifiers m = {}) {
        ui::FrameInput in;
        in.tap(k, m);
        frame(in);
        // A plain or Alt-only tap takes one frame and a tap with Ctrl or Shift takes two, so the
        // number of frames a test runs depends on the modifiers it taps with.
        if (m.ctrl || m.shift)
            frame(ui::FrameInput().key(Key::LeftCtrl, false)); // the key's release comes
                                                               // a frame later
    }
    // All of the text arrives in a single frame's input; whichever field holds the keyboard
    // receives it, as the palette's query does in the tests below.
    void type(const std::string& text) {
        ui::FrameInput in;
        in.text(text);
        frame(in);
    }
    // Gives an empty string when no toast is shown, or else the first member of the toast's pair.
    std::string toast() const { return app->toast.value ? app->toast.value->first : std::string(); }
};

// Back to the state of a freshly opened design.
void reset(Harness& h) {
    // These values are the start that the table-driven tests compare with; ViewKeyRows, for
    // example, knows that Ctrl+B fitted the view because the pose no longer equals {{0, 0}, 1}.
    App& a = *h.app;
    a.prefs = Prefs{};
    // The UI context keeps a theme choice of its own, set here to match the reset prefs so that
    // both agree.
    ui::set_theme_choice(h.ui, a.prefs.theme);
    a.design_view.fills = {};
    a.design_view.layer_focus = LayerFocus::Normal;
    a.dialog.reset();
    a.toast.value.reset();
    a.design_view.fit_requested = false;
    a.design_view.central_view = CentralView::Board;
    a.view_3d.three_d = three_d::Off{};
    a.design_view.pose = {{0, 0}, 1.0f};
    // The closing frame puts the pointer in the view, 60 pt right of and 50 pt below its top-left
    // corner; a pointer at the centre would leave Home with nothing to change, and the Home case
    // of ViewKeyRows checks that the centre moves.
    h.frame(ui::FrameInput().move(a.view_rect.min_x + 60, a.view_rect.min_y + 50)); // off the view's centre
}

// Of the 19 commands, 15 run through the dispatcher; 19 − 15 leaves four, the same number as the
// review ids that the next loop checks for not running, while every shell command runs.
TEST(CommandTables, RowsLabelsAndWhatTheDispatcherRuns) {
    ASSERT_EQ(commands_table().size(), 19u);
    ASSERT_EQ(shell_commands_table().size(), 11u);
    EXPECT_EQ(commands_table().front().label, "Open…");
    EXPECT_EQ(commands_table().back().id, "tools.measure");
    EXPECT_EQ(command_label("file.save_as"), "Save project as…");
    EXPECT_EQ(command_shortcut("file.save_as"), "Ctrl+Shift+S");
    EXPECT_EQ(command_shortcut("review.delete_comment"), "Del");
    EXPECT_EQ(command_label("shell.units"), "Switch mm / mil");
    EXPECT_EQ(command_shortcut("shell.copy"), "Ctrl+C");
    EXPECT_EQ(find_command("review.export_viewer")->menu, "Review");
    // An unknown id gives an empty label rather than a failure.
    EXPECT_EQ(command_label("no.such"), "");
    int runs = 0;
    for (const Command& c : commands_table())
        runs += command_runs(c.id);
    EXPECT_EQ(runs, 15);
    for (const char* id :
         {"review.set_status", "review.toggle_tag", "review.delete_comment", "review.keep_measurement"})
        EXPECT_FALSE(command_runs(id)) << id;
    for (const ShellCommand& c : shell_commands_table())
        EXPECT_TRUE(command_runs(c.id)) << c.id;
}

// Each case resets the shared harness, runs one command straight through run_command with no key
// involved, and checks the single effect it should have.
TEST(CommandTables, DispatcherActions) {
    struct Case {
        const char* id;
        std::function<bool(const App&)> done;
    };
    const Case cases[] = {
        {"view.fit",
         [](const App& a) {
             return a.design_view.fit_requested && a.design_view.central_view == CentralView::Board;
         }},
        {"view.layer_mode", [](const App& a) { return a.design_view.layer_focus == LayerFocus::Monochrome; }},
        {"view.fill_style", [](const App& a) { return a.design_view.fills.style == FillStyle::Outline; }},
        {"view.see_through_fills", [](const App& a) { return a.design_view.fills.see_through; }},
        {"view.crosshair", [](const App& a) { return a.prefs.crosshair == Crosshair::Small; }},
        {"shell.bom", [](const App& a) { return a.design_view.central_view == CentralView::Bom; }},
        {"shell.stackup", [](const App& a) { return a.design_view.central_view == CentralView::Stackup; }},
        {"shell.units", [](const App& a) { return a.prefs.units == Units::Mil; }},
        {"shell.comments", [](const App& a) { return !a.prefs.comments_open; }},
        {"shell.sidebar", [](const App& a) { return !a.prefs.sidebar_open; }},
        {"shell.name", [](const App& a) { return a.dialog == DialogKind::Author; }},
        {"shell.shortcuts", [](const App& a) { return a.dialog == DialogKind::Shortcuts; }},
        {"shell.updates", [](const App& a) { return a.dialog == DialogKind::About; }},
        {"shell.theme", [](const App& a) { return a.prefs.theme == ThemeChoice::Light; }},
        {"view.3d",
         [](const App& a) { return a.toast.value && a.toast.value->first.starts_with("Add a 3D model"); }},
    };
    // One harness serves every case, with reset putting it back between them, so the start-up
    // frames run only once.
    Harness h;
    for (const Case& c : cases) {
        reset(h);
        // Every case but shell.stackup starts in the stack-up view, so each command that shows a
        // view has to change it; view.fit must also bring the board back, and shell.stackup starts
        // from the board so that its change can be seen.
        h.app->design_view.central_view =
            std::string_view(c.id) == "shell.stackup" ? CentralView::Board : CentralView::Stackup;
        h.app->run_command(h.ui, command_item(c.id));
        EXPECT_TRUE(c.done(*h.app)) << c.id;
    }
    // Three-valued settings wrap after three steps; ids it does not run change nothing.
    reset(h);
    // Three runs bring each three-valued setting back to where it started: the focus goes from
    // Normal through Monochrome and back to Normal, the fill style goes filled, outline, hatched,
    // filled, and the crosshair goes none, small, full, none.
    for (int i = 0; i < 3; ++i) {
        h.app->run_command(h.ui, command_item("view.layer_mode"));
        h.app->run_command(h.ui, command_item("view.fill_style"));
        h.app->run_command(h.ui, command_item("view.crosshair"));
    }
    EXPECT_EQ(h.app->design_view.layer_focus, LayerFocus::Normal);
    EXPECT_EQ(h.app->design_view.fills.style, FillStyle::Filled);
    EXPECT_EQ(h.app->prefs.crosshair, Crosshair::None);
    // The prefs and the comment count are saved first, then two review ids that the dispatcher
    // does not run, an unknown id and the empty id are all run; none of them may change anything
    // or open a dialog.
    const Prefs prefs = h.app->prefs;
    const auto comments = h.app->open_design->review.comments.size();
    for (const char* id : {"review.delete_comment", "review.set_status", "no.such.command", ""})
        h.app->run_command(h.ui, command_item(id));
    EXPECT_EQ(h.app->prefs, prefs);
    EXPECT_EQ(h.app->open_design->review.comments.size(), comments);
    EXPECT_FALSE(h.app->dialog);
}

// With the System choice and a dark system theme, the toggle picks Light, the opposite of what is
// shown, and the next toggle picks Dark; the choice never goes back to System.
TEST(CommandTables, ThemeFlipsWhatIsShownNeverToSystem) {
    Harness h;
    h.app->prefs.theme = ThemeChoice::System;
    ui::set_theme_choice(h.ui, ThemeChoice::System);
    h.ui.set_system_theme(ui::Theme::Dark);
    h.app->run_command(h.ui, command_item("shell.theme"));
    EXPECT_EQ(h.app->prefs.theme, ThemeChoice::Light);
    EXPECT_EQ(ui::current_theme(h.ui), ui::Theme::Light);
    h.app->run_command(h.ui, command_item("shell.theme"));
    EXPECT_EQ(h.app->prefs.theme, ThemeChoice::Dark);
}

// A key chord as the program writes keys: "Ctrl+", "Shift+", then the key's name.
std::string chord_text(const KeyChord& k) {
    // The default case writes the key's value as a single character, so it names letter and digit
    // keys only when Key holds their character codes; the tests below compare this text with the
    // program's own, such as "Q" and "Ctrl+Shift+S".
    std::string out;
    // Ctrl is written before Shift, as in "Ctrl+Shift+S".
    if (k.need & kModCtrl) out += "Ctrl+";
    if (k.need & kModShift) out += "Shift+";
    switch (k.key) {
    case Key::Delete:
        return out + "Del";
    case Key::Escape:
        return out + "Esc";
    case Key::PageUp:
        return out + "PgUp";
    case Key::PageDown:
        return out + "PgDn";
    case Key::Home:
        return out + "Home";
    case Key::Equal:
        return out + "+";
    case Key::Minus:
        // Minus is written as U+2212, the minus sign, matching the key help's "+ / −".
        return out + "\u2212";
    default:
        return out + char(k.key);
    }
}

// A key written in several places must not disagree: the palette's detail, the menu row's shortcut and
// the key help line show the text that names the chord that runs the command.
TEST(CommandTables, PaletteMenusAndKeyHelpNameTheSameKey) {
    // Only the first chord of a row is checked against its shortcut text; any further chords, such
    // as a second key for the same command, are not named there.
    for (const Command& c : command_rows())
        if (c.keys[0].key != Key::None) {
            EXPECT_EQ(c.shortcut, chord_text(c.keys[0])) << c.id;
        }

    engine::OpenDesign d = test_design();
    const std::vector<PaletteEntry> entries = palette_entries(&d);
    // Every row of every menu shows.
    const MenuState all{true, true, true, LayerFocus::Single, false, Crosshair::None, false};
    std::vector<MenuRow> rows;
    for (MenuId m : {MenuId::File, MenuId::View, MenuId::Review, MenuId::Help})
        for (MenuRow& r : menu_rows(m, all))
            rows.push_back(std::move(r));
    // The help rows are matched further down by the command's help text, not by the command's id.
    const std::vector<ui::KeyHelp> help = key_help_rows();

    struct Case {
        const char* id;
        const char* key;
        bool palette, menu;
        const char* help; // the help line's keys, or none
    };
    // Two commands may share one help line, as file.save and file.save_as do; view.fill_style and
    // shell.units have no menu row, help.palette has no palette entry, and review.export_viewer
    // has no key, so its shortcut is the empty string.
    const Case cases[] = {
        {"file.open", "Ctrl+O", true, true, nullptr},
        {"file.save", "Ctrl+S", true, true, "Ctrl+S \u00B7 Ctrl+Shift+S"},
        {"file.save_as", "Ctrl+Shift+S", true, true, "Ctrl+S \u00B7 Ctrl+Shift+S"},
        {"review.add_comment", "Q", true, true, "Q \u00B7 W"},
        {"review.add_area_comment", "W", true, true, "Q \u00B7 W"},
        {"view.3d", "D", true, true, "D"},
        {"view.fit", "Ctrl+B", true, true, "Ctrl+B"},
        {"view.layer_mode", "Shift+S", true, true, "Shift+S"},
        {"view.see_through_fills", "O", true, true, "O \u00B7 H"},
        {"view.fill_style", "H", true, false, "O \u00B7 H"},
        {"view.crosshair", "X", true, true, "X"},
        {"tools.measure", "M", true, true, "M \u00B7 K"},
        {"shell.copy", "Ctrl+C", true, true, "Ctrl+C"},
        {"shell.units", "U", true, false, "U"},
        {"help.palette", "Ctrl+K", false, true, "Ctrl+K"},
        {"review.export_viewer", "", true, true, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command_shortcut(c.id), c.key) << c.id;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const PaletteEntry& e) {
            return e.item == PaletteItem(palette_item::Command{c.id});
        });
        // The entry has to be found exactly when the case expects one, so a command that appears
        // in the palette without being expected fails here too.
        ASSERT_EQ(entry != entries.end(), c.palette) << c.id;
        if (c.palette) {
            EXPECT_EQ(entry->detail, c.key) << c.id;
        }
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const MenuRow& r) { return r.id == c.id; });
        ASSERT_EQ(row != rows.end(), c.menu) << c.id;
        if (c.menu) {
            EXPECT_EQ(row->shortcut, c.key) << c.id;
        }
        if (!c.help) continue;
        // The help line is found by searching for the command's help text inside each description,
        // because one line can join several commands' texts with " · ".
        const std::string_view text = find_command(c.id)->help.text;
        const auto line = std::find_if(help.begin(), help.end(), [&](const ui::KeyHelp& h) {
            return h.description.find(text) != std::string::npos;
        });
        ASSERT_NE(line, help.end()) << c.id;
        EXPECT_EQ(line->keys, c.help) << c.id;
    }
}

// The key help's lines, made from the commands' parts, byte for byte.
TEST(CommandTables, KeyHelpLines) {
    // These lines must match byte for byte and in this order, so changing any command's help keys
    // or text means changing this list as well.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Drag (any button) \u00B7 scroll", "Pan"},
        {"Ctrl+scroll \u00B7 PgUp/PgDn", "Zoom"},
        {"Ctrl+B", "Fit board"},
        {"D", "3D view of the board's model (drag: rotate \u00B7 right-drag: pan \u00B7 scroll: zoom)"},
        {"1 \u00B7 2 \u00B7 3 \u00B7 4", "Net names \u00B7 pin numbers \u00B7 designators \u00B7 centres"},
        {"5", "Pin 1 indicator: none \u2192 highlight \u2192 dot"},
        {"Shift+S", "Others grey \u2192 current only \u2192 all"},
        {"O \u00B7 H", "See-through fills \u00B7 fill style (filled \u2192 outline \u2192 hatched)"},
        {"X", "Crosshair: none \u2192 small \u2192 full size"},
        {"+ / \u2212", "Next / previous layer"},
        {"Click", "Select and inspect"},
        {"Ctrl+click", "Highlight net"},
        {"Right-click", "Comment, measure, highlight\u2026"},
        {"Q \u00B7 W", "Add a comment \u00B7 comment on an area"},
        {"M \u00B7 K", "Measure (Shift: no snapping) \u00B7 keep it"},
        {"L \u00B7 Tab", "Trace length between two pads \u00B7 next route"},
        {"Ctrl+C", "Copy the view as an image"},
        {"Ctrl+S \u00B7 Ctrl+Shift+S", "Save project \u00B7 Save as"},
        {"U", "mm / mil"},
        {"Ctrl+K", "Command palette"},
        {"Esc", "Cancel / clear"},
    };
    std::vector<std::pair<std::string, std::string>> lines;
    for (const ui::KeyHelp& h : key_help_rows())
        lines.emplace_back(h.keys, h.description);
    EXPECT_EQ(lines, expected);
}

// The first row whose chord matches a press acts; two rows matching one press in one place would leave
// the second dead (the keys that act anywhere act on the board and in the 3D view too).
TEST(CommandTables, NoPressRunsTwoCommands) {
    struct Placed {
        const Command* command;
        KeyChord chord;
    };
    // Every chord of every command is collected here, not only the first, so that a second key
    // bound to a command is checked as well.
    std::vector<Placed> chords;
    for (const Command& c : command_rows())
        for (const KeyChord& k : c.keys)
            if (k.key != Key::None) chords.push_back({&c, k});
    for (std::size_t i = 0; i < chords.size(); ++i)
        for (std::size_t j = i + 1; j < chords.size(); ++j) {
            const KeyChord &a = chords[i].chord, &b = chords[j].chord;
            // Two different keys can never clash, and chords of the same command may overlap
            // without harm, so only pairs with one key and two commands are tested.
            if (a.key != b.key || chords[i].command == chords[j].command) continue;
            // The press is tried in two places, the board and the 3D view, each of them joined
            // with kAnywhere, since keys that act anywhere act in both places.
            for (const int where : {kOnBoard | kAnywhere, kIn3d | kAnywhere})
                for (int bits = 0; bits < 16; ++bits) {
                    const Modifiers m{.ctrl = (bits & kModCtrl) != 0,
                                      .shift = (bits & kModShift) != 0,
                                      .alt = (bits & kModAlt) != 0,
                                      .super = (bits & kModSuper) != 0};
                    // For any one press in one place, at most one of the two chords may match it.
                    EXPECT_FALSE(chord_matches(a, a.key, m, std::uint8_t(where)) &&
                                 chord_matches(b, b.key, m, std::uint8_t(where)))
                        << chords[i].command->id << " and " << chords[j].command->id << " mods " << bits;
                }
        }
}

// Layer 2 starts hidden while the BOM shows; choosing it makes it current and visible and brings
// the board back.
TEST(CommandTables, LayerItemShowsTheLayerAndTheBoard) {
    Harness h;
    App& a = *h.app;
    a.design_view.layer_displays[2].visible = false;
    a.design_view.central_view = CentralView::Bom;
    a.run_command(h.ui, palette_item::Layer{2});
    EXPECT_EQ(a.design_view.current_layer, 2u);
    EXPECT_TRUE(a.design_view.layer_displays[2].visible);
    EXPECT_EQ(a.design_view.central_view, CentralView::Board);
    const std::vector<LayerView> views = a.design_view.layer_displays;
    a.design_view.central_view = CentralView::Bom;
    // Index 99 is far past the four layers: it is still stored as current_layer, but it touches no
    // layer display, and the board is shown all the same.
    a.run_command(h.ui, palette_item::Layer{99});
    EXPECT_EQ(a.design_view.current_layer, 99u);
    EXPECT_EQ(a.design_view.layer_displays, views);
    EXPECT_EQ(a.design_view.central_view, CentralView::Board);
}

TEST(Shortcuts, CtrlShortcutsWorkEverywhere) {
    {
        // The block ends `none`, whose destructor clears the file chooser, before `h` installs its
        // own; with no design, Ctrl+S asks nothing, while Ctrl+O and Ctrl+K still work.
        Harness none(false);
        none.tap(Key::S, kCtrl); // nothing to save
        EXPECT_TRUE(none.asked.empty());
        none.tap(Key::O, kCtrl);
        ASSERT_EQ(none.asked.size(), 1u);
        EXPECT_EQ(none.asked[0].kind, FileDialogKind::OpenFile);
        none.tap(Key::K, kCtrl);
        EXPECT_TRUE(none.app->palette_state.palette_open);
    }

    Harness h;
    // Ctrl+K opens the palette even while a dialog is open.
    h.app->dialog = DialogKind::Shortcuts;
    h.tap(Key::K, kCtrl);
    EXPECT_TRUE(h.app->palette_state.palette_open);
    // The dialog is closed before typing so the text reaches the palette's field.
    h.app->dialog.reset();
    h.type("abc");
    EXPECT_EQ(h.app->palette_state.palette_query, "abc");
    h.tap(Key::K, kCtrl); // closes and empties
    EXPECT_FALSE(h.app->palette_state.palette_open);
    EXPECT_EQ(h.app->palette_state.palette_query, "");
    // A palette that is opened again starts with an empty query.
    h.tap(Key::K, kCtrl);
    EXPECT_TRUE(h.app->palette_state.palette_open);
    EXPECT_EQ(h.app->palette_state.palette_query, "");
    h.tap(Key::Escape);
    EXPECT_FALSE(h.app->palette_state.palette_open);
    // Ctrl+S saves (a design has no project file yet: it asks for one) and does not cycle the layer
    // focus; Ctrl+Shift+S asks too; Shift+S cycles.
    h.tap(Key::S, kCtrl);
    // Two requests: Ctrl+S asks for a file because the design has no project file yet, and
    // Ctrl+Shift+S asks as well; the focus staying Normal shows that Ctrl+Shift+S did not also run
    // Shift+S.
    h.tap(Key::S, kCtrlShift);
    ASSERT_EQ(h.asked.size(), 2u);
    EXPECT_EQ(h.asked[1].kind, FileDialogKind::SaveFile);
    EXPECT_EQ(h.app->design_view.layer_focus, LayerFocus::Normal);
    h.tap(Key::S, kShift);
    EXPECT_EQ(h.app->design_view.layer_focus, LayerFocus::Monochrome);
}

// Num1 and Shift+N both turn net labels on, since one command can hold two chords; Home only
// changes the centre because reset left the pointer away from the view's centre.
TEST(Shortcuts, ViewKeyRows) {
    struct Case {
        Key key;
        Modifiers mods;
        std::function<bool(const App&)> changed;
    };
    const Case cases[] = {
        {Key::Num1, {}, [](const App& a) { return a.prefs.overlays.net_labels; }},
        {Key::N, kShift, [](const App& a) { return a.prefs.overlays.net_labels; }},
        {Key::Num2, {}, [](const App& a) { return a.prefs.overlays.pin_numbers; }},
        {Key::Num3, {}, [](const App& a) { return a.prefs.overlays.designators; }},
        {Key::Num4, {}, [](const App& a) { return a.prefs.overlays.centers; }},
        {Key::Num5, {}, [](const App& a) { return a.prefs.overlays.pin1 == Pin1Mark::Highlight; }},
        {Key::B, kCtrl,
         [](const App& a) {
             return a.design_view.pose != ViewPose{{0, 0}, 1.0f};
         }},
        {Key::D, {}, [](const App& a) { return a.toast.value.has_value(); }},
        {Key::H, {}, [](const App& a) { return a.design_view.fills.style == FillStyle::Outline; }},
        {Key::O, {}, [](const App& a) { return a.design_view.fills.see_through; }},
        {Key::S, kShift, [](const App& a) { return a.design_view.layer_focus == LayerFocus::Monochrome; }},
        {Key::U, {}, [](const App& a) { return a.prefs.units == Units::Mil; }},
        {Key::X, {}, [](const App& a) { return a.prefs.crosshair == Crosshair::Small; }},
        {Key::Home,
         {},
         [](const App& a) {
             return a.design_view.pose.centre != Vec2{0, 0};
         }},
        {Key::PageUp, {}, [](const App& a) { return a.design_view.pose.scale < 1.0f; }},
        {Key::PageDown, {}, [](const App& a) { return a.design_view.pose.scale > 1.0f; }},
    };
    // The same keys with a modifier that rules them out change nothing.
    const Case refused[] = {
        {Key::Num1, kShift, {}}, {Key::N, kCtrl, {}},    {Key::H, kCtrl, {}},  {Key::O, kShift, {}},
        {Key::U, kCtrl, {}},     {Key::X, kShift, {}},   {Key::D, kShift, {}}, {Key::S, kAlt, {}},
        {Key::B, {}, {}},        {Key::Num5, kCtrl, {}},
    };
    // One harness is kept on the heap and fresh() resets it before handing it out, so each case
    // costs a reset and not a whole start-up.
    auto shared = std::make_unique<Harness>();
    auto fresh = [&] {
        reset(*shared);
        return shared.get();
    };
    for (const Case& c : cases) {
        Harness* h = fresh();
        h->tap(c.key, c.mods);
        // The key's number is streamed on failure so the failing case can be told apart from the
        // others.
        EXPECT_TRUE(c.changed(*h->app)) << int(c.key);
    }
    for (const Case& c : refused) {
        Harness* h = fresh();
        // Everything a view key could change is saved before the tap; after it all of it must be
        // equal and no toast may appear, so that, for example, B without Ctrl does not fit and
        // Shift+D does not try the 3D view.
        const Prefs prefs = h->app->prefs;
        const ViewPose pose = h->app->design_view.pose;
        const FillSettings fills = h->app->design_view.fills;
        const LayerFocus focus = h->app->design_view.layer_focus;
        h->tap(c.key, c.mods);
        EXPECT_EQ(h->app->prefs, prefs) << int(c.key);
        EXPECT_EQ(h->app->design_view.pose, pose) << int(c.key);
        EXPECT_EQ(h->app->design_view.fills, fills) << int(c.key);
        EXPECT_EQ(h->app->design_view.layer_focus, focus) << int(c.key);
        EXPECT_FALSE(h->app->toast.value) << int(c.key);
    }
}

TEST(Shortcuts, ViewKeysWaitForTheKeyboard) {
    Harness h;
    // A repeat of a held key is no new press.
    ui::FrameInput held;
    // U is held down across two frames, with a repeated down event in the first of them; the units
    // end at Mil, one switch away from Mm.
    held.key(Key::U, true).key(Key::U, true);
    h.frame(held);
    h.frame(ui::FrameInput().key(Key::U, true));
    EXPECT_EQ(h.app->prefs.units, Units::Mil);
    h.frame(ui::FrameInput().key(Key::U, false));
    // Not while a dialog or the palette is open, nor without a design.
    h.app->dialog = DialogKind::About;
    h.tap(Key::U);
    h.app->dialog.reset();
    h.app->palette_state.palette_open = true;
    h.tap(Key::U);
    h.app->palette_state.palette_open = false;
    EXPECT_EQ(h.app->prefs.units, Units::Mil);
    // A harness without a design ignores U, and its units stay at the default Mm.
    Harness none(false);
    none.tap(Key::U);
    EXPECT_EQ(none.app->prefs.units, Units::Mm);
    // In the 3D view only Escape, D and Ctrl+B act.
    h.app->open_design->model = testing::box_model({0, 0, 0}, {40, 30, 1.6f});
    h.app->view_3d.three_d = three_d::On{};
    h.app->view_3d.camera = Camera3d{};
    h.tap(Key::Num1);
    h.tap(Key::U);
    EXPECT_FALSE(h.app->prefs.overlays.net_labels);
    EXPECT_EQ(h.app->prefs.units, Units::Mil);
    h.tap(Key::Escape);
    EXPECT_TRUE(
        std::holds_alternative<three_d::Fading>(h.app->view_3d.three_d)); // from the top view: no turn
}

// PageUp divides the scale, in mm per point, by 1.5 (0.2 becomes 0.1333) and moves the centre so
// the board point under the pointer stays where it is; PageDown multiplies it back to 0.2, within
// float error.
TEST(Shortcuts, ZoomKeysKeepThePointAndClamp) {
    Harness h;
    App& a = *h.app;
    const ScreenRect r = a.view_rect;
    const Vec2 pointer{r.min_x + 100, r.min_y + 80};
    // This frame only moves the pointer, so the app knows where it is before the zoom keys are
    // tapped.
    h.frame(ui::FrameInput().move(pointer.x, pointer.y));
    a.design_view.pose = {{5, 5}, 0.2f};
    const Vec2 before = screen_to_board_mm(a.design_view.pose, a.view_rect, pointer);
    h.tap(Key::PageUp);
    EXPECT_FLOAT_EQ(a.design_view.pose.scale, 0.2f / 1.5f);
    const Vec2 after = screen_to_board_mm(a.design_view.pose, a.view_rect, pointer);
    EXPECT_NEAR(after.x, before.x, 1e-4);
    EXPECT_NEAR(after.y, before.y, 1e-4);
    h.tap(Key::PageDown);
    EXPECT_NEAR(a.design_view.pose.scale, 0.2f, 1e-6);
    // At the limits the zoom and the centre stay.
    a.design_view.pose = {{1, 2}, kMinScale};
    h.tap(Key::PageUp);
    EXPECT_EQ(a.design_view.pose, (ViewPose{{1, 2}, kMinScale}));
    a.design_view.pose = {{1, 2}, kMaxScale};
    h.tap(Key::PageDown);
    EXPECT_EQ(a.design_view.pose, (ViewPose{{1, 2}, kMaxScale}));
    // Home centres the point under the pointer; with the pointer outside the view, the centre stays.
    a.design_view.pose = {{0, 0}, 0.5f};
    // The new centre is the pointer's offset from the view's centre times the scale, with y
    // negated because screen y grows downwards: a pointer 200 pt right of centre at 0.5 mm/pt
    // gives centre.x = 100 mm.
    h.tap(Key::Home);
    EXPECT_NEAR(a.design_view.pose.centre.x, (pointer.x - r.centre().x) * 0.5f, 1e-3);
    EXPECT_NEAR(a.design_view.pose.centre.y, -(pointer.y - r.centre().y) * 0.5f, 1e-3);
    // Moving to (-50, -50) puts the pointer outside the window, so the Home key that follows has
    // no point under the pointer to centre on.
    h.frame(ui::FrameInput().move(-50, -50));
    const ViewPose pose = a.design_view.pose;
    h.tap(Key::Home);
    EXPECT_EQ(a.design_view.pose, pose);
}

// With all four layers visible, Minus wraps from 0 to 3 and Equal wraps from 3 back to 0;
// KeypadAdd also moves to the next layer, skipping the hidden layer 1 to reach 2.
TEST(Shortcuts, LayerKeysWrapOverVisibleLayers) {
    Harness h;
    App& a = *h.app;
    for (auto& v : a.design_view.layer_displays)
        v.visible = true;
    a.design_view.current_layer = 0;
    h.tap(Key::Minus);
    EXPECT_EQ(a.design_view.current_layer, 3u);
    h.tap(Key::Equal);
    EXPECT_EQ(a.design_view.current_layer, 0u);
    a.design_view.layer_displays[1].visible = false;
    h.tap(Key::KeypadAdd);
    EXPECT_EQ(a.design_view.current_layer, 2u);
    for (auto& v : a.design_view.layer_displays)
        v.visible = false;
    a.design_view.layer_displays[2].visible = true;
    h.tap(Key::Equal); // only the current layer is visible: it stays
    EXPECT_EQ(a.design_view.current_layer, 2u);
    a.design_view.layer_displays[2].visible = false;
    h.tap(Key::Minus); // none visible: nothing changes
    EXPECT_EQ(a.design_view.current_layer, 2u);
}

// highlight_net makes the selection that the sixth press later clears; each tap of Escape undoes
// only the first of these things still active, in the order the test sets them up.
TEST(Shortcuts, EscapeCascade) {
    Harness h;
    App& a = *h.app;
    a.highlight_net(false, 0);
    ASSERT_FALSE(a.picks.selection.none());
    // Each press undoes one thing, in this order.
    a.fills_menu_open = a.snap_menu_open = true;
    a.board_tools.area_drag.state = AreaDrag::State::Armed;
    h.tap(Key::Escape);
    EXPECT_FALSE(a.fills_menu_open || a.snap_menu_open);
    EXPECT_EQ(a.board_tools.area_drag.state, AreaDrag::State::Armed);
    h.tap(Key::Escape);
    EXPECT_EQ(a.board_tools.area_drag.state, AreaDrag::State::Off);
    a.board_tools.point_comment_armed = true;
    a.board_tools.trace.on = true;
    h.tap(Key::Escape);
    EXPECT_FALSE(a.board_tools.point_comment_armed);
    EXPECT_TRUE(a.board_tools.trace.on);
    h.tap(Key::Escape);
    EXPECT_FALSE(a.board_tools.trace.on);
    a.board_tools.measure.measuring = true;
    h.tap(Key::Escape);
    EXPECT_FALSE(a.board_tools.measure.measuring);
    EXPECT_FALSE(a.picks.selection.none()); // the measuring tool went first
    h.tap(Key::Escape);
    EXPECT_TRUE(a.picks.selection.none());
    a.board_tools.selected_comment = "c1";
    a.selected_measurement = "m1";
    h.tap(Key::Escape);
    EXPECT_FALSE(a.board_tools.selected_comment || a.selected_measurement);
}

// M turns measuring on and off and Ctrl+M turns it off as well, while Shift+M leaves it on; L and
// M end each other's tools, and Q and W each toggle their own armed state.
TEST(Shortcuts, ToolKeysAndDelete) {
    Harness h;
    App& a = *h.app;
    h.tap(Key::M);
    EXPECT_TRUE(a.board_tools.measure.measuring);
    h.tap(Key::M, kShift); // Shift+M is not the measuring key
    EXPECT_TRUE(a.board_tools.measure.measuring);
    h.tap(Key::M, kCtrl); // Ctrl+M is
    EXPECT_FALSE(a.board_tools.measure.measuring);
    h.tap(Key::L);
    EXPECT_TRUE(a.board_tools.trace.on);
    h.tap(Key::M); // measuring ends the trace-length tool
    EXPECT_FALSE(a.board_tools.trace.on);
    EXPECT_TRUE(a.board_tools.measure.measuring);
    h.tap(Key::Q);
    EXPECT_TRUE(a.board_tools.point_comment_armed);
    h.tap(Key::Q);
    EXPECT_FALSE(a.board_tools.point_comment_armed);
    h.tap(Key::W);
    EXPECT_EQ(a.board_tools.area_drag.state, AreaDrag::State::Armed);
    h.tap(Key::W);
    EXPECT_EQ(a.board_tools.area_drag.state, AreaDrag::State::Off);
    // K keeps a finished measurement.
    a.board_tools.measure.finished = std::array<Vec2, 2>{Vec2{0, 0}, Vec2{3, 4}};
    h.tap(Key::K);
    EXPECT_EQ(a.open_design->review.measurements.size(), 1u);
    // Delete removes the selected comment, unless a text field has the keyboard.
    engine::edit::AddComment add;
    add.author = "Ana";
    add.body = "remove me";
    const auto id = a.edit_review(h.ui, add);
    ASSERT_TRUE(id && *id);
    a.board_tools.selected_comment = **id;
    // With the palette's field holding the keyboard, Delete belongs to the field and the comment
    // stays.
    a.palette_state.palette_open = true; // the palette's field has the keyboard
    h.tap(Key::Delete);
    EXPECT_EQ(a.open_design->review.comments.size(), 1u);
    a.palette_state.palette_open = false;
    h.frame();
    h.frame();
    h.tap(Key::Delete);
    EXPECT_TRUE(a.open_design->review.comments.empty());
    // Deleting the comment also clears the selected comment.
    EXPECT_FALSE(a.board_tools.selected_comment);
}

TEST(CommandTables, NetAndComponentItemsSelectAndFrame) {
    Harness h;
    App& a = *h.app;
    // The bounds are in board units, 1e6 per mm as in the scripted view steps, so this puts the
    // component between 1 mm and 4 mm.
    a.open_design->design.components[0].bounds = {1'000'000, 2'000'000, 3'000'000, 4'000'000};
    a.design_view.central_view = CentralView::Bom;
    a.run_command(h.ui, palette_item::Component{0});
    ASSERT_NE(a.picks.selection.components(), nullptr);
    EXPECT_EQ(a.design_view.central_view, CentralView::Board);
    // A net is highlighted and framed even while a table shows.
    a.design_view.central_view = CentralView::Stackup;
    // A scale of 7 mm/pt is far out; framing GND's single pad has to zoom in, so the scale drops
    // below 7.
    a.design_view.pose = {{0, 0}, 7.0f};
    a.run_command(h.ui, palette_item::Net{0});
    ASSERT_NE(a.picks.selection.net(), nullptr);
    EXPECT_EQ(a.picks.selection.net()->name, "GND");
    EXPECT_EQ(a.design_view.central_view, CentralView::Board);
    EXPECT_LT(a.design_view.pose.scale, 7.0f);
}

// States compare equal only with the same variant and equal fields, so Fading states differing in
// `then` and Turning states differing in `leaving` are unequal; a NaN yaw makes a state unequal
// even to itself, since NaN never equals NaN.
TEST(ThreeDStates, EqualByTagAndPayloadNaNNever) {
    three_d::Fading t{true, 2.0, std::nullopt};
    three_d::Turning m{false, {Camera3d{}, Camera3d{}, 1.0, 0.35}};
    EXPECT_TRUE(three_d_state_equals(three_d::Off{}, three_d::Off{}));
    EXPECT_FALSE(three_d_state_equals(three_d::Off{}, three_d::On{}));
    EXPECT_TRUE(three_d_state_equals(t, t));
    three_d::Fading t2 = t;
    t2.then = Camera3d{};
    EXPECT_FALSE(three_d_state_equals(t, t2));
    EXPECT_TRUE(three_d_state_equals(m, m));
    three_d::Turning leaving = m;
    leaving.leaving = true;
    EXPECT_FALSE(three_d_state_equals(m, leaving));
    three_d::Turning nan = m;
    nan.animation.to.yaw = NAN;
    EXPECT_FALSE(three_d_state_equals(nan, nan));
}

// --- The palette

std::vector<std::string> labels(const std::vector<PaletteEntry>& entries,
                                const std::vector<PaletteMatch>& rows) {
    // Gives the labels of the matched entries in the order the matches are ranked.
    std::vector<std::string> out;
    for (const PaletteMatch& m : rows)
        out.push_back(entries[m.entry].label);
    return out;
}

TEST(Palette, EntriesAndEmptyQuerySections) {
    // Without a design there are 12 entries, and a query of blanks alone lists all twelve, as an
    // empty query does.
    const std::vector<PaletteEntry> none = palette_entries(nullptr);
    ASSERT_EQ(none.size(), 12u);
    EXPECT_EQ(none[0].label, "Open…");
    EXPECT_EQ(none[0].detail, "Ctrl+O");
    EXPECT_EQ(none[1].label, "Toggle light / dark theme");
    EXPECT_EQ(palette_rows(none, "  ").size(), 12u);

    engine::OpenDesign d = test_design();
    d.review.comments = {comment("c1", "\r\nsecond line"),
                         comment("c2", "Check R1\nmore", review::CommentStatus::Resolved)};
    const std::vector<PaletteEntry> entries = palette_entries(&d);
    // 37 entries in this order: 15 commands, 11 shell commands, 4 layers, 2 components, 3 nets and
    // 2 comments; an empty query shows 28 of them (15 + 11 + 2), since layers, components and nets
    // need something typed.
    ASSERT_EQ(entries.size(), 15u + 11u + 4u + 2u + 3u + 2u);
    const std::vector<PaletteMatch> rows = palette_rows(entries, "");
    ASSERT_EQ(rows.size(), 28u); // commands, then comments, in their order
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].score, 40);
    // A comment's label is "#" with its number, a blank and the first line of its body; c1's body
    // starts with a line break, so its label ends with the blank.
    EXPECT_EQ(entries[rows[26].entry].label, "#1 ");
    EXPECT_EQ(entries[rows[27].entry].label, "#2 Check R1");
    EXPECT_EQ(entries[rows[27].entry].detail, "Ana · Resolved");
    EXPECT_EQ(entries[rows[27].entry].item, PaletteItem(palette_item::Comment{"c2"}));
    // 15 + 11 + 4 + 1 = 31 is the second component's entry, just after the layers.
    const PaletteEntry& u7 = entries[15 + 11 + 4 + 1];
    EXPECT_EQ(u7.label, "U7");
    EXPECT_EQ(u7.detail, "QFN-32"); // the package where the part name is empty
    EXPECT_EQ(u7.section, "Components");
}

TEST(Palette, Ranking) {
    engine::OpenDesign d = test_design(100);
    const std::vector<PaletteEntry> entries = palette_entries(&d);
    // "sv" in "Save project": 1 + 4, then 1, minus 12 ÷ 16; a label match counts 40 more.
    const std::vector<PaletteMatch> sv = palette_rows(entries, "sv");
    ASSERT_FALSE(sv.empty());
    EXPECT_EQ(entries[sv[0].entry].label, "Save project");
    EXPECT_EQ(sv[0].score, 46);
    // The designator's own row comes before rows that hold the letters only in their detail.
    const std::vector<PaletteMatch> r1 = palette_rows(entries, "r1");
    ASSERT_GE(r1.size(), 1u);
    EXPECT_EQ(entries[r1[0].entry].label, "R1");
    // Equal scores keep the entry order; more than 60 matches show 60.
    const std::vector<PaletteMatch> nets = palette_rows(entries, "net");
    ASSERT_EQ(nets.size(), 60u);
    for (std::size_t i = 1; i < nets.size(); ++i)
        EXPECT_TRUE(nets[i - 1].score > nets[i].score ||
                    (nets[i - 1].score == nets[i].score && nets[i - 1].entry < nets[i].entry));
    // Layers show only once something is typed.
    EXPECT_EQ(labels(entries, palette_rows(entries, "in2")), std::vector<std::string>{"IN2"});
}

// Enter runs the highlighted row, then closes the palette and empties its query; the fit itself is
// applied on a later frame, so the pose is checked after one more frame.
TEST(Palette, KeysChooseRunAndClose) {
    Harness h;
    App& a = *h.app;
    h.tap(Key::K, kCtrl);
    h.type("fit");
    EXPECT_EQ(a.palette_state.palette_query, "fit");
    EXPECT_EQ(a.palette_state.palette_selection, 0u);
    a.design_view.pose = {{100, 100}, 3.0f};
    h.tap(Key::Enter);
    EXPECT_FALSE(a.palette_state.palette_open);
    EXPECT_EQ(a.palette_state.palette_query, "");
    h.frame();
    EXPECT_NE(a.design_view.pose, (ViewPose{{100, 100}, 3.0f})); // fitted on the next board frame

    // Arrows wrap; a shrinking list sends the highlight back to the first row.
    h.tap(Key::K, kCtrl);
    h.type("net");
    const std::size_t n = palette_rows(palette_entries(a.open_design.get()), "net").size();
    ASSERT_GE(n, 3u);
    // Up from row 0 wraps to the last row, n − 1, and Down from there wraps back to 0; typing "1"
    // narrows the query to "net1", and the shorter list sends the highlight back to row 0.
    h.tap(Key::Up);
    EXPECT_EQ(a.palette_state.palette_selection, n - 1);
    h.tap(Key::Down);
    EXPECT_EQ(a.palette_state.palette_selection, 0u);
    h.tap(Key::Down);
    EXPECT_EQ(a.palette_state.palette_selection, 1u);
    h.type("1");
    EXPECT_EQ(a.palette_state.palette_selection, 0u);
    // Enter with no results leaves the palette open; Escape closes it and empties the query.
    h.type("zzzz");
    h.tap(Key::Enter);
    EXPECT_TRUE(a.palette_state.palette_open);
    h.tap(Key::Escape);
    EXPECT_FALSE(a.palette_state.palette_open);
    EXPECT_EQ(a.palette_state.palette_query, "");
    // A click on a row runs it: walking down from the query field, the first click that closes the
    // palette lands on "Fit board", the one row for "fit".
    h.tap(Key::K, kCtrl);
    h.type("fit");
    a.design_view.pose = {{100, 100}, 3.0f};
    // Clicks start at y = 700 × 0.12 + 30 = 114 pt and step down 4 pt at a time until y reaches
    // 300 or the palette closes, each click followed by one plain frame.
    for (float y = 700 * 0.12f + 30; y < 300 && a.palette_state.palette_open; y += 4) {
        h.frame(ui::FrameInput().click(500, y));
        h.frame();
    }
    EXPECT_FALSE(a.palette_state.palette_open);
    h.frame();
    EXPECT_NE(a.design_view.pose, (ViewPose{{100, 100}, 3.0f}));
    // A click on the backdrop closes it.
    h.tap(Key::K, kCtrl);
    // A click at (5, 690), in the bottom-left corner of the 1000 × 700 window, lands on the
    // backdrop.
    h.frame(ui::FrameInput().click(5, 690));
    h.frame();
    EXPECT_FALSE(a.palette_state.palette_open);
}

// --- Scripted steps and the status snapshot

struct Host {
    // Every read and write of the host entry goes through jobs->with_host, which hands the entry
    // to the callback; pushing a step puts it in the queue for the app to work through.
    std::shared_ptr<JobState> jobs;
    void push(Step s) {
        jobs->with_host([&](HostEntry& e) { e.steps.push_back(std::move(s)); });
    }
    StatusSnapshot status() {
        StatusSnapshot s;
        jobs->with_host([&](HostEntry& e) { s = e.status; });
        return s;
    }
    // The app writes the status only while status_wanted is set, which StatusSnapshot checks on a
    // fresh harness.
    void want(bool w) {
        jobs->with_host([&](HostEntry& e) { e.status_wanted = w; });
    }
};

// Without a design the two Fit steps wait, so waiting is 2 and ready is false; once a design is
// installed, both have been taken and waiting drops to 0.
TEST(ScriptedSteps, StepsAndTheirFailures) {
    Harness h(false);
    Host host{h.app->jobs};
    host.want(true);
    host.push(step::Fit{});
    host.push(step::Fit{});
    h.frame();
    EXPECT_EQ(host.status().waiting, 2u); // no design yet: they wait
    EXPECT_FALSE(host.status().ready);

    engine::OpenDesign d = test_design();
    d.review.comments = {comment("c1", "first")};
    h.install(std::move(d));
    App& a = *h.app;
    EXPECT_EQ(host.status().waiting, 0u);

    struct Case {
        Step step;
        std::optional<std::string> error;
    };
    // A View step needs a finite centre and a scale above 0; net and layer names match regardless
    // of case ("gnd" finds GND, "in1" finds layer 1); comments are numbered from 1, so with one
    // comment both #0 and #2 fail; Split and SelectChange need a comparison.
    const Case cases[] = {
        {step::View{{1.0, 2.0}, -1.0}, "view: not a centre and scale"},
        {step::View{{INFINITY, 2.0}, 0.5}, "view: not a centre and scale"},
        {step::View{{1.0, 2.0}, 0.0}, "view: not a centre and scale"},
        {step::SelectNet{"gnd"}, std::nullopt},
        {step::SelectNet{"VCC"}, "no net VCC"},
        {step::Layer{"in1"}, std::nullopt},
        {step::Layer{"L9"}, "no layer L9"},
        {step::ShowComment{1}, std::nullopt},
        {step::ShowComment{0}, "no comment #0"},
        {step::ShowComment{2}, "no comment #2"},
        {step::Split{0.3f}, "no compare"},
        {step::SelectChange{"U1", std::nullopt}, "no compare"},
        {step::Clear{}, std::nullopt},
        {step::ThreeD{false}, std::nullopt},
        {step::Look{step::Preset::Iso}, std::nullopt},
        {step::Turn{90.0}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case starts from the same pose, layer 0 and no error, so a rejected View must leave
        // the pose at {{3, 4}, 0.25} and a good Layer step must move to layer 1.
        a.design_view.pose = {{3, 4}, 0.25f};
        a.design_view.current_layer = 0;
        host.jobs->with_host([](HostEntry& e) { e.status.error.reset(); });
        host.push(c.step);
        h.frame();
        EXPECT_EQ(host.status().error, c.error) << step_name(c.step);
        if (c.error && std::holds_alternative<step::View>(c.step)) {
            EXPECT_EQ(a.design_view.pose, (ViewPose{{3, 4}, 0.25f}));
        }
        if (std::holds_alternative<step::Layer>(c.step) && !c.error) {
            EXPECT_EQ(a.design_view.current_layer, 1u);
        }
    }

    // Scales clamp; three failures leave the last text, and a good batch leaves it there.
    host.push(step::View{{10.0, 20.0}, 1000.0});
    h.frame();
    const board::Point o = a.open_design->origin;
    EXPECT_EQ(a.design_view.pose,
              (ViewPose{{float((10'000'000 - o.x) / 1e6), float((20'000'000 - o.y) / 1e6)}, kMaxScale}));
    EXPECT_EQ(a.design_view.central_view, CentralView::Board);
    host.push(step::View{{10.0, 20.0}, 0.000001});
    h.frame();
    EXPECT_EQ(a.design_view.pose.scale, kMinScale);
    // All three failing steps run in one frame and the status keeps the last error only; the Fit
    // that follows succeeds and does not clear it.
    host.push(step::Layer{"a"});
    host.push(step::SelectNet{"b"});
    host.push(step::ShowComment{7});
    h.frame();
    EXPECT_EQ(host.status().error, "no comment #7");
    host.push(step::Fit{});
    h.frame();
    EXPECT_EQ(host.status().error, "no comment #7");

    // Turning in the 3D view: the remainder keeps the sign.
    a.view_3d.three_d = three_d::On{};
    a.view_3d.camera = Camera3d{};
    host.push(step::Turn{90.0});
    h.frame();
    EXPECT_NEAR(a.view_3d.camera->yaw, -M_PI / 2, 1e-12);
    host.push(step::Turn{NAN});
    h.frame();
    EXPECT_NEAR(a.view_3d.camera->yaw, -M_PI / 2, 1e-12);
}

TEST(ScriptedSteps, StatusSnapshot) {
    Harness h;
    Host host{h.app->jobs};
    h.frame();
    // While the status is not wanted, it stays equal to a default-constructed snapshot.
    EXPECT_EQ(host.status(), StatusSnapshot{}); // never written while not wanted
    host.want(true);
    App& a = *h.app;
    a.open_design->review.comments = {comment("c1", "x"), comment("c2", "y")};
    a.design_view.current_layer = 3;
    a.design_view.pose = {{1.5f, -2.0f}, 0.125f};
    host.push(step::Fit{});
    host.jobs->with_host([](HostEntry& e) { e.status.error = "older"; });
    // A frame whose board view does not fit (the pose stays for the snapshot).
    a.design_view.central_view = CentralView::Bom;
    h.frame();
    // The Fit step leaves "older" in place as the error; the layer name comes from current_layer
    // 3, the extent from the 40 × 30 mm profile, and the centre is the origin in mm plus the
    // pose's centre.
    const StatusSnapshot s = host.status();
    EXPECT_TRUE(s.ready);
    EXPECT_FALSE(s.compare);
    EXPECT_FALSE(s.model);
    EXPECT_EQ(s.three_d, ThreeDStatus::Off);
    EXPECT_EQ(s.comments, 2u);
    EXPECT_EQ(s.layer, "BOTTOM");
    ASSERT_TRUE(s.extent);
    EXPECT_EQ(*s.extent, (std::array<double, 4>{0, 0, 40, 30}));
    EXPECT_EQ(s.waiting, 0u);
    EXPECT_EQ(s.error, "older");
    EXPECT_FLOAT_EQ(float(s.mm_per_pt), a.design_view.pose.scale);
    const auto& o = a.open_design->origin;
    EXPECT_NEAR(s.center[0], double(o.x) / 1e6 + a.design_view.pose.centre.x, 1e-6);
    EXPECT_EQ(s.view_rect, (std::array<float, 4>{a.view_rect.min_x, a.view_rect.min_y, a.view_rect.max_x,
                                                 a.view_rect.max_y}));
    // Layer 9 lies past the four layers, so the snapshot's layer is empty; a Turning state counts
    // as Moving.
    a.design_view.current_layer = 9;
    a.open_design->model = testing::box_model({0, 0, 0}, {40, 30, 1.6f});
    a.view_3d.three_d = three_d::Turning{false, {Camera3d{}, Camera3d{}, h.now, 10.0}};
    h.frame();
    EXPECT_EQ(host.status().layer, std::nullopt);
    EXPECT_EQ(host.status().three_d, ThreeDStatus::Moving);
}

} // namespace
} // namespace tarvek::app
