/*
 * Keeps a test's store under a key of its own in HKCU and changes or lists it with plain registry
 * calls. The constructor only chooses the key's path, createKey makes the keys when something is
 * added, and the destructor deletes the whole tree. For contents(), listKey walks the tree from
 * the store's key down and writes overrides in the form shared by both platforms, other values in
 * a form of their own.
 */
#include <windows.h>

#include <algorithm>

#include "support/store_location.h"

namespace {

// Creates `names` one below the other under `parent`, a name at a time, as
// wine refuses a whole path longer than 260 characters.
bool createKey(HKEY parent, const std::vector<std::string>& names) {
    // `parent` belongs to the caller and is never closed here; each key opened on the way is
    // closed once the next call has used it, also when that call failed.
    HKEY current = parent;
    for (const std::string& name : names) {
        HKEY next = nullptr;
        // Opens the key when it exists already, so adding below an existing environment works.
        const LONG rc = RegCreateKeyExA(current, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &next, nullptr);
        if (current != parent) RegCloseKey(current);
        if (rc != ERROR_SUCCESS) return false;
        current = next;
    }
    if (current != parent) RegCloseKey(current);
    return true;
}

// The override a value stands for, when `path` is one of the two places
// that hold overrides; empty otherwise.
std::string overrideLine(const std::vector<std::string>& path, const std::string& value,
                         const std::string& hex) {
    // `path` is relative to the store's key: Overrides, Systems, SYSA with value "5" gives
    // "override SYSA|5 " and the hex.
    if (path.size() == 2 && path[0] == "Overrides" && path[1] == "Global")
        return overrideLinePrefix("", value) + hex;
    if (path.size() == 3 && path[0] == "Overrides" && path[1] == "Systems")
        return overrideLinePrefix(path[2], value) + hex;
    return {};
}

std::string joined(const std::vector<std::string>& path) {
    std::string text;
    // The store's own key has an empty path and gives an empty text.
    for (const std::string& name : path) text += (text.empty() ? "" : "\\") + name;
    return text;
}

// Adds a line for `key`, each of its values and, below it, its subkeys.
void listKey(HKEY key, std::vector<std::string>& path, std::vector<std::string>& lines) {
    // `path` is shared by the whole walk, so each level must leave it as it found it.
    lines.push_back("key " + joined(path));
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, dataSize = 0;
        // This first call asks just for the name and the size of the data, so that the buffer can
        // be made to fit.
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize) !=
            ERROR_SUCCESS)
            break;
        std::string data(dataSize, '\0');
        // The call above replaced the buffer's size with the name's length; without this reset the
        // second call would find the buffer too small.
        nameSize = sizeof name;
        RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                      &dataSize);
        const std::string hex = hexOf(data.data(), dataSize);
        const std::string line = overrideLine(path, name, hex);
        // The type number is part of the line, so a value that changed just its type shows as
        // well.
        lines.push_back(line.empty() ? "value " + joined(path) + "|" + name + " " +
                                           std::to_string(type) + " " + hex
                                     : line);
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) {
            // A subkey that cannot be opened still gets a line, so it does not silently drop out
            // of a comparison.
            lines.push_back("unreadable " + joined(path) + "\\" + name);
            continue;
        }
        path.push_back(name);
        listKey(child, path, lines);
        path.pop_back();
        RegCloseKey(child);
    }
}

}  // namespace

// No key is made yet, so exists() is false until something creates it.
StoreLocation::StoreLocation() : path_("Software\\DravolinTests\\" + uniqueName("store-")) {}

// When nothing was ever created the call fails, and that needs no handling.
StoreLocation::~StoreLocation() { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }

const StoreTraits kPlatformStoreTraits = {false, [](const std::string& name) {
                                              // A backslash separates keys, so "A\B" would become
                                              // a key B below A. A name of 255 characters passes,
                                              // one of 256 does not.
                                              return name.size() <= 255 &&
                                                     name.find('\\') == std::string::npos;
                                          }};

bool StoreLocation::exists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// As `reg add "HKCU\<store>\Environments\<name>\<system>"` and
// `reg add "HKCU\<store>\Environments" /v Active /d <name>`.
bool StoreLocation::addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                                   bool active) const {
    const std::string environments = path_ + "\\Environments";
    // Made on its own, so an environment without systems exists too.
    bool ok = createKey(HKEY_CURRENT_USER, {environments, name});
    for (const std::string& system : systems)
        ok = ok && createKey(HKEY_CURRENT_USER, {environments, name, system});
    if (ok && active) {
        HKEY key = nullptr;
        // Opening creates nothing; it relies on createKey having made the Environments key above.
        ok = RegOpenKeyExA(HKEY_CURRENT_USER, environments.c_str(), 0, KEY_SET_VALUE, &key) ==
             ERROR_SUCCESS;
        // The size of a REG_SZ value includes the closing null, so "PROD" takes 5 bytes.
        ok = ok &&
             RegSetValueExA(key, "Active", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                            static_cast<DWORD>(name.size() + 1)) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
    }
    return ok;
}

bool StoreLocation::putRawOverride(const std::string& system, const std::string& service,
                                   const std::string& bytes) const {
    std::vector<std::string> keyPath = {path_, "Overrides"};
    // Global and system overrides lie under separate keys, so a system that is itself called
    // "Global" does not mix with the global level.
    if (system.empty())
        keyPath.push_back("Global");
    else
        keyPath.insert(keyPath.end(), {"Systems", system});
    if (!createKey(HKEY_CURRENT_USER, keyPath)) return false;
    HKEY key = nullptr;
    std::string joinedPath = joined(keyPath);
    bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, joinedPath.c_str(), 0, KEY_SET_VALUE, &key) ==
              ERROR_SUCCESS;
    // REG_BINARY takes data of any length, so records that are too short or too long can be
    // stored.
    ok = ok && RegSetValueExA(key, service.c_str(), 0, REG_BINARY,
                              reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    return ok;
}

std::vector<std::string> StoreLocation::contents() const {
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &root) != ERROR_SUCCESS)
        return {"no store"};
    // The path starts empty, so the lines do not hold the store's unique key name, and listings of
    // two stores can be compared.
    std::vector<std::string> lines, path;
    listKey(root, path, lines);
    RegCloseKey(root);
    // Enumeration promises no order, so the lines are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
}
