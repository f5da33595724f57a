#include "app/settings_lines.h"

#include <cstring>

namespace {

// Codes up to the space are white space and control characters.
constexpr unsigned char last_blank_code = 32;

// Cuts trailing blanks and control characters, never the first character.
void trim_end(char* text)
{
    for (long i = static_cast<long>(strlen(text)) - 1; i > 0 && static_cast<unsigned char>(text[i]) <= last_blank_code;
         --i)
        text[i] = '\0';
}

}  // namespace

SettingsPieces::SettingsPieces(const char* text, size_t length, bool cut) : _text(text), _length(length), _cut(cut) {}

bool SettingsPieces::next(SettingsPiece& piece)
{
    if (_position >= _length) return false;
    // A piece runs to its line end, or to 255 characters, or to the end.
    const size_t left = _length - _position;
    const size_t most = left < settings_piece_limit ? left : settings_piece_limit;
    const char* const start = _text + _position;
    const void* const newline = memchr(start, '\n', most);
    const size_t size = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - start) + 1 : most;
    if (newline == nullptr && size < settings_piece_limit && _cut) return false;

    memcpy(piece.text, start, size);
    piece.text[size] = '\0';
    trim_end(piece.text);
    piece.line = _line;
    piece.continued = _continued;

    _position += size;
    _continued = newline == nullptr;
    if (newline != nullptr) ++_line;
    return true;
}

char* split_setting(char* piece)
{
    char* const equals = strchr(piece, '=');
    if (equals == nullptr) return nullptr;
    *equals = '\0';
    return equals + 1;
}
