// Writes the scenario fuzzer's dictionary to standard output: the words of the
// scenario language as the table of statements and the boards' table give
// them, and the few marks and numbers of the language around them. scripts/fuzz
// makes the dictionary so before each run, so that a new statement's words
// reach the fuzzer without a list to keep.
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/room/board.h"
#include "sim/room/scenario_statements.h"

namespace {

// What no statement's row holds: the time's mark, a comment, the escapes of a
// quoted text, and the longest uptime (2^62 ns less 1 ns).
const char* const language_words[] = {"at", "#", "\\n", "\\\"", "4611686018.427387903"};

std::vector<std::string> words_of(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// As libFuzzer reads a dictionary's entry: in double quotes, with a backslash
// before a backslash or a double quote.
std::string entry(const std::string& word)
{
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

int main()
{
    std::vector<std::string> words(std::begin(language_words), std::end(language_words));
    for (size_t i = 0; i < sim::scenario_statement_count; ++i) {
        const sim::ScenarioStatement& statement = sim::scenario_statements[i];
        for (const std::string& word : words_of(statement.words)) words.push_back(word);
        for (const std::string& word : words_of(statement.arguments)) words.push_back(word);
    }
    size_t board_count = 0;
    const sim::BoardInfo* boards = sim::all_boards(&board_count);
    for (size_t i = 0; i < board_count; ++i) words.push_back(boards[i].name);

    std::printf("# Words of the scenario language, for the scenario fuzzer (made by scenario_dictionary).\n");
    std::set<std::string> written;
    for (const std::string& word : words)
        if (written.insert(word).second) std::printf("%s\n", entry(word).c_str());
    return 0;
}
