// Readable names and printouts for the cases of a table. Without them gtest
// names a case by its index and prints its parameter as a dump of bytes, which
// says nothing and, with pointers in it, changes from build to build.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace case_names {

// The words as an identifier: letters and digits kept, every other run of
// characters one '_', at most 48 characters; "empty" for none.
inline std::string identifier(const std::string& words)
{
    constexpr size_t longest = 48;
    std::string name;
    bool gap = false;
    for (unsigned char c : words) {
        if (std::isalnum(c) == 0) {
            gap = !name.empty();
            continue;
        }
        if (name.size() >= longest) break;
        if (gap) name += '_';
        gap = false;
        name += static_cast<char>(c);
    }
    return name.empty() ? "empty" : name;
}

// A name generator: the case's index (cases may read alike) and what
// `describe` says of its parameter, as an identifier.
template <class Describe>
auto described_by(Describe describe)
{
    return [describe](const auto& case_info) {
        return std::to_string(case_info.index) + "_" + identifier(describe(case_info.param));
    };
}

// A text as gtest prints strings: quoted, with its escapes.
inline std::string quoted(const std::string& text)
{
    return ::testing::PrintToString(text);
}

}  // namespace case_names
