// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A property check for the fuzz targets: a broken property prints what was expected and aborts,
// so that libFuzzer keeps the input as a crash file.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace FuzzCheck {

// The bytes of text with every byte outside printable ASCII written as \xNN.
inline std::string Escaped(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

inline void FailEqual(const char* what, std::string_view got, std::string_view want,
                      const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n  got:  \"%s\"\n  want: \"%s\"\n", file, line,
                 what, Escaped(got).c_str(), Escaped(want).c_str());
    std::abort();
}

} // namespace FuzzCheck

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::FuzzCheck::Fail(#cond, __FILE__, __LINE__);                                          \
    } while (0)

#define FUZZ_CHECK_EQ_STR(got, want)                                                               \
    do {                                                                                           \
        const std::string fuzzGot_(got);                                                           \
        const std::string fuzzWant_(want);                                                         \
        if (fuzzGot_ != fuzzWant_)                                                                 \
            ::FuzzCheck::FailEqual(#got " == " #want, fuzzGot_, fuzzWant_, __FILE__, __LINE__);    \
    } while (0)
