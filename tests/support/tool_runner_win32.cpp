/*
 * Starts a program with CreateProcess and collects its output through inheritable pipes. Windows
 * takes one command line and one environment block, so quoteArgument() and environmentBlock()
 * first pack the arguments and variables into those forms. spawnAndWait() then creates the
 * streams, starts the program, closes its own copies of the child's ends, and lets one thread per
 * pipe read while it writes the input itself. The order matters: the readers end only when every
 * write end is closed, and the results are used only after the joins.
 */
#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/tool_runner.h"

bool runningOnWindows() { return true; }

std::optional<std::string> runTextOf(const std::u16string& text) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered first.
    if (text.empty()) return std::string();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    // The first call only measures and notes whether a character had to be replaced.
    // WC_NO_BEST_FIT_CHARS stops Windows from quietly using a similar letter, which would not set
    // `lossy`.
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0,
                                         nullptr, &lossy);
    if (size <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, &out[0], size, nullptr,
                        nullptr);
    return out;
}

std::string runningProgramPath() {
    char buffer[4096];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A path that does not fit returns the full buffer size, so only a smaller count means a
    // complete path. Otherwise the result is empty.
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

namespace {

// Quotes one argument so that the C runtime's splitting gives it back as is.
std::string quoteArgument(const std::string& arg) {
    // An empty argument needs its quotes, or it would vanish from the command line. Backslashes
    // alone need none, because they are special only before a quote.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            quoted.append(backslashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            // Twice the backslashes stand for themselves and one more escapes the quote: one
            // backslash before a quote becomes three, none becomes one.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted.push_back(arg[i]);
    }
    quoted.push_back('"');
    return quoted;
}

std::string environmentBlock(const ToolOptions& options) {
    std::string block;
    char* strings = GetEnvironmentStringsA();
    // The block is a row of null-terminated strings, ended by an empty one.
    for (const char* e = strings; *e != '\0'; e += strlen(e) + 1) {
        const std::string entry(e);
        const size_t eq = entry.find('=', 1);  // "=C:=C:\" style entries start with '='
        const std::string name = entry.substr(0, eq);
        // Names are compared without regard to case, as Windows treats them: a test that sets
        // "PATH" replaces an inherited "Path".
        bool overridden = false;
        for (const auto& kv : options.env)
            if (_stricmp(kv.first.c_str(), name.c_str()) == 0) overridden = true;
        if (!overridden) block.append(entry).push_back('\0');
    }
    FreeEnvironmentStringsA(strings);
    for (const auto& [name, value] : options.env)
        if (value) block.append(name + "=" + *value).push_back('\0');
    // This extra null is the empty string that ends the block.
    block.push_back('\0');
    return block;
}

// Runs on a thread of its own until the last write end is closed and ReadFile fails. `sink` must
// outlive the thread and may be read only after the join.
void readAll(HANDLE pipe, std::string* sink) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
}

void makePipe(HANDLE* readEnd, HANDLE* writeEnd, bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(readEnd, writeEnd, &sa, 0)) throw std::runtime_error("CreatePipe failed");
    // Both ends are created inheritable, then ours is taken back. If the child inherited the write
    // end of its own input, it would never see end of file.
    SetHandleInformation(childReads ? *writeEnd : *readEnd, HANDLE_FLAG_INHERIT, 0);
}

// Errors that say the program cannot be started at all.
const DWORD kLastingStartErrors[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                                     ERROR_BAD_EXE_FORMAT, ERROR_ACCESS_DENIED};

bool lasting(DWORD error) {
    for (DWORD lastingError : kLastingStartErrors)
        if (error == lastingError) return true;
    return false;
}

// Starts the program. Under wine on a busy machine a start now and then
// fails for a moment (of twenty runs at once, one once never started); a
// program that did not start has done nothing, so it is started again, a few
// times, before the failure stands.
BOOL startProcess(const std::string& program, std::string& commandLine, std::string& env,
                  const std::string& workingDir, STARTUPINFOA& si, PROCESS_INFORMATION& pi,
                  DWORD& error) {
    // The waits grow from 100 to 400 ms, so five attempts add at most one second of waiting. An
    // error listed in kLastingStartErrors ends them at once.
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, &env[0],
                           workingDir.empty() ? nullptr : workingDir.c_str(), &si, &pi))
            return TRUE;
        error = GetLastError();
        if (attempt == kAttempts || lasting(error)) return FALSE;
        Sleep(100 * attempt);
    }
}

}  // namespace

ToolRun spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                     const ToolOptions& options) {
    std::string commandLine = quoteArgument(program);
    for (const std::string& a : args) commandLine += " " + quoteArgument(a);
    std::string env = environmentBlock(options);

    // errRead stays null when errors go to a file; the later steps test it to choose between
    // thread and file.
    HANDLE inRead, inWrite, outRead, outWrite, errRead = nullptr, errWrite;
    makePipe(&inRead, &inWrite, true);
    makePipe(&outRead, &outWrite, false);
    if (options.errorFile.empty()) {
        makePipe(&errRead, &errWrite, false);
    } else {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        // The handle must be inheritable to serve as the child's standard error, and the share
        // flags let a test open the file during the run.
        errWrite = CreateFileA(options.errorFile.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (errWrite == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot create " + options.errorFile);
    }

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    DWORD startError = 0;
    const BOOL started =
        startProcess(program, commandLine, env, options.workingDir, si, pi, startError);
    // These copies are closed only after the start, when the child has its own. Kept open,
    // outWrite and errWrite would leave the readers waiting forever.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    ToolRun run;
    // A failed start is a result, not an exception: exit code 127, as for a failed exec on POSIX,
    // with the reason in `err`. No thread runs yet, so only handles need closing.
    if (!started) {
        run.err = "CreateProcess failed with " + std::to_string(startError) + "\n";
        CloseHandle(inWrite);
        CloseHandle(outRead);
        if (errRead) CloseHandle(errRead);
        run.exitCode = 127;
        return run;
    }
    // The readers start before the input is written; otherwise a program that fills its output
    // pipe before reading would block, and WriteFile with it.
    std::thread outReader(readAll, outRead, &run.out);
    std::thread errReader;
    if (errRead) errReader = std::thread(readAll, errRead, &run.err);
    DWORD written = 0;
    if (!options.input.empty())
        WriteFile(inWrite, options.input.data(), static_cast<DWORD>(options.input.size()), &written,
                  nullptr);
    CloseHandle(inWrite);
    outReader.join();
    if (errReader.joinable()) errReader.join();
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // Codes above 0x7FFFFFFF turn negative: an access violation, 0xC0000005, shows as -1073741819.
    run.exitCode = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(outRead);
    if (errRead) {
        CloseHandle(errRead);
    } else {
        std::ifstream written(options.errorFile, std::ios::binary);
        run.err.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    }
    return run;
}
