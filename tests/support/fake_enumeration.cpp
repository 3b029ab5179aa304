/*
 * Passes enumeration calls on to the library's own code over the test's session, and steps in
 * where the test has set a failure. Opening a list wraps the library's handle in a List, which
 * carries the environment name and read count that later reads and the close rely on. Closing
 * frees that wrapper, so a handle must not be used afterwards.
 */
#include "support/fake_enumeration.h"

#include <cstring>

#include "ostrel/results.h"

FakeEnumeration::FakeEnumeration(StoreSession& session) : library_(session) {}

uint32_t FakeEnumeration::getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) {
    // Taken before the library gets the pointer and could overwrite it; the junk below fills this
    // whole capacity, with no terminator.
    const uint32_t capacity = size != nullptr ? *size : 0;
    const uint32_t rc = library_.getEnvironmentName(buffer, size, index);
    if (rc != results::kOk) return rc;
    if (uint32_t failure = failures[buffer].name) {
        std::memset(buffer, 'Z', capacity);
        return failure;
    }
    return results::kOk;
}

uint32_t FakeEnumeration::openSystemList(SystemListHandle* handle, uint32_t reserved,
                                         const char* environment) {
    reservedValues.push_back(reserved);
    if (uint32_t failure = failures[environment].open) return failure;
    SystemListHandle inner = nullptr;
    const uint32_t rc = library_.openSystemList(&inner, reserved, environment);
    if (rc != results::kOk) return rc;
    opened.push_back(environment);
    *handle = new List{environment, inner};
    return results::kOk;
}

uint32_t FakeEnumeration::readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                                         uint32_t* size) {
    auto* list = static_cast<List*>(handle);
    readSizes.push_back(bufferSize);
    readSizes.push_back(size != nullptr ? *size : 0);
    const Failures& f = failures[list->environment];
    // With readFailsAfter 2, two reads succeed and the third fails, as does each later one, since
    // the count then stays at 2.
    if (f.read != 0 && list->read == f.readFailsAfter) return f.read;
    const uint32_t rc = library_.readNextSystem(list->handle, buffer, bufferSize, size);
    if (rc == results::kOk) ++list->read;
    return rc;
}

uint32_t FakeEnumeration::closeSystemList(SystemListHandle handle) {
    auto* list = static_cast<List*>(handle);
    closed.push_back(list->environment);
    const uint32_t rc = library_.closeSystemList(list->handle);
    delete list;
    return rc;
}
