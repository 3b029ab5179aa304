// Feeds arbitrary command lines, with /FO:JSON added, through the script
// path of the tool in the fake context of the in-process tests, over a store
// whose names and records the input also chooses, and checks that every
// document parses as JSON (RFC 8259, UTF-8), has the common keys, and exits
// with the code for scripts that its errors give.
//
// Input: a first byte that picks the surroundings (bit 0: a store whose
// every operation fails; bit 1: the answer to a confirmation is yes; bit 2:
// no IPv6 stack), then 60 bytes of a record the store holds for services 4
// and 7 at the global level and for the system, then a system name, then the
// arguments, each piece ended by a NUL or newline byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmdline/rodar_command_line.h"
#include "driver/dispatch.h"
#include "support/fake_context.h"
#include "support/records.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::cerr << "invariant broken: " << what << std::endl;
    std::abort();
}

struct FuzzInput {
    uint8_t surroundings = 0;
    StoredRecord record{};
    std::string system;
    std::vector<std::string> args;
};

FuzzInput splitInput(const uint8_t* data, size_t size) {
    FuzzInput input;
    if (size > 0) input.surroundings = data[0];
    size_t at = size > 0 ? 1 : 0;
    const size_t recordBytes = std::min<size_t>(kPerfRecordLength, size - at);
    std::memcpy(input.record.data(), data + at, recordBytes);
    at += recordBytes;
    std::vector<std::string> pieces;
    std::string piece;
    for (; at < size; ++at) {
        const char c = static_cast<char>(data[at]);
        if (c == '\0' || c == '\n') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    pieces.push_back(piece);
    input.system = pieces.front();
    input.args.assign(pieces.begin() + 1, pieces.end());
    input.args.push_back("/FO:JSON");
    return input;
}

void prepare(FakeContext& fake, const FuzzInput& input) {
    MemoryStore& store = *fake.store;
    store.addEnvironment("PROD", {"HostA", input.system}, true);
    store.addEnvironment(input.system, {input.system, "\xe9\xff"});
    store.seed("", "4", input.record);
    store.seed("", "7", input.record);
    store.seed(input.system, "4", input.record);
    if (input.surroundings & 1) store.failEveryOperation(results::kStoreUnavailable);
    fake.sockets.setUsualStack(8192, 65536);
    if (input.surroundings & 4) fake.sockets.families[sock::kAfInet6] = false;
    fake.registry.values[kKeepAliveTimeValue] = 7200000;
}

// A check of a baseline (a dry run of /APPLY) that finds changes to make.
bool isDrift(const nlohmann::json& doc) {
    return doc.at("action") == "apply" && doc.at("dry_run") == true && doc.at("changed") == true;
}

// An export into a file writes that file, and an apply from standard input
// reads the fuzzer's own: both reach the machine, beyond the fake context.
bool reachesTheMachine(const RODARCommandLine& commandLine) {
    return (commandLine.mode == ToolMode::Export && !commandLine.getExportPath().empty()) ||
           (commandLine.mode == ToolMode::Apply && commandLine.isApplyFromStandardInput());
}

void checkDocument(const std::string& text, int32_t exitCode) {
    check(!text.empty() && text.back() == '\n', "the document ends with a line end");
    check(text.find('\n') == text.size() - 1, "the document is one line");
    // Throws, and so fails the fuzzer, on anything that is not JSON in UTF-8.
    const nlohmann::json doc = nlohmann::json::parse(text);
    check(doc.at("tool") == "dravolin" && doc.at("schema") == 1, "the common keys");
    check(doc.at("version").is_string() && doc.at("dry_run").is_boolean(), "version, dry run");
    const nlohmann::json& errors = doc.at("errors");
    check(errors.is_array(), "errors is a list");
    for (const nlohmann::json& error : errors)
        check(error.at("id").is_string() && error.at("message").is_string(), "an error's keys");
    if (doc.at("action").is_null())
        check(exitCode == 20 && errors.size() == 1, "a line that cannot be read exits 20");
    else
        check(exitCode == (errors.empty() ? (isDrift(doc) ? 2 : 0) : 1),
              "the exit code is 1 exactly with errors, else 2 for a check that finds drift");
    if (doc.at("action") == "services" && !doc.at("services").is_null())
        check(doc.at("services").size() == kConfigurableServiceCount, "all 19 rows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInput input = splitInput(data, size);
    FakeContext fake((input.surroundings & 2) ? "y\n" : "n\n");
    prepare(fake, input);
    const std::unique_ptr<RODARCommandLine> commandLine = fake.commandLine(input.args);
    RunContext context = fake.context();
    if (!isForScript(*commandLine) || reachesTheMachine(*commandLine)) return 0;
    const int32_t exitCode = runForScript(*commandLine, context);
    checkDocument(fake.out.str(), exitCode);
    return 0;
}
