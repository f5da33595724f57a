// The text of the settings file as the controller reads it: pieces of at most
// 255 characters, each a line or, for a longer line, part of one, with its
// trailing blanks cut; a piece counts when it has a "=". Shared by the
// controller and the settings check.
#pragma once

#include <cstddef>

constexpr size_t settings_piece_limit = 255;

struct SettingsPiece {
    // The piece up to its first NUL, without trailing blanks and control
    // characters (never its first character).
    char text[settings_piece_limit + 1];
    int line;        // the line it comes from, from 1
    bool continued;  // it continues the line of the piece before, which had
                     // 255 characters and no line end
};

// Walks a text piece by piece.
class SettingsPieces {
public:
    // cut: the text stops inside the file, so a last piece that has no line
    // end and fewer than 255 characters is not whole and is dropped.
    SettingsPieces(const char* text, size_t length, bool cut);

    // The next piece; false at the end.
    bool next(SettingsPiece& piece);

    // Once next gave false: the line at which a cut text was dropped (the line
    // of the dropped piece, or the line after the last whole one), else 0.
    int dropped_line() const { return _cut ? _line : 0; }

private:
    const char* _text;
    size_t _length;
    bool _cut;
    size_t _position = 0;
    int _line = 1;
    bool _continued = false;
};

// Cuts piece at its first "=": piece is then the key. Returns the value
// behind it, or nullptr when the piece has no "=" and sets nothing.
char* split_setting(char* piece);
