#pragma once
// The application's one modal dialog and the product's fixed texts that the dialogs and the welcome
// screen show.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvek::app {

enum class DialogKind : std::uint8_t {
    Author,
    RenameProject,
    About,
    Legal,
    Preferences,
    Shortcuts,
    ConfirmClose,
    ConfirmOpen // the same question before an opened design replaces one with unsaved changes
};

// What happens after the author name is saved.
enum class AfterName : std::uint8_t { Nothing, SubmitDraft };
// Which text the licence window shows.
enum class LegalPage : std::uint8_t { Eula, Notices };

// The open dialog: its kind and the payload of the kinds that carry one (`next` for Author, `page` for
// Legal; the other kinds keep both at their first value). Converts from a plain kind.
struct Dialog {
    DialogKind kind = DialogKind::About;
    AfterName next = AfterName::Nothing;
    LegalPage page = LegalPage::Eula;

    Dialog(DialogKind k) : kind(k) {} // NOLINT: a kind alone is a dialog without payload
    static Dialog author(AfterName after) {
        Dialog d(DialogKind::Author);
        d.next = after;
        return d;
    }
    static Dialog legal(LegalPage p) {
        Dialog d(DialogKind::Legal);
        d.page = p;
        return d;
    }
    bool operator==(const Dialog&) const = default;
    bool operator==(DialogKind k) const { return kind == k; }
};

// "Author { next: SubmitDraft }", "Legal(Notices)", "About": the dialog's window memory id follows it.
std::string dialog_debug_text(const Dialog& d);
// The fixed content width of the dialog's window, in points.
float dialog_width(DialogKind kind);

// The preferences window's own state, kept between frames and openings.
struct SettingsSearch {
    std::string text;
    std::size_t group = 0; // a larger value than the last group means the last group
};

// What the welcome screen's buttons (or the progress card's Cancel) asked for in this frame.
enum class WelcomeRequest : std::uint8_t { None, File, Folder, Cancel };

// The product's fixed texts.
struct ProductInfo {
    std::string_view name;
    std::string_view version;
    std::string_view subtitle;
    std::string_view maker;
    std::span<const std::string_view> tagline;
    std::span<const std::string_view> disclaimer;
    std::string_view font_credits;
};
extern const ProductInfo PRODUCT_INFO;

// "{subtitle} - Developed by {maker}".
std::string maker_line();

} // namespace tarvek::app
