// UTF-8 and wide text (UTF-16 where wchar_t has 16 bits) in both directions.
// Portable C++, shared by the album library and the album maker.
#pragma once
#include <string>
#include <string_view>

namespace unicode {

// UTF-8 of wide text; lone surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view text);

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) to
// wide text; false for anything that is not valid UTF-8.
bool FromUtf8(std::string_view bytes, std::wstring& text);

}  // namespace unicode
