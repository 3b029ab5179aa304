// Feeds arbitrary command lines through the tool's command line and the
// ServiceSettings action, against an in-memory store and a socket library
// whose answers are fixed, and checks what must hold for every input.
//
// Input: the arguments after the program name, separated by NUL or newline
// bytes. A first byte of 1, 2 or 3 is not an argument but picks a variant of
// the surroundings: 1 a store whose every operation fails, 2 a store with no
// active environment, 3 a machine without an IPv6 stack.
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

#include "cmdline/rodar_command_line.h"
#include "perf/apply_service_settings.h"
#include "perf/perf_settings_record.h"
#include "perf/service_catalog.h"
#include "support/fake_sockets.h"
#include "support/memory_store.h"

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

StoredRecord storedOf(const PerfSettingsRecord& record) {
    StoredRecord stored;
    std::memcpy(stored.data(), &record, kPerfRecordLength);
    return stored;
}

PerfSettingsRecord recordOf(const StoredRecord& stored) {
    PerfSettingsRecord record;
    std::memcpy(&record, stored.data(), kPerfRecordLength);
    return record;
}

PerfSettingsRecord seededRecord(uint32_t seed) {
    PerfSettingsRecord r{};
    r.storeWord0 = 0x31465056u + seed;
    r.sendCacheSize = 4000 + seed;
    r.sendThreshold = 400;
    r.storeWord3 = 0xDEADBEEFu ^ seed;
    r.sendBufferSize = seed % 2 ? 0xFFFFFFFFu : 0;
    r.receiveBufferSize = 65536;
    r.optionFlags = 0x101u | (seed % 3 ? kNagleFlag : kKeepaliveFlag);
    r.sendTimeout = seed * 999;
    r.receiveTimeout = 30000;
    r.maxSendSize = 0x7FFFFFFEu + seed % 3;
    for (uint32_t i = 0; i < 5; ++i) r.storeWords10to14[i] = 0xA0A0A0A0u + seed + i;
    return r;
}

std::shared_ptr<MemoryStore> storeFor(Surroundings surroundings) {
    auto store = std::make_shared<MemoryStore>();
    store->environments = {{"PROD", {"HostA", "sys2", ""}}, {"TEST", {"HostB"}}};
    store->active = surroundings == Surroundings::NoActiveEnvironment ? "" : "PROD";
    store->overrides[{"", "3"}] = storedOf(seededRecord(1));
    store->overrides[{"hosta", "4"}] = storedOf(seededRecord(2));
    store->overrides[{"hostb", "5"}] = storedOf(seededRecord(3));
    store->overrides[{"", "18"}] = storedOf(seededRecord(4));
    if (surroundings == Surroundings::FailingStore) store->failWith = kStoreUnavailable;
    return store;
}

FakeSockets socketsFor(Surroundings surroundings) {
    FakeSockets sockets;
    sockets.setUsualStack(8192, 65536);
    if (surroundings == Surroundings::NoIpv6) sockets.families[sock::kAfInet6] = false;
    return sockets;
}

bool isKnownMode(ToolMode mode) {
    switch (mode) {
        case ToolMode::Usage:
        case ToolMode::HelpDetails:
        case ToolMode::InvalidSyntax:
        case ToolMode::MachineKeepAlive:
        case ToolMode::ServiceSettings:
        case ToolMode::ClearAll:
            return true;
    }
    return false;
}

void checkClassification(const RODARCommandLine& c) {
    check(isKnownMode(c.mode), "mode is one of six");
    if (c.hasHelpDetails()) check(c.mode == ToolMode::HelpDetails, "HELPDETAILS decides first");
    if (c.switchList.empty())
        check(c.mode == ToolMode::Usage || c.mode == ToolMode::HelpDetails, "no switch: usage");
    const bool acting = c.mode == ToolMode::MachineKeepAlive ||
                        c.mode == ToolMode::ServiceSettings || c.mode == ToolMode::ClearAll;
    if (acting) check(c.hasActionSwitch() && !c.hasBadSwitch(), "an action has a clean line");
    if (c.mode == ToolMode::MachineKeepAlive) check(c.hasMachineKeepalive(), "MKA present");
    if (c.mode == ToolMode::ServiceSettings)
        check(c.hasServiceList() && !c.hasMachineKeepalive(), "SVC present, MKA absent");
    if (c.mode == ToolMode::ClearAll)
        check(c.hasClearAll() && !c.hasServiceList() && !c.hasMachineKeepalive(), "CLR alone");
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
    for (const auto& entry : store.overrides)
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

void checkServiceSettings(RODARCommandLine& c, MemoryStore& store, Surroundings surroundings) {
    FakeSockets sockets = socketsFor(surroundings);
    const auto before = store.overrides;
    const std::set<OwnedWords> known = knownStoreWords(c, store);

    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* savedErr = std::cerr.rdbuf(err.rdbuf());
    const int32_t exitCode = applyServiceSettings(c, sockets);
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);

    check(exitCode >= 0 && exitCode <= 19, "exit code 0 to 19");
    if (exitCode == 0) check(store.overrides == before, "no service handled, nothing written");
    if (c.hasSystemName() && !c.systemExists())
        check(exitCode == 0, "an unknown system changes nothing");
    for (const auto& entry : store.overrides)
        check(known.count(storeOwnedWordsOf(recordOf(entry.second))) == 1,
              "store-owned words travel unchanged");
    check(err.str().empty(), "nothing on standard error");
    check(sockets.starts == sockets.cleanups && sockets.opened == sockets.closed,
          "every socket and library start is released");

    const std::string text = out.str();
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
    std::vector<const char*> argv{"dravolin"};
    for (const std::string& a : input.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    std::shared_ptr<MemoryStore> store = storeFor(input.surroundings);
    RODARCommandLine commandLine(static_cast<int>(argv.size() - 1), argv.data(), store);
    checkClassification(commandLine);
    checkLookups(commandLine);
    checkAccessors(commandLine);
    checkServiceSettings(commandLine, *store, input.surroundings);
    return 0;
}
