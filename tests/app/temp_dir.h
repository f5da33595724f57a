// A fresh directory for one test, removed with its contents afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/halvory-app-XXXXXX";
        _path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(_path); }

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

    // Names of the entries in the directory.
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(_path))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::string _path;
};

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline void write_script(const std::string& path, const std::string& body, mode_t mode = 0755)
{
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), mode);
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the file a modification time that no earlier call gave any file, so
// that a reader keyed on the time always sees a change, however fast the
// writes follow each other.
inline void set_new_mtime(const std::string& path)
{
    static int64_t seconds = 1000000000;
    const timespec times[2] = {{0, UTIME_OMIT}, {++seconds, 123456789}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}
