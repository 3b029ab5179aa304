#include <stdlib.h>

#include <cctype>
#include <clocale>

#include "support/built_locale.h"
#include "support/turkish_locale.h"

namespace {

constexpr char kName[] = "tr_TR.ISO-8859-9";

// Selects the locale of the folder; true when it is in force with its case
// rules. Leaves LOCPATH set. The letters go through a volatile: the compiler
// would otherwise answer the C locale's case of a constant itself.
bool selectIn(const std::string& folder) {
    setenv("LOCPATH", folder.c_str(), 1);
    volatile int small = 'i', capital = 'I';
    return std::setlocale(LC_ALL, kName) != nullptr && std::toupper(small) == 0xDD &&
           std::tolower(capital) == 0xFD;
}

void backToC() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

}  // namespace

const TurkishLocale& TurkishLocale::get() {
    static const TurkishLocale locale;
    return locale;
}

TurkishLocale::TurkishLocale() {
    if (!buildLocale(folder_.path(), "tr_TR", "ISO-8859-9", kName)) {
        unavailable_ = "localedef -i tr_TR -f ISO-8859-9 failed (package locales)";
        return;
    }
    if (!selectIn(folder_.path()))
        unavailable_ = "the locale built does not select with Turkish case rules";
    backToC();
}

ToolOptions TurkishLocale::selectedIn(ToolOptions options) const {
    options.env["LOCPATH"] = folder_.path();
    options.env["LC_ALL"] = kName;
    return options;
}

InTurkishLocale::InTurkishLocale() {
    const TurkishLocale& locale = TurkishLocale::get();
    selected_ = locale.unavailable().empty() && selectIn(locale.folder_.path());
}

InTurkishLocale::~InTurkishLocale() { backToC(); }

ToolOptions inCLocale(ToolOptions options) {
    options.env["LOCPATH"] = std::nullopt;
    options.env["LC_ALL"] = "C";
    return options;
}
