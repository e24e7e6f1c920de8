#pragma once
// What the web build's standard library (Emscripten's libc++) lacks of what the program uses:
// std::bit_cast, std::make_unique_for_overwrite,
// floating-point std::to_chars and glibc's malloc_trim. The web build includes this
// header before every source file; other builds never see it.

#ifdef __EMSCRIPTEN__

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <type_traits>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t n) {
    return unique_ptr<T>(new remove_extent_t<T>[n]);
}
template <class T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() {
    return unique_ptr<T>(new T);
}
#endif

namespace tarvek_compat {
// The text of v with printf's format at each precision from `least` up, the first that reads back as
// v; the web build's C library formats in the C locale only.
inline to_chars_result shortest(char* first, char* last, double v, char conv, int least) {
    char buf[400];
    int n = 0;
    for (int p = least; p <= 340; ++p) {
        const char fmt[] = {'%', '.', '*', conv, 0};
        n = std::snprintf(buf, sizeof buf, fmt, p, v);
        if (n < 0 || n >= int(sizeof buf)) return {first, errc::value_too_large};
        if (std::strtod(buf, nullptr) == v) break;
    }
    if (n > last - first) return {last, errc::value_too_large};
    std::memcpy(first, buf, std::size_t(n));
    return {first + n, errc()};
}
} // namespace tarvek_compat

inline to_chars_result to_chars(char* first, char* last, double v) {
    return tarvek_compat::shortest(first, last, v, 'g', 1);
}
inline to_chars_result to_chars(char* first, char* last, double v, chars_format f) {
    return tarvek_compat::shortest(first, last, v, f == chars_format::fixed ? 'f' : 'g',
                                   f == chars_format::fixed ? 0 : 1);
}
inline to_chars_result to_chars(char* first, char* last, double v, chars_format f, int precision) {
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, f == chars_format::fixed ? "%.*f" : "%.*g", precision, v);
    if (n < 0 || n >= int(sizeof buf) || n > last - first) return {last, errc::value_too_large};
    std::memcpy(first, buf, std::size_t(n));
    return {first + n, errc()};
}

} // namespace std

inline int malloc_trim(std::size_t) {
    return 0; // nothing to give back: WebAssembly memory never shrinks
}

#endif
