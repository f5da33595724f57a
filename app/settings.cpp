#include "app/settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/decimal.h"

int32_t lux_threshold = 15;
int32_t delay_light_off = 30000;
int32_t light_ctrl_cycle = 10000;

namespace {

// 255 characters and the terminator; a longer line is read as several.
constexpr int line_buffer_size = 256;
// Codes up to the space are white space and control characters.
constexpr unsigned char last_blank_code = 32;

// A modification time as two 64-bit fields, so that it compares as 16 bytes
// without any padding of the platform's timespec taking part.
struct FileTime {
    int64_t sec;
    int64_t nsec;
};

// Cuts trailing blanks and control characters, never the first character.
void trim_end(char* line)
{
    for (long i = static_cast<long>(strlen(line)) - 1;
         i > 0 && static_cast<unsigned char>(line[i]) <= last_blank_code; --i)
        line[i] = '\0';
}

void apply(const char* key, const char* value)
{
    if (strcmp(key, "lux_threshold") == 0)
        lux_threshold = decimal_value(value);
    else if (strcmp(key, "delay_light_off") == 0)
        delay_light_off = seconds_to_ms(decimal_value(value));
    else if (strcmp(key, "light_ctrl_cycle") == 0)
        light_ctrl_cycle = seconds_to_ms(decimal_value(value));
}

void read_settings(FILE* file)
{
    char line[line_buffer_size];
    while (fgets(line, sizeof line, file) != nullptr) {
        trim_end(line);
        char* equals = strchr(line, '=');
        if (equals == nullptr)
            continue;
        *equals = '\0';
        apply(line, equals + 1);
    }
}

void echo_settings()
{
    printf("lux_threshold    = %d lux\n", lux_threshold);
    printf("delay_light_off  = %d sec\n", delay_light_off / 1000);
    printf("light_ctrl_cycle = %d sec\n", light_ctrl_cycle / 1000);
}

}  // namespace

void config(const char* path)
{
    static FileTime last = {0, 0};

    struct stat info;
    if (stat(path, &info) != 0)
        return;
    const FileTime mtime = {static_cast<int64_t>(info.st_mtim.tv_sec),
                            static_cast<int64_t>(info.st_mtim.tv_nsec)};
    if (memcmp(&mtime, &last, sizeof last) == 0)
        return;
    // Stored before the open: a file that cannot be opened is not tried again
    // until it changes.
    last = mtime;

    FILE* file = fopen(path, "r");
    if (file != nullptr) {
        read_settings(file);
        fclose(file);
    }
    echo_settings();
}
