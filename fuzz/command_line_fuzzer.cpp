// Feeds arbitrary command lines through the tool's command line and the
// ServiceSettings action, in the fake context of the in-process tests (an
// in-memory store, a socket library whose answers are fixed), and checks what
// must hold for every input.
//
// Input: the arguments after the program name, separated by NUL or newline
// bytes. A first byte of 1, 2 or 3 is not an argument but picks a variant of
// the surroundings: 1 a store whose every operation fails, 2 a store with no
// active environment, 3 a machine without an IPv6 stack.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cmdline/number_values.h"
#include "cmdline/rodar_command_line.h"
#include "ostrel/perf_record.h"
#include "perf/apply_service_settings.h"
#include "perf/service_catalog.h"
#include "support/fake_context.h"
#include "support/records.h"

namespace {

enum class Surroundings { Usual, FailingStore, NoActiveEnvironment, NoIpv6 };

struct FuzzInput {
    Surroundings surroundings = Surroundings::Usual;
    std::vector<std::string> args;
};

void check(bool condition, const char* what) {
    if (condition) return;
    std::cerr << "invariant broken: " << what << std::endl;
    std::abort();
}

FuzzInput splitInput(const uint8_t* data, size_t size) {
    FuzzInput input;
    size_t start = 0;
    if (size > 0 && data[0] >= 1 && data[0] <= 3) {
        input.surroundings = static_cast<Surroundings>(data[0]);
        start = 1;
    }
    std::string piece;
    for (size_t i = start; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0' || c == '\n') {
            input.args.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (start < size) input.args.push_back(piece);
    return input;
}

void prepare(FakeContext& fake, Surroundings surroundings) {
    MemoryStore& store = *fake.store;
    store.addEnvironment("PROD", {"HostA", "sys2", ""},
                         surroundings != Surroundings::NoActiveEnvironment);
    store.addEnvironment("TEST", {"HostB"});
    store.seed("", "3", storedOf(everyWordSet(1)));
    store.seed("HostA", "4", storedOf(everyWordSet(2)));
    store.seed("HostB", "5", storedOf(everyWordSet(3)));
    store.seed("", "18", storedOf(everyWordSet(4)));
    if (surroundings == Surroundings::FailingStore)
        store.failEveryOperation(results::kStoreUnavailable);
    fake.sockets.setUsualStack(8192, 65536);
    if (surroundings == Surroundings::NoIpv6) fake.sockets.families[sock::kAfInet6] = false;
}

bool isKnownMode(ToolMode mode) {
    switch (mode) {
        case ToolMode::Usage:
        case ToolMode::HelpDetails:
        case ToolMode::InvalidSyntax:
        case ToolMode::MachineKeepAlive:
        case ToolMode::ServiceSettings:
        case ToolMode::ClearAll:
        case ToolMode::Version:
        case ToolMode::Apply:
        case ToolMode::Export:
            return true;
    }
    return false;
}

void checkClassification(const RODARCommandLine& c) {
    check(isKnownMode(c.mode), "mode is one of nine");
    if (c.hasHelpDetails()) check(c.mode == ToolMode::HelpDetails, "HELPDETAILS decides first");
    if (c.switchList.empty())
        check(c.mode == ToolMode::Usage || c.mode == ToolMode::HelpDetails, "no switch: usage");
    const bool acting = c.mode == ToolMode::MachineKeepAlive ||
                        c.mode == ToolMode::ServiceSettings || c.mode == ToolMode::ClearAll ||
                        c.mode == ToolMode::Version || c.mode == ToolMode::Apply ||
                        c.mode == ToolMode::Export;
    if (acting) check(c.hasActionSwitch() && !c.hasBadSwitch(), "an action has a clean line");
    if (c.mode == ToolMode::MachineKeepAlive) check(c.hasMachineKeepalive(), "MKA present");
    if (c.mode == ToolMode::ServiceSettings)
        check(c.hasServiceList() && !c.hasMachineKeepalive(), "SVC present, MKA absent");
    if (c.mode == ToolMode::ClearAll)
        check(c.hasClearAll() && !c.hasServiceList() && !c.hasMachineKeepalive(), "CLR alone");
    if (c.mode == ToolMode::Version)
        check(c.hasVersion() && !c.hasClearAll() && !c.hasServiceList() && !c.hasMachineKeepalive(),
              "VERSION alone");
    if (acting) check(c.isFormatValid(), "an action has a format it knows");
    if (c.mode == ToolMode::Apply)
        check(c.hasApply() && !c.getApplyPath().empty() && !c.hasExport() && !c.hasVersion() &&
                  !c.hasServiceList() && !c.hasMachineKeepalive() && !c.hasClearAll() &&
                  !c.hasSystemName() && !c.hasSendCache() && !c.hasDefaults(),
              "APPLY alone, with a path");
    if (c.mode == ToolMode::Export)
        check(c.hasExport() && !c.hasApply() && !c.hasVersion() && !c.hasServiceList() &&
                  !c.hasMachineKeepalive() && !c.hasClearAll() && !c.hasSystemName() &&
                  !c.hasRemove() && !c.isDryRun(),
              "EXPORT alone");
}

// The C library's reading of a decimal number (blanks, one sign, digits up
// to the first other character), held to the 32-bit range.
int32_t decimalOf(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool isNumberText(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

// The pieces of a list value, split at every comma.
std::vector<std::string> piecesOf(const std::string& value) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
        pieces.push_back(value.substr(start, comma - start));
    pieces.push_back(value.substr(start));
    return pieces;
}

// A piece followed by a comma counts only when it is all digits; the last
// piece is read as atoi reads it.
int32_t integerOf(const std::vector<std::string>& pieces, size_t i) {
    if (i + 1 == pieces.size()) return decimalOf(pieces[i]);
    return isNumberText(pieces[i], "0123456789") ? decimalOf(pieces[i]) : 0;
}

// The lookups against a second reading of the value, made here.
void checkValueReadings(const RODARCommandLine& c, const char* name, const std::string& value) {
    const int32_t number = c.getOptionInt(name, 77);
    if (value.empty() || !isNumberText(value, "-0123456789"))
        check(number == 77, "a value that is not a number gives the default");
    else
        check(number == decimalOf(value), "getOptionInt reads the value as atoi does");
    if (value.empty()) return;
    const std::vector<std::string> pieces = piecesOf(value);
    std::string a, b;
    const uint32_t texts = c.getOptionStrings(name, &a, &b, static_cast<std::string*>(nullptr));
    check(texts == (pieces.size() > 1 ? 2u : 1u), "one text per piece, two at most");
    check(a == pieces[0], "the first piece goes to the first text");
    if (texts == 2) check(b == pieces[1], "the second piece only goes to the second text");
    int32_t x = 11, y = 12;
    const uint32_t ints = c.getOptionInts(name, &x, &y, static_cast<int32_t*>(nullptr));
    check(ints == texts, "as many integers as texts");
    check(x == integerOf(pieces, 0), "the first integer");
    if (ints == 2) check(y == integerOf(pieces, 1), "the second integer");
}

// Every lookup scans the unchanged list again, so asking twice must agree.
void checkLookups(const RODARCommandLine& c) {
    static const char* const names[] = {
        "HELP", "?",   "HELPDETAILS", "MKA", "DFLT", "SVC", "SYS", "RMV", "SETTO", "SC", "SMX",
        "KA",   "NGL", "WSS",         "WSR", "RT",   "ST",  "CLR", "",    "svc:x", "s"};
    for (const char* name : names) {
        std::string value = "unset";
        const bool found = c.findOption(name, &value);
        check(found == c.findOption(name), "findOption agrees with itself");
        if (!found) check(value == "unset", "an absent switch assigns nothing");
        if (found) checkValueReadings(c, name, value);
        const std::string text = c.getOptionString(name, "dflt");
        if (found && !value.empty())
            check(text == value, "getOptionString gives the value");
        else
            check(text == "dflt", "getOptionString gives the default");
        check(c.getOptionInt(name, 77) == c.getOptionInt(name, 77), "getOptionInt agrees");
        std::string a = "a", b = "b";
        const uint32_t texts = c.getOptionStrings(name, &a, &b, static_cast<std::string*>(nullptr));
        check(texts <= 2, "at most one text per target");
        if (texts < 2) check(b == "b", "an unassigned text target keeps its value");
        int32_t x = 11, y = 12;
        const uint32_t ints = c.getOptionInts(name, &x, &y, static_cast<int32_t*>(nullptr));
        check(ints <= 2, "at most one integer per target");
        if (ints < 2) check(y == 12, "an unassigned integer target keeps its value");
        if (ints == 0) check(x == 11, "no assignment without a value");
    }
}

void checkAccessors(RODARCommandLine& c) {
    std::string services[RODARCommandLine::kServiceNameSlots];
    check(c.getServiceNames(services) <= 19, "at most 19 service names");
    check(c.isSetToValid() == (c.getSetTo() >= 0 && c.getSetTo() <= 18), "SETTO rule");
    check(c.isKeepaliveValid() == (c.getKeepalive() == 0 || c.getKeepalive() == 1), "KA rule");
    check(c.isNagleValid() == (c.getNagle() == 0 || c.getNagle() == 1), "NGL rule");
    int32_t cache = 8192, threshold = 0;
    check(c.getSendCache(&cache, &threshold) <= 2, "two send cache values at most");
    check(
        c.isSendCacheValid() == (static_cast<uint32_t>(cache) >= static_cast<uint32_t>(threshold)),
        "SC rule");
    if (!c.hasMaxSend()) check(c.getMaxSend() == 2147483647, "SMX default");
    if (!c.hasSendBuffer()) check(c.getSendBuffer() == -1, "WSS default");
    if (!c.hasReceiveBuffer()) check(c.getReceiveBuffer() == -1, "WSR default");
    if (!c.hasReceiveTimeout()) check(c.getReceiveTimeout() == 0, "RT default");
    if (!c.hasSendTimeout()) check(c.getSendTimeout() == 0, "ST default");
    int32_t frequency = 1, start = 2;
    check(c.getMachineKeepalive(&frequency, &start) <= 2, "two keepalive values at most");
    if (!c.hasSystemName()) check(c.getSystemName().empty(), "no SYS: the global level");
    (void)c.hasDefaults();
    (void)c.hasRemove();
    (void)c.systemExists();
}

using OwnedWords = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

OwnedWords storeOwnedWordsOf(const PerfSettingsRecord& r) {
    return {r.storeWord0,          r.storeWord3,          r.storeWords10to14[0],
            r.storeWords10to14[1], r.storeWords10to14[2], r.storeWords10to14[3],
            r.storeWords10to14[4]};
}

// The words the tool does not own may only ever come from a record that was
// already there: a service's defaults or an override of the fixture.
std::set<OwnedWords> knownStoreWords(RODARCommandLine& c, const MemoryStore& store) {
    std::set<OwnedWords> known;
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        PerfSettingsRecord defaults{};
        c.perfConfig.getServiceDefaults(id, &defaults, kPerfRecordLength);
        known.insert(storeOwnedWordsOf(defaults));
    }
    for (const auto& entry : store.overrides())
        known.insert(storeOwnedWordsOf(recordOf(entry.second)));
    return known;
}

size_t countLines(const std::string& text, const std::string& prefix) {
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

// The rows between the head's dashed rule and the foot's rule.
std::vector<std::string> tableRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 14, "-------------+") == 0) {
            inTable = true;
        } else if (inTable && line.compare(0, 10, "==========") == 0) {
            break;
        } else if (inTable) {
            rows.push_back(line);
        }
    }
    return rows;
}

