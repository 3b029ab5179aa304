// The registry as the Windows store reaches it: keys opened one name at a
// time, the names a key may have, and the words and results of a failure.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace registry_store {

constexpr DWORD kLongestKeyName = 255;
constexpr DWORD kLongestValueName = 16383;

// A key name is at most 255 characters; a longer name, like one with a
// backslash, names no key.
bool isPlainName(const std::string& name);

std::string reasonOf(LONG rc);
uint32_t resultOf(LONG rc);
// The result of the failure `rc`, its words in `reason`.
uint32_t failure(LONG rc, std::string& reason);

// A key opened for the length of one operation, reached one name at a time:
// a key name may be 255 characters, and some registry layers refuse a path
// longer than 260 as a whole.
class Key {
  public:
    Key() = default;
    ~Key() { release(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    LONG open(HKEY parent, const std::vector<std::string>& names, REGSAM access) {
        return walk(parent, names, access, false);
    }
    LONG create(HKEY parent, const std::vector<std::string>& names, REGSAM access) {
        return walk(parent, names, access, true);
    }
    HKEY get() const { return key_; }

  private:
    void release() {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
    }

    LONG walk(HKEY parent, const std::vector<std::string>& names, REGSAM access, bool create) {
        release();
        HKEY current = parent;
        for (size_t i = 0; i < names.size(); ++i) {
            const REGSAM want = i + 1 == names.size() ? access : KEY_READ | KEY_CREATE_SUB_KEY;
            HKEY next = nullptr;
            const LONG rc =
                create ? RegCreateKeyExA(current, names[i].c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, want, nullptr, &next, nullptr)
                       : RegOpenKeyExA(current, names[i].c_str(), 0,
                                       i + 1 == names.size() ? access : KEY_READ, &next);
            if (current != parent) RegCloseKey(current);
            if (rc != ERROR_SUCCESS) return rc;
            current = next;
        }
        key_ = current == parent ? nullptr : current;
        return ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;
};

// The full name of the open `key` as the registry itself reports it, in
// UTF-8: the names it stores, so one text whatever spelling reached the key
// (runs of backslashes, a trailing one, letter case in any script).
LONG reportedNameOf(HKEY key, std::string& name);

// Names of the subkeys of `key`, in the registry's enumeration order.
uint32_t subkeyNames(HKEY key, std::vector<std::string>& names);
// Names of the values of `key`, of any type, in the registry's order.
LONG valueNames(HKEY key, std::vector<std::string>& names);

}  // namespace registry_store
