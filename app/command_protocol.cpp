#include "app/command_protocol.h"

#include <cstring>

namespace {

struct CommandName {
    Command command;
    const char* words;
};

const CommandName command_names[] = {
    {Command::on, "on"},           {Command::off, "off"},       {Command::auto_off, "auto off"},
    {Command::auto_on, "auto on"}, {Command::status, "status"},
};

}  // namespace

bool parse_command(const char* words, size_t length, Command* command)
{
    for (const CommandName& name : command_names) {
        if (std::strlen(name.words) == length && std::memcmp(name.words, words, length) == 0) {
            *command = name.command;
            return true;
        }
    }
    return false;
}

const char* command_words(Command command)
{
    for (const CommandName& name : command_names)
        if (name.command == command) return name.words;
    return "";
}
