/*
 * Turns error values into the sentences shown to the user. The errno overload of `file` words the
 * number with the system's message. Then, like the text overload, it wraps "path: reason" as
 * InstallFailed. text() picks one fixed sentence per kind and inserts `detail` where the kind
 * carries one.
 */
#include "update/error.h"

#include <system_error>

#include <fmt/format.h>

namespace tarvek::update {

// The generic category gives the standard errno description, independent of any library-specific
// category.
std::string os_error_text(int err) {
    return std::generic_category().message(err);
}

UpdateError UpdateError::file(std::string_view path, int err) {
    return file(path, os_error_text(err));
}

UpdateError UpdateError::file(std::string_view path, std::string_view reason) {
    return install_failed(fmt::format("{}: {}", path, reason));
}

// The kinds whose detail stays empty (BadSignature, Checksum, TooLarge) have sentences with no
// place for it.
std::string UpdateError::text() const {
    switch (kind) {
    case Kind::Network:
        return fmt::format(
            "Could not reach the update server ({}). Check the internet connection and try again "
            "later.",
            detail);
    case Kind::BadSignature:
        return "The update could not be verified: its signature does not match. Nothing was changed.";
    case Kind::Unreadable:
        return fmt::format("The update information is not readable ({}). Try again later.", detail);
    case Kind::WrongProduct:
        return fmt::format("The update information is for {}, not for this program. Nothing was changed.",
                           detail);
    case Kind::NoPackage:
        return fmt::format("There is no update for this computer ({}) yet.", detail);
    case Kind::Checksum:
        return "The download is damaged: its checksum does not match. Try again.";
    case Kind::TooLarge:
        return "The download is larger than announced. Nothing was changed.";
    case Kind::OutsideFolder:
        return fmt::format("The update contains a file outside the program folder ({}). Nothing was changed.",
                           detail);
    case Kind::NotWritable:
        return fmt::format(
            "The program folder {} cannot be written. Download the update from the website, or "
            "move the program to a folder you can write to.",
            detail);
    case Kind::InstallFailed:
        return fmt::format("Could not install the update ({}). The program was left as it was.", detail);
    }
    // Reached only for a Kind value outside the listed enumerators; it yields an empty text.
    return {};
}

} // namespace tarvek::update
