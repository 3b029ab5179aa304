#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <vector>

#include "support/turkish_locale.h"

extern char** environ;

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

// localedef is started here rather than through the tool runner, which would
// put it under the checker that the runs of the tool are under.
int runLocaledef(const std::string& output) {
    std::vector<std::string> words = {"localedef", "-i", "tr_TR", "-f", "ISO-8859-9", output};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const TurkishLocale& TurkishLocale::get() {
    static const TurkishLocale locale;
    return locale;
}

TurkishLocale::TurkishLocale() {
    if (runLocaledef(folder_.file(kName)) != 0) {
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
