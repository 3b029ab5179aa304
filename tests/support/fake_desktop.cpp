/*
 * Answers desktop queries from the fields a test fills; both path queries go through one copy
 * helper, and opened documents are only recorded.
 */
#include "support/fake_desktop.h"

#include <cstring>

namespace {

// As the platform's desktop does: the whole text, or an empty one and false.
bool copyIfFits(const std::string& text, char* buffer, uint32_t size) {
    if (size == 0) return false;
    // The terminator needs a byte too: a text of 3 characters fails with size 3 and fits size 4.
    if (text.empty() || text.size() >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

bool FakeDesktop::getModulePath(const char*, char* buffer, uint32_t size) {
    return copyIfFits(modulePath, buffer, size);
}

bool FakeDesktop::getCurrentDirectory(char* buffer, uint32_t size) {
    return copyIfFits(currentDirectory, buffer, size);
}

bool FakeDesktop::fileExists(const char* path) { return files.count(path) != 0; }

void FakeDesktop::openDocument(const char* path) { opened.push_back(path); }
