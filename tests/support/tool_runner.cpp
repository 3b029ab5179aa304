/*
 * Runs the tool, or another program a test names, as a child process and returns its output.
 * runTool first passes the options through withTestsOwnPlaces, which fills in the places a test
 * left open, then turns Windows line ends into "\n" unless told to keep them.
 */
#include "support/tool_runner.h"

#include "support/temp_dir.h"

std::string normalizeLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '\r' elsewhere stays: "a\r\r\n" becomes "a\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

std::string testBinaryDir() {
    std::string path = runningProgramPath();
    const size_t slash = path.find_last_of(runningOnWindows() ? "\\/" : "/");
    // Keeps the last slash, so programBeside can append a name directly.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string programBeside(const std::string& name) {
    return testBinaryDir() + name + (runningOnWindows() ? ".exe" : "");
}

std::string toolPath() { return programBeside("dravolin"); }

ToolOptions withTestsOwnPlaces(const ToolOptions& options) {
    ToolOptions own = options;
    // emplace leaves an existing entry alone, so a path from StoreLocation::runOptions() stays.
    own.env.emplace("VELOCAN_STORE", std::nullopt);
    if (runningOnWindows()) return own;
    // One for the whole test program, removed when it ends.
    static const TempDir home;
    if (options.env.count("HOME") == 0) {
        own.env["HOME"] = home.path();
        own.env.emplace("XDG_CONFIG_HOME", std::nullopt);
    }
    if (own.workingDir.empty()) own.workingDir = home.path();
    return own;
}

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options) {
    const std::string program = options.program.empty() ? toolPath() : options.program;
    ToolRun run = spawnAndWait(program, args, withTestsOwnPlaces(options));
    if (!options.keepLineEnds) {
        run.out = normalizeLineEnds(run.out);
        run.err = normalizeLineEnds(run.err);
    }
    return run;
}
