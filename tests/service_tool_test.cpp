// The built tool run with /SVC as an administrator runs it, against a store
// in a temporary place: messages, the report's stack rows and exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "support/native_socket_defaults.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

// Gives the first matching line without its line end, or an empty string if there is none. The
// IPv6 check below relies on the empty string to mean that the row was left out.
std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

// The stack row as the report should show this machine's own defaults.
std::string expectedStackRow(const char* name, const NativeSocketDefaults& d) {
    // 0 ms becomes "-", 1500 ms becomes "1": whole seconds with the rest cut off.
    auto seconds = [](uint32_t ms) {
        return ms == 0 ? std::string("-") : std::to_string(ms / 1000);
    };
    std::ostringstream row;
    row << "   " << name << " |  " << (d.noDelay ? "0" : "1") << (d.keepalive ? "1" : "0") << " | "
        << std::string(6 - std::min<size_t>(6, std::to_string(d.lingerSeconds).size()), ' ')
        << d.lingerSeconds << " | "
        << std::string(6 - std::min<size_t>(6, std::to_string(d.lingerOn).size()), ' ')
        << d.lingerOn << " |      0 | ";
    // Padded on the left to seven places, so 8192 gets three spaces. The min keeps the count from
    // wrapping below zero when a number is longer than its field.
    for (uint32_t size : {d.sendBuffer, d.receiveBuffer})
        row << std::string(7 - std::min<size_t>(7, std::to_string(size).size()), ' ') << size
            << " | ";
    const std::string s = seconds(d.sendTimeoutMs), r = seconds(d.receiveTimeoutMs);
    row << std::string(4 - std::min<size_t>(4, s.size()), ' ') << s << " | "
        << std::string(4 - std::min<size_t>(4, r.size()), ' ') << r << " |";
    return row.str();
}

class ServiceRun : public ::testing::Test {
  protected:
    TempDir dir;
    ToolOptions options;

    void SetUp() override {
        // A store of its own for each test: a registry key with a unique name on Windows, a file
        // in the temporary folder elsewhere.
        options.env["VELOCAN_STORE"] =
            runningOnWindows() ? "Software\\" + uniqueName("DravolinTest") : dir.file("store.db");
    }
};

TEST_F(ServiceRun, UnknownSystemChangesNothingAndShowsTheStack) {
    const ToolRun run = runTool({"/SVC:1,2", "/SYS:nowhere", "/SC:100"}, options);
    EXPECT_EQ(run.exitCode, 0);
    // The error comes before the report, and the run still ends with code 0.
    const std::string start =
        "\n\n\n\n*ERROR* System named does not exist, no changes can be made.\n\n 'O'";
    EXPECT_EQ(run.out.substr(0, start.size()), start);
    EXPECT_EQ(lineStartingWith(run.out, "Current"), "Current Configuration: Global Settings");
    NativeSocketDefaults ipv4, ipv6;
    ASSERT_TRUE(readNativeSocketDefaults(false, ipv4));
    EXPECT_EQ(lineStartingWith(run.out, "   IPv4"), expectedStackRow("IPv4 defs", ipv4));
    // IPv6 may be missing on the machine that runs the tests; then the row has to be missing too.
    if (readNativeSocketDefaults(true, ipv6))
        EXPECT_EQ(lineStartingWith(run.out, "   IPv6"), expectedStackRow("IPv6 defs", ipv6));
    else
        EXPECT_EQ(lineStartingWith(run.out, "   IPv6"), "");
}

TEST_F(ServiceRun, HostileServiceListsEndNormally) {
    // "x" and nope0 to nope18 make 20 entries, one more than the 19 services.
    std::string twenty = "/SVC:x";
    for (int i = 0; i < 19; ++i) twenty += ",nope" + std::to_string(i);
    std::string bytes = "/SVC:";
    // Zero would end the argument, and the quote and backslash have a meaning of their own in
    // Windows command lines, so these three are left out.
    for (int c = 1; c < 256; ++c)
        if (c != '"' && c != '\\') bytes += static_cast<char>(c);
    // The prefix and the 253 byte values take 258 characters; 29742 more fill the argument to
    // 30000.
    bytes += std::string(30000 - bytes.size(), 'n');
    for (const std::string& list : {twenty, bytes}) {
        // The size does not fit in 32 bits, and the unknown system keeps the run from changing
        // anything.
        const ToolRun run = runTool({list, "/SYS:nowhere", "/SMX:99999999999999"}, options);
        EXPECT_EQ(run.exitCode, 0);
        // This note belongs to the foot, so finding it shows that the report ran to its end.
        EXPECT_NE(run.out.find("NOTE: Not all services"), std::string::npos);
    }
}

}  // namespace
