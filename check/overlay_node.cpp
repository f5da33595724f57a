#include "check/overlay_node.h"

#include <cstdio>
#include <cstring>

#include "check/system_files.h"

namespace {

constexpr char tree[] = "/proc/device-tree";
constexpr char known_node[] = "/proc/device-tree/soc/gpio@7e200000/pwm_pins";
constexpr char node_name[] = "pwm_pins";
constexpr char pins_property[] = "brcm,pins";
// The RP1's GPIO node lies four levels down (axi, pcie@..., rp1, gpio@d0000).
constexpr int max_depth = 5;
constexpr size_t path_size = 256;

bool has_pins(const char* node)
{
    char property[path_size];
    const int n = std::snprintf(property, sizeof property, "%s/%s", node, pins_property);
    return n > 0 && static_cast<size_t>(n) < sizeof property && system_file_exists(property);
}

struct Search {
    char folder[path_size];
    int depth;
    char* found;
    size_t found_size;
    bool done;
};

bool search_folder(Search& search);

bool visit(const char* entry, void* data)
{
    Search& search = *static_cast<Search*>(data);
    Search inner = search;
    const int n = std::snprintf(inner.folder, sizeof inner.folder, "%s/%s", search.folder, entry);
    if (n < 0 || static_cast<size_t>(n) >= sizeof inner.folder) return true;
    if (std::strcmp(entry, node_name) == 0 && has_pins(inner.folder)) {
        std::snprintf(search.found, search.found_size, "%s", inner.folder);
        search.done = true;
        return false;
    }
    ++inner.depth;
    search_folder(inner);
    search.done = inner.done;
    return !search.done;
}

// A property is a file, which cannot be listed: only nodes are searched.
bool search_folder(Search& search)
{
    if (search.depth >= max_depth) return false;
    list_system_folder(search.folder, visit, &search);
    return search.done;
}

}  // namespace

bool find_overlay_node(char* path, size_t size)
{
    if (has_pins(known_node)) {
        std::snprintf(path, size, "%s", known_node);
        return true;
    }
    Search search{{}, 0, path, size, false};
    std::snprintf(search.folder, sizeof search.folder, "%s", tree);
    return search_folder(search);
}
