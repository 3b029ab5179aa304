// Every way the built tool writes the registry ends with a flush, so that a
// run that ended normally has its changes on disk: the override store's
// writes and removals and the keepalive values' writes and deletions, as
// wine's registry trace (WINEDEBUG=+reg) shows the calls the run made.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "support/keepalive_sysroot.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

// Where, among the registry calls the run traced, its last change and its
// last flush stand (-1 for none).
struct RegistryCalls {
    int lastChange = -1;
    int lastFlush = -1;
};

RegistryCalls registryCallsOf(const std::string& trace) {
    RegistryCalls calls;
    std::istringstream lines(trace);
    int index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        for (const char* change : {":NtSetValueKey ", ":NtDeleteValueKey ", ":NtDeleteKey "})
            if (line.find(change) != std::string::npos) calls.lastChange = index;
        if (line.find(":NtFlushKey ") != std::string::npos) calls.lastFlush = index;
    }
    return calls;
}

// The Unix path of `path`, as wine's own function gives it.
std::string unixPathOf(const std::string& path) {
    using Converter = char*(CDECL*)(const wchar_t*);
    const auto convert = reinterpret_cast<Converter>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return {};
    const std::wstring wide(path.begin(), path.end());
    char* converted = convert(wide.c_str());
    const std::string unixPath = converted ? converted : "";
    HeapFree(GetProcessHeap(), 0, converted);
    return unixPath;
}

// Runs the tool with wine's registry trace on its standard error, `input`
// on its standard input. Wine writes a program's trace to the Unix standard
// error it inherited, which for a program started by another is that one's;
// so the run is started by a Unix shell, through the wine launcher of the
// tests, with its output in files; the shell writes the exit code last.
ToolRun tracedRun(const std::vector<std::string>& switches, ToolOptions options,
                  const std::string& input = "") {
    const TempDir dir;
    const std::string folder = unixPathOf(dir.path());
    if (folder.empty()) return {};
    options.env["WINEDEBUG"] = "+reg";
    options.program = "Z:\\bin\\sh";
    std::vector<std::string> args = {
        "-c",
        "w=$1 t=$2 d=$3 in=$4; shift 4; printf '%s' \"$in\" | \"$w\" \"$t\" \"$@\" >\"$d/out\" "
        "2>\"$d/trace\"; echo $? >\"$d/rc.new\"; mv \"$d/rc.new\" \"$d/rc\"",
        "sh",
        DRAVOLIN_WINE_RUN,
        toolPath(),
        folder,
        input};
    args.insert(args.end(), switches.begin(), switches.end());
    // Wine's handle of a Unix process does not wait for its end.
    runTool(args, options);
    ToolRun run;
    if (!waitForFileText(dir.file("rc"), "\n")) return run;
    run.exitCode = std::stoi(readFile(dir.file("rc")));
    run.out = readFile(dir.file("out"));
    run.err = readFile(dir.file("trace"));
    return run;
}

void expectFlushedAfterItsChanges(const ToolRun& run) {
    const RegistryCalls calls = registryCallsOf(run.err);
    ASSERT_GE(calls.lastChange, 0)
        << "the run changed nothing: " << run.exitCode << run.out << run.err;
    EXPECT_GT(calls.lastFlush, calls.lastChange) << run.err;
}

TEST(RegistryFlush, EveryRunThatChangesTheStoreFlushesAfterItsLastChange) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* input;
    } runs[] = {
        {"a write", {"/SVC:4,5", "/SC:300"}, ""},
        {"a copy", {"/SVC:6", "/SYS:HOSTA", "/SETTO:4"}, ""},
        {"a removal", {"/SVC:5", "/RMV"}, ""},
        {"a clearing sweep", {"/CLR"}, "y\n"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        expectFlushedAfterItsChanges(tracedRun(r.args, location.runOptions(), r.input));
    }
    EXPECT_EQ(overrideLines(location.contents()), std::vector<std::string>{});
}

TEST(RegistryFlush, EveryRunThatChangesTheKeepaliveValuesFlushesAfterItsLastChange) {
    const KeepaliveSysroot sysroot;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/MKA:5,600"}, std::vector<std::string>{"/MKA", "/DFLT"}}) {
        SCOPED_TRACE(args.back());
        expectFlushedAfterItsChanges(tracedRun(args, sysroot.runOptions()));
    }
    EXPECT_EQ(sysroot.stored("KeepAliveTime"), std::nullopt);
}

}  // namespace
