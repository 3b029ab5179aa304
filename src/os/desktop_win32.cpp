// Desktop services on Windows: module and current-directory queries, the
// runtime's existence test, and the shell's "open" of a document.
// windows.h comes first: shellapi.h builds on the types it declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <direct.h>
#include <io.h>

#include <iostream>

#include "os/desktop.h"
#include "os/error_line.h"

namespace {

class Win32Desktop : public Desktop {
  public:
    bool getModulePath(const char* moduleName, char* buffer, uint32_t size) override {
        if (size == 0) return false;
        // With no module of that name loaded (the tool runs under another file
        // name), the null handle asks for the running executable instead.
        HMODULE module = GetModuleHandleA(moduleName);
        const DWORD n = GetModuleFileNameA(module, buffer, size);
        if (n == 0 || n >= size) {
            buffer[0] = '\0';
            return false;
        }
        return true;
    }

    bool getCurrentDirectory(char* buffer, uint32_t size) override {
        if (size == 0) return false;
        if (_getcwd(buffer, static_cast<int>(size)) != nullptr) return true;
        buffer[0] = '\0';
        return false;
    }

    bool fileExists(const char* path) override { return _access(path, 0) == 0; }

    // The shell's result is a number above 32 once the document is on its
    // way to its program; a lower one is the reason it is not.
    void openDocument(const char* path) override {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOW));
        if (result <= 32)
            std::cerr << kErrorPrefix << path
                      << ": cannot open the help page in the browser: error " << result
                      << std::endl;
    }
};

}  // namespace

char pathSeparator() { return '\\'; }

// Windows opens a document with the program associated with its type; there
// is no viewer to choose.
std::unique_ptr<Desktop> platformDesktop(const std::string&) {
    return std::make_unique<Win32Desktop>();
}