void checkServiceSettings(RODARCommandLine& c, FakeContext& fake, Surroundings surroundings) {
    const MemoryStore& store = *fake.store;
    const auto before = store.overrides();
    const std::set<OwnedWords> known = knownStoreWords(c, store);

    fake.clearOutput();
    RunContext context = fake.context();
    const int32_t exitCode = applyServiceSettings(c, context);

    check(exitCode >= 0 && exitCode <= 19, "exit code 0 to 19");
    if (exitCode == 0) check(store.overrides() == before, "no service handled, nothing written");
    if (c.hasSystemName() && !c.systemExists())
        check(exitCode == 0, "an unknown system changes nothing");
    for (const auto& entry : store.overrides())
        check(known.count(storeOwnedWordsOf(recordOf(entry.second))) == 1,
              "store-owned words travel unchanged");
    const FakeSockets& sockets = fake.sockets;
    check(sockets.starts == sockets.cleanups && sockets.opened == sockets.closed,
          "every socket and library start is released");

    const std::string text = fake.out.str();
    // Standard error begins with a warning line for each value that is not
    // a number, whatever else the run says there.
    std::string warned;
    for (const std::string& warning : valuesNotNumbers(c)) warned += "*WARNING* " + warning + "\n";
    const std::string said = fake.err.str();
    check(said.compare(0, warned.size(), warned) == 0, "each value that is not a number is said");
    const std::string err = said.substr(std::min(warned.size(), said.size()));
    if (surroundings == Surroundings::FailingStore) {
        // A store that cannot be used is said once, and no report shows
        // built-in defaults as if they were in force.
        check(err.empty() || (countLines(err, "*ERROR* ") == 1 && err.find('\n') == err.size() - 1),
              "a failing store is said once, on one line");
        check(exitCode == 0, "nothing is stored in a failing store");
        check(countLines(text, "Current Configuration: ") == 0, "no report of a failing store");
        return;
    }
    check(err.empty(), "nothing else on standard error");
    check(countLines(text, "Current Configuration: ") == 1, "one configuration line");
    check(countLines(text, "NOTE: ") == 2, "two notes");
    const std::vector<std::string> rows = tableRows(text);
    const size_t stackRows = surroundings == Surroundings::NoIpv6 ? 1 : 2;
    check(rows.size() == kConfigurableServiceCount + stackRows, "one row per service and stack");
    for (const std::string& row : rows) check(row.size() >= 81, "a row is 81 characters or more");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInput input = splitInput(data, size);
    FakeContext fake;
    prepare(fake, input.surroundings);
    const std::unique_ptr<RODARCommandLine> commandLine = fake.commandLine(input.args);
    checkClassification(*commandLine);
    checkLookups(*commandLine);
    checkAccessors(*commandLine);
    checkServiceSettings(*commandLine, fake, input.surroundings);
    return 0;
}
