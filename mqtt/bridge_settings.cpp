#include "mqtt/bridge_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t settings_size_limit = 64 * 1024;

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_plain_prefix(const std::string& prefix)
{
    if (prefix.empty()) return false;
    for (const char c : prefix)
        if (!is_name_character(c) && c != '/') return false;
    return true;
}

bool read_port(const std::string& text, int& port)
{
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

// A file in the service's credentials folder: systemd made it readable by
// this service alone, whatever its mode bits say (an ACL gives the service's
// user access); the original, /etc/halvory/mqtt.conf, is root's.
bool is_credential(const std::string& path)
{
    const char* directory = getenv("CREDENTIALS_DIRECTORY");
    if (directory == nullptr || *directory == '\0') return false;
    const std::string prefix = std::string(directory) + "/";
    return path.compare(0, prefix.size(), prefix) == 0 && path.find("/..", prefix.size() - 1) == std::string::npos;
}

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace

std::string topic_safe_name(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
        if (!is_name_character(c)) c = '_';
    return safe.empty() ? "halvory" : safe;
}

bool parse_bridge_settings(const std::string& text, const std::string& where, const std::string& host,
                           BridgeSettings& settings, std::string& error)
{
    std::string port;
    std::string tls = "off";
    std::string node;
    size_t start = 0;
    int line_number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        const std::string at = where + ":" + std::to_string(line_number) + ": ";
        if (equals == std::string::npos) {
            error = at + "not a key=value line";
            return false;
        }
        // The value is the rest of the line, spaces and "=" included.
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "host")
            settings.host = value;
        else if (key == "port")
            port = value;
        else if (key == "username")
            settings.username = value;
        else if (key == "password")
            settings.password = value;
        else if (key == "tls")
            tls = value;
        else if (key == "cafile")
            settings.cafile = value;
        else if (key == "node")
            node = value;
        else if (key == "discovery_prefix")
            settings.discovery_prefix = value;
        else {
            error = at + "unknown key '" + key + "'";
            return false;
        }
    }
    if (tls != "on" && tls != "off") {
        error = where + ": tls must be on or off, not '" + tls + "'";
        return false;
    }
    settings.tls = tls == "on";
    if (port.empty())
        settings.port = settings.tls ? 8883 : 1883;
    else if (!read_port(port, settings.port)) {
        error = where + ": port must be a number from 1 to 65535, not '" + port + "'";
        return false;
    }
    if (!is_plain_prefix(settings.discovery_prefix)) {
        error = where + ": discovery_prefix '" + settings.discovery_prefix + "' is not a plain topic";
        return false;
    }
    settings.node = topic_safe_name(node.empty() ? host : node);
    return true;
}

bool read_bridge_settings(const char* path, BridgeSettings& settings, std::string& error)
{
    const std::string where = path;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read " + where + ": " + strerror(errno);
        return false;
    }
    struct stat status = {};
    std::string text;
    bool ok = fstat(fd, &status) == 0;
    if (!ok) {
        error = "cannot read " + where + ": " + strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = where + " is not a regular file";
        ok = false;
    } else if (!is_credential(where) &&
               ((status.st_uid != geteuid() && status.st_uid != 0) || (status.st_mode & 077) != 0)) {
        error = where +
                " holds the password: it must belong to root (or to the user that runs halvory-mqtt) "
                "and be readable by its owner alone (chmod 600)";
        ok = false;
    } else if (static_cast<size_t>(status.st_size) > settings_size_limit) {
        error = where + " is larger than 64 KiB: not a settings file";
        ok = false;
    }
    char buffer[4096];
    while (ok && text.size() <= settings_size_limit) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + where + ": " + strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return ok && parse_bridge_settings(text, where, host_name(), settings, error);
}
