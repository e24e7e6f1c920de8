#pragma once
// Every failure of the updater as one value; it becomes a sentence only where it is shown.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvek::update {

struct UpdateError {
    enum class Kind : std::uint8_t {
        Network,
        BadSignature,
        Unreadable,
        WrongProduct,
        NoPackage,
        Checksum,
        TooLarge,
        OutsideFolder,
        NotWritable,
        InstallFailed,
    };
    Kind kind = Kind::InstallFailed;
    std::string detail; // empty for BadSignature, Checksum and TooLarge

    static UpdateError network(std::string d) { return {Kind::Network, std::move(d)}; }
    static UpdateError bad_signature() { return {Kind::BadSignature, {}}; }
    static UpdateError unreadable(std::string d) { return {Kind::Unreadable, std::move(d)}; }
    static UpdateError wrong_product(std::string d) { return {Kind::WrongProduct, std::move(d)}; }
    static UpdateError no_package(std::string d) { return {Kind::NoPackage, std::move(d)}; }
    static UpdateError checksum() { return {Kind::Checksum, {}}; }
    static UpdateError too_large() { return {Kind::TooLarge, {}}; }
    static UpdateError outside_folder(std::string d) { return {Kind::OutsideFolder, std::move(d)}; }
    static UpdateError not_writable(std::string d) { return {Kind::NotWritable, std::move(d)}; }
    static UpdateError install_failed(std::string d) { return {Kind::InstallFailed, std::move(d)}; }
    // InstallFailed "{path}: {error}" for a failed file operation; `err` is an errno value.
    static UpdateError file(std::string_view path, int err);
    static UpdateError file(std::string_view path, std::string_view reason);

    // The sentence shown to the user, the detail inserted unchanged.
    std::string text() const;

    bool operator==(const UpdateError&) const = default;
};

// The operating system's text for an errno value ("No such file or directory").
std::string os_error_text(int err);

} // namespace tarvek::update
