/*
 * Hands out the store's environment and system names, one per call, copied into the caller's
 * buffer. An environment name is picked by index from a list read again on each call. System names
 * are read once, at opening, into a heap cursor that serves as the handle, so later reads don't
 * touch the store. The caller must close each opened handle once.
 */
#include "ostrel/system_list.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/store_session.h"

namespace {

struct SystemListCursor {
    std::vector<std::string> names;
    size_t next = 0;
};

// Copies `text` with its terminator when it fits; a name never arrives cut.
// A name with a NUL in it (the store's text may hold one) would arrive cut
// at the NUL, as another name: it is an error of the enumeration instead.
uint32_t copyName(const std::string& text, char* buffer, uint32_t capacity, uint32_t* size) {
    if (text.find('\0') != std::string::npos) return results::kInvalidName;
    const auto needed = static_cast<uint32_t>(text.size() + 1);
    if (needed > capacity) {
        // Counts the terminator here but not on success: "abc" reports 4 when refused and 3 when
        // copied.
        if (size != nullptr) *size = needed;
        return results::kBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), needed);
    if (size != nullptr) *size = needed - 1;
    return results::kOk;
}

}  // namespace

StoreEnumeration::StoreEnumeration(StoreSession& session) : session_(session) {}

uint32_t StoreEnumeration::getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) {
    if (buffer == nullptr || size == nullptr) return results::kInvalidParameter;
    std::vector<std::string> names;
    if (uint32_t rc =
            session_.read([&](OverrideStore& store) { return store.environmentNames(names); }))
        return rc;
    if (index >= names.size()) return results::kNotFound;
    return copyName(names[index], buffer, *size, size);
}

uint32_t StoreEnumeration::openSystemList(SystemListHandle* handle, uint32_t,
                                          const char* environment) {
    if (handle == nullptr || environment == nullptr) return results::kInvalidParameter;
    auto cursor = std::make_unique<SystemListCursor>();
    // On a failed read the cursor is freed and the caller's handle stays untouched.
    if (uint32_t rc = session_.read(
            [&](OverrideStore& store) { return store.systemNames(environment, cursor->names); }))
        return rc;
    *handle = cursor.release();
    return results::kOk;
}

uint32_t StoreEnumeration::readNextSystem(SystemListHandle handle, char* buffer,
                                          uint32_t bufferSize, uint32_t* size) {
    auto* cursor = static_cast<SystemListCursor*>(handle);
    if (cursor == nullptr || buffer == nullptr) return results::kInvalidParameter;
    if (cursor->next >= cursor->names.size()) return results::kEndOfList;
    // A successful read leaves the name's length in *size, so the caller must set it again before
    // the next call, or that length becomes the limit.
    const uint32_t capacity = size != nullptr && *size < bufferSize ? *size : bufferSize;
    const uint32_t rc = copyName(cursor->names[cursor->next], buffer, capacity, size);
    // The cursor moves only past a delivered name, so one refused as too long can be read again
    // with a larger buffer.
    if (rc == results::kOk) ++cursor->next;
    return rc;
}

uint32_t StoreEnumeration::closeSystemList(SystemListHandle handle) {
    delete static_cast<SystemListCursor*>(handle);
    return results::kOk;
}
