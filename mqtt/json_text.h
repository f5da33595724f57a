// JSON strings for the discovery documents and the states.
#pragma once

#include <string>
#include <string_view>

// Appends text to out as a JSON string, quotes included. Quotes, backslashes
// and control characters are escaped; bytes that are not UTF-8 become U+FFFD,
// so that any line read from the controller gives valid JSON.
void append_json_string(std::string& out, std::string_view text);
