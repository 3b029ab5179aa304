// The environment and system enumeration, over the process's store. A list
// handle owns a snapshot of the names taken when the list was opened, so a
// caller that removes overrides while it reads sees a stable list.
#include "platform/system_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/override_store.h"

namespace {

// Returned for null arguments.
constexpr uint32_t kInvalidParameter = 87;

// What a SystemListHandle points to. `next` is the index of the name to be read next.
struct SystemListCursor {
    std::vector<std::string> names;
    size_t next = 0;
};

// Copies `text` with its terminator when it fits; a name never arrives cut.
uint32_t copyName(const std::string& text, char* buffer, uint32_t capacity, uint32_t* size) {
    // Counts the terminator: "ABC" needs 4. With capacity 3, `*size` becomes 4 and nothing is
    // copied; with capacity 4, `*size` becomes 3, the length without the terminator.
    const auto needed = static_cast<uint32_t>(text.size() + 1);
    if (needed > capacity) {
        if (size != nullptr) *size = needed;
        return kStoreBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), needed);
    if (size != nullptr) *size = needed - 1;
    return kStoreOk;
}

// The four operations over one store; a null store is one that could not
// be opened.
uint32_t environmentNameOf(OverrideStore* store, char* buffer, uint32_t* size, uint32_t index) {
    // `size` is required here, since it is the only statement of the buffer's capacity.
    if (buffer == nullptr || size == nullptr) return kInvalidParameter;
    if (store == nullptr) return kStoreUnavailable;
    // The names are fetched again on each call, so unlike a system list an index is not tied to a
    // snapshot. A caller counts up from 0 until kStoreNotFound.
    std::vector<std::string> names;
    if (uint32_t rc = store->environmentNames(names)) return rc;
    if (index >= names.size()) return kStoreNotFound;
    return copyName(names[index], buffer, *size, size);
}

uint32_t openListOf(OverrideStore* store, SystemListHandle* handle, const char* environment) {
    if (handle == nullptr || environment == nullptr) return kInvalidParameter;
    if (store == nullptr) return kStoreUnavailable;
    // Owned here until the names have arrived, so a failing store frees the cursor and leaves
    // `*handle` untouched. After success the caller owns it and must close it.
    auto cursor = std::make_unique<SystemListCursor>();
    if (uint32_t rc = store->systemNames(environment, cursor->names)) return rc;
    *handle = cursor.release();
    return kStoreOk;
}

class LibraryEnumeration : public SystemEnumeration {
  public:
    uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) override {
        // The `::` is needed: without it the member would call itself without end.
        return ::getEnvironmentName(buffer, size, index);
    }
    uint32_t openSystemList(SystemListHandle* handle, uint32_t reserved,
                            const char* environment) override {
        return ::openSystemList(handle, reserved, environment);
    }
    uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                            uint32_t* size) override {
        return ::readNextSystem(handle, buffer, bufferSize, size);
    }
    uint32_t closeSystemList(SystemListHandle handle) override { return ::closeSystemList(handle); }
};

class StoreEnumeration : public SystemEnumeration {
  public:
    explicit StoreEnumeration(std::shared_ptr<OverrideStore> store) : store_(std::move(store)) {}
    uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) override {
        return environmentNameOf(store_.get(), buffer, size, index);
    }
    uint32_t openSystemList(SystemListHandle* handle, uint32_t, const char* environment) override {
        return openListOf(store_.get(), handle, environment);
    }
    uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                            uint32_t* size) override {
        // Reading needs only the cursor, not the store, so both enumerations share these
        // functions.
        return ::readNextSystem(handle, buffer, bufferSize, size);
    }
    uint32_t closeSystemList(SystemListHandle handle) override { return ::closeSystemList(handle); }

  private:
    // Shared ownership keeps the store alive as long as the enumeration.
    std::shared_ptr<OverrideStore> store_;
};

}  // namespace

uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) {
    return environmentNameOf(libraryStore().get(), buffer, size, index);
}

uint32_t openSystemList(SystemListHandle* handle, uint32_t, const char* environment) {
    return openListOf(libraryStore().get(), handle, environment);
}

// `*size` is both input and output. After a 3-letter name it holds 3, so the caller must set it
// back to the buffer's capacity before the next call.
uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                        uint32_t* size) {
    auto* cursor = static_cast<SystemListCursor*>(handle);
    if (cursor == nullptr || buffer == nullptr) return kInvalidParameter;
    if (cursor->next >= cursor->names.size()) return kEndOfList;
    // The smaller of the two limits applies; with a null `size`, `bufferSize` alone counts.
    const uint32_t capacity = size != nullptr && *size < bufferSize ? *size : bufferSize;
    const uint32_t rc = copyName(cursor->names[cursor->next], buffer, capacity, size);
    // Advances only after a full copy, so a call that failed for lack of room can be repeated with
    // a larger buffer and gets the same name.
    if (rc == kStoreOk) ++cursor->next;
    return rc;
}

// A null handle is harmless; a closed one must not be used again.
uint32_t closeSystemList(SystemListHandle handle) {
    delete static_cast<SystemListCursor*>(handle);
    return kStoreOk;
}

SystemEnumeration& librarySystemEnumeration() {
    static LibraryEnumeration enumeration;
    return enumeration;
}

std::unique_ptr<SystemEnumeration> enumerationOver(std::shared_ptr<OverrideStore> store) {
    return std::make_unique<StoreEnumeration>(std::move(store));
}
