#include <windows.h>

#include "os/run_text.h"

// UTF-8 to UTF-16 to the ANSI code page. WC_NO_BEST_FIT_CHARS keeps
// Windows from putting a look-alike ("a" for "ā") in place of a character
// the code page lacks, and the used-default flag says that one was lacking.
bool runTextFromUtf8(const std::string& utf8, std::string& runText) {
    runText.clear();
    if (utf8.empty()) return true;
    const int length = static_cast<int>(utf8.size());
    const int wide =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &text[0], wide);
    // A system whose ANSI code page is UTF-8 holds every character; that
    // code page takes neither the flag nor the used-default question.
    if (GetACP() == CP_UTF8) {
        runText = utf8;
        return true;
    }
    BOOL usedDefault = FALSE;
    const int narrow = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr,
                                           0, nullptr, &usedDefault);
    if (narrow <= 0 || usedDefault) return false;
    runText.assign(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, &runText[0], narrow,
                        nullptr, &usedDefault);
    return !usedDefault;
}
