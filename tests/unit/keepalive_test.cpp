// The machine keepalive action run in-process against registry values in
// memory: the calls it makes and their order, the values written, its
// result, and what it shows.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "keepalive/machine_keepalive.h"
#include "ostrel/registry_value.h"
#include "support/fake_context.h"
#include "support/tool_text.h"

namespace {

// A result the fake registry is told to give for one operation. The value name is empty for the
// begin and end of a unit, which concern no single value.
struct Failure {
    RegistryOperation operation;
    const char* valueName;
    uint32_t result;
};

// One run from its arguments to everything it leaves behind. The result is empty when the values
// given were invalid and no change was tried, 0 when the change succeeded, and otherwise the first
// failure's code. Rows that expect no error text leave out err.
struct KeepaliveCase {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, uint32_t> before;  // the values held before the run
    std::vector<Failure> failures;
    std::vector<std::string> calls;
    std::string out;
    std::optional<int32_t> result;
    std::string err{};  // each failed write or deletion, said with its reason
};

// In seconds these are a start of 600 and a frequency of 30, so a run that changes nothing shows
// 30 and 600.
const std::map<std::string, uint32_t> kHeld = {{"KeepAliveTime", 600000},
                                               {"KeepAliveInterval", 30000}};
// A run refused for its values only reads, and does so outside a unit: no begin or end is
// expected.
const std::vector<std::string> kReads = {"read KeepAliveTime", "read KeepAliveInterval"};
// The changes are one unit, between its begin and its end; the values in
// force are read at its end, before another run can change them.
const std::vector<std::string> kDeletes = {"begin",
                                           "delete KeepAliveInterval",
                                           "delete KeepAliveTime",
                                           "read KeepAliveTime",
                                           "read KeepAliveInterval",
                                           "end"};

// Takes milliseconds, start first, as the registry calls are made. The switch and the display put
// the frequency first and count in seconds: /MKA:5,7200 becomes writes(7200000, 5000) and
// updated(5, 7200).
std::vector<std::string> writes(uint32_t time, uint32_t interval) {
    return {"begin",
            "write KeepAliveTime " + std::to_string(time),
            "write KeepAliveInterval " + std::to_string(interval),
            "read KeepAliveTime",
            "read KeepAliveInterval",
            "end"};
}

std::string updated(uint32_t frequency, uint32_t start) {
    return kKeepaliveUpdated + keepaliveShown(frequency, start);
}

// Takes the values in force, not the rejected ones, since those are what the run shows under its
// error line.
std::string invalid(uint32_t frequency, uint32_t start) {
    return kKeepaliveInvalid + keepaliveShown(frequency, start);
}

// The values shown are those read back, so a failed write or deletion leaves the held value on
// display: with only the start write failing, /MKA:5,60 shows 5 and 600. An absent or unreadable
// value shows as its default, 1 for the frequency and 7200 for the start. Code 2 from a deletion
// means the value was already gone and counts as success, while code 5 becomes the result. The
// upper limit comes from 32-bit milliseconds: 4294967 seconds is 4294967000, which fits under
// 4294967295.
const KeepaliveCase kCases[] = {
    {"new values are written in milliseconds, start first, then shown",
     {"/MKA:5,7200"},
     kHeld,
     {},
     writes(7200000, 5000),
     updated(5, 7200),
     0},
    {"a third value and the switch's case change nothing",
     {"/mka:5,7200,9"},
     {},
     {},
     writes(7200000, 5000),
     updated(5, 7200),
     0},
    {"the largest values whose milliseconds fit are written",
     {"/MKA:4294967,4294967"},
     {},
     {},
     writes(4294967000u, 4294967000u),
     updated(4294967, 4294967),
     0},
    {"a failed interval write is the result",
     {"/MKA:5,60"},
     kHeld,
     {{RegistryOperation::Write, "KeepAliveInterval", 5}},
     writes(60000, 5000),
     updated(30, 60),
     5,
     "*ERROR* KeepAliveInterval: access denied (5)\n"},
    {"a failed start write is the result, and the interval is still written",
     {"/MKA:5,60"},
     kHeld,
     {{RegistryOperation::Write, "KeepAliveTime", 5},
      {RegistryOperation::Write, "KeepAliveInterval", 87}},
     writes(60000, 5000),
     updated(30, 600),
     5,
     "*ERROR* KeepAliveTime: access denied (5)\n*ERROR* KeepAliveInterval: invalid parameter "
     "(87)\n"},
    {"a failed start write is the result while the frequency written is shown in force",
     {"/MKA:5,60"},
     kHeld,
     {{RegistryOperation::Write, "KeepAliveTime", 5}},
     writes(60000, 5000),
     updated(5, 600),
     5,
     "*ERROR* KeepAliveTime: access denied (5)\n"},
    // A failure that the values themselves did not put in words is still said.
    {"a unit that cannot begin changes nothing, and its failure is the result",
     {"/MKA:5,60"},
     kHeld,
     {{RegistryOperation::BeginUpdate, "", 1460}},
     {"begin", "read KeepAliveTime", "read KeepAliveInterval"},
     updated(30, 600),
     1460,
     "*ERROR* Machine keepalive settings could not all be written: error 1460\n"},
    {"a unit whose end fails gives that failure",
     {"/MKA:5,60"},
     kHeld,
     {{RegistryOperation::EndUpdate, "", 5}},
     writes(60000, 5000),
     updated(5, 60),
     5,
     "*ERROR* Machine keepalive settings could not all be written: access denied (5)\n"},
    {"defaults delete the interval, then the start",
     {"/MKA", "/DFLT"},
     kHeld,
     {},
     kDeletes,
     updated(1, 7200),
     0},
    {"defaults win over values given",
     {"/MKA:5,60", "/DFLT"},
     kHeld,
     {},
     kDeletes,
     updated(1, 7200),
     0},
    {"defaults win over a value that is not a number",
     {"/dflt", "/mka:x"},
     kHeld,
     {},
     kDeletes,
     updated(1, 7200),
     0},
    {"values already absent are what a reset asks for",
     {"/MKA", "/DFLT"},
     kHeld,
     {{RegistryOperation::Delete, "KeepAliveInterval", 2},
      {RegistryOperation::Delete, "KeepAliveTime", 2}},
     kDeletes,
     updated(30, 600),
     0},
    {"the first failed deletion is the result, and what is in force is shown",
     {"/MKA", "/DFLT"},
     kHeld,
     {{RegistryOperation::Delete, "KeepAliveInterval", 2},
      {RegistryOperation::Delete, "KeepAliveTime", 5}},
     kDeletes,
     updated(30, 600),
     5,
     "*ERROR* KeepAliveTime: access denied (5)\n"},
    {"values that cannot be read show as their defaults",
     {"/MKA:0,0"},
     kHeld,
     {{RegistryOperation::Read, "KeepAliveTime", 5},
      {RegistryOperation::Read, "KeepAliveInterval", 2}},
     kReads,
     invalid(1, 7200),
     std::nullopt},
    {"absent values show as their defaults",
     {"/MKA:0,0"},
     {},
     {},
     kReads,
     invalid(1, 7200),
     std::nullopt},
    {"milliseconds show as whole seconds, rounded down",
     {"/MKA:0,0"},
     {{"KeepAliveTime", 1500}, {"KeepAliveInterval", 999}},
     {},
     kReads,
     invalid(0, 1),
     std::nullopt},
    {"a millisecond short of the next second still shows the one before",
     {"/MKA:0,0"},
     {{"KeepAliveTime", 7200999}, {"KeepAliveInterval", 1000}},
     {},
     kReads,
     invalid(1, 7200),
     std::nullopt},
    {"the largest values show in full",
     {"/MKA:0,0"},
     {{"KeepAliveTime", 0xFFFFFFFFu}, {"KeepAliveInterval", 0x80000000u}},
     {},
     kReads,
     invalid(2147483, 4294967),
     std::nullopt},
};

// Expects the held values to survive and be shown, with reads as the only calls and no result.
KeepaliveCase invalidValues(const std::string& value) {
    return {"values out of range or not numbers write nothing",
            {value},
            kHeld,
            {},
            kReads,
            invalid(30, 600),
            std::nullopt};
}

void expectRun(const KeepaliveCase& c) {
    // The first argument goes into the trace because the invalid cases share one description; args
    // must therefore never be empty.
    SCOPED_TRACE(std::string(c.what) + ": " + c.args.front());
    FakeContext fake;
    fake.registry.values = c.before;
    // Planted before the run, so that the action meets the failures while it works.
    for (const Failure& f : c.failures) fake.registry.fail(f.operation, f.valueName, f.result);
    auto commandLine = fake.commandLine(c.args);
    RunContext context = fake.context();
    EXPECT_EQ(setMachineKeepalive(*commandLine, context), c.result);
    // Compares the whole sequence, so an extra, missing or reordered call fails the case even when
    // the final values are right.
    EXPECT_EQ(fake.registry.calls(), c.calls);
    EXPECT_EQ(fake.out.str(), c.out);
    EXPECT_EQ(fake.err.str(), c.err);
    // Machine keepalive lives in the registry alone, so the override store must stay unopened.
    EXPECT_FALSE(fake.storeOpened());
}

TEST(MachineKeepalive, SetsResetsAndShowsTheValuesInTheirOrder) {
    for (const KeepaliveCase& c : kCases) expectRun(c);
}

// Both values must be present, numeric and from 1 to 4294967. One second more, 4294968, would need
// 4294968000 milliseconds, past the 32-bit maximum of 4294967295. Each bad value is tried beside a
// good one, in either position, to show that one is enough to refuse both. The bare switch is
// refused here too, because without /DFLT it asks for no reset.
TEST(MachineKeepalive, InvalidValuesGiveTheErrorLineAndWriteNothing) {
    for (const char* value :
         {"/MKA", "/MKA:", "/MKA:5", "/MKA:x,60", "/MKA:-5,60", "/MKA:0,60", "/MKA:5,0",
          "/MKA:5,-60", "/MKA:,60", "/MKA:4294968,60", "/MKA:60,4294968", "/MKA:60,99999999999",
          "/MKA:99999999999,60", "/MKA:60,-99"})
        expectRun(invalidValues(value));
}

}  // namespace
