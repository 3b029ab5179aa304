// The clear-all action run in-process against an in-memory store and a
// stand-in enumeration whose failures can be chosen.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "perf/clear_all_overrides.h"
#include "platform/system_list.h"
#include "support/command_line.h"
#include "support/memory_store.h"
#include "support/std_streams.h"

namespace {

// Compared as part of the whole output, so line breaks and double spaces count.
const char kPrompt[] =
    "\nProceeding will remove all Velocan performance overrides on the system.  Proceed? (Y/N) "
    "\n";
const char kHeading[] = "Removed all performance overrides from the following: \n";
const char kGlobal[] = "  Global Server Overrides\n";

// Takes the code as text, so a large unsigned value such as 4294967295 is spelled out as the
// output must show it.
std::string errorLine(const std::string& result) {
    return "*ERROR* " + result +
           ": An error occured while removing overrides, operation may not have completed.\n";
}

// Remembers every removal in the order it reached the store.
class RecordingStore : public MemoryStore {
  public:
    std::vector<std::pair<std::string, std::string>> removals;  // (system, service)

    uint32_t removeOverride(const std::string& system, const std::string& service) override {
        // Noted before the base store answers, so a removal that fails is recorded too;
        // AFailingStoreStillReachesTheGlobalStep depends on that.
        removals.emplace_back(system, service);
        return MemoryStore::removeOverride(system, service);
    }
};

// Failures to inject, per environment name.
struct Failures {
    // A code of 0 injects nothing, so an environment without chosen failures behaves normally.
    uint32_t name = 0;
    uint32_t open = 0;
    uint32_t read = 0;
    size_t readFailsAfter = 0;  // systems delivered before the read fails
};

// Lists the store's environments, as the library does, with chosen failures.
class FakeEnumeration : public SystemEnumeration {
  public:
    explicit FakeEnumeration(MemoryStore& store) : store_(store) {}

    // Looked up with operator[], which adds an all-zero entry for an environment the test did not
    // mention.
    std::map<std::string, Failures> failures;
    // Names in call order. A list that was refused is in neither, so comparing the two shows
    // whether each opened list was closed once.
    std::vector<std::string> opened, closed;

    uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) override {
        // An index past the last environment is how the caller learns that the enumeration is
        // over.
        if (index >= store_.environments.size()) return kStoreNotFound;
        const std::string& name = store_.environments[index].name;
        if (uint32_t rc = failures[name].name) {
            // The fill leaves no terminator, so a caller that used the buffer after a failure
            // would show it in the output.
            std::memset(buffer, 'Z', *size);  // a failed lookup may leave junk behind
            return rc;
        }
        // The terminator needs room as well: a name of 60 characters takes 61 bytes.
        if (name.size() + 1 > *size) return kStoreBufferTooSmall;
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return 0;
    }
    uint32_t openSystemList(SystemListHandle* handle, uint32_t reserved,
                            const char* environment) override {
        EXPECT_EQ(reserved, 0u);
        // Returns before anything is recorded, since a list that failed to open must not be
        // expected among the closed ones.
        if (uint32_t rc = failures[environment].open) return rc;
        for (auto& e : store_.environments)
            if (e.name == environment) {
                opened.push_back(environment);
                // The cursor points into the store's environment vector, so a test must not change
                // that vector while a list is open.
                cursors_.push_back({&e, 0});
                *handle = &cursors_.back();
                return 0;
            }
        return kStoreNotFound;
    }
    uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                            uint32_t* size) override {
        // The caller has to offer the full 256 bytes on each read, both as the buffer size and in
        // the size it passes by pointer.
        EXPECT_EQ(bufferSize, 256u);
        EXPECT_EQ(*size, 256u);
        auto* cursor = static_cast<Cursor*>(handle);
        const Failures& f = failures[cursor->environment->name];
        // Tested before the end of the list. With readFailsAfter = 1, the first call delivers
        // system 0 and moves next to 1, and the second call fails even if more systems follow.
        if (f.read != 0 && cursor->next == f.readFailsAfter) return f.read;
        if (cursor->next >= cursor->environment->systems.size()) return kEndOfList;
        const std::string& name = cursor->environment->systems[cursor->next++];
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return 0;
    }
    uint32_t closeSystemList(SystemListHandle handle) override {
        // The cursor stays in the deque, so closing a list twice would show up as a repeated name
        // instead of touching freed memory.
        closed.push_back(static_cast<Cursor*>(handle)->environment->name);
        return 0;
    }

  private:
    struct Cursor {
        MemoryStore::Environment* environment;
        size_t next;
    };
    MemoryStore& store_;
    std::deque<Cursor> cursors_;  // handles stay valid as lists are opened
};

// Store and enumeration live for a whole test, so removals and opened lists add up over several
// run() calls, while out and err are replaced by each run.
class ClearAll : public ::testing::Test {
  protected:
    // Overrides for every listed system and the global level.
    void seedOverrides() {
        StoredRecord record{};
        record[5] = 42;
        for (const auto& e : store->environments)
            for (const auto& s : e.systems)
                for (int id = 0; id < 19; ++id) store->writeOverride(s, std::to_string(id), record);
        // The empty system name stands for the global level, here and in the expected removals.
        for (int id = 0; id < 19; ++id) store->writeOverride("", std::to_string(id), record);
    }

    void run(const std::string& answer) {
        // Built before the streams are replaced, so out and err hold only what comes after, from
        // the action itself.
        auto commandLine = commandLineOf({"/CLR"}, store);
        StdStreams streams(answer);
        clearAllOverrides(*commandLine, enumeration);
        out = streams.out();
        err = streams.err();
    }

    // The nineteen removals of one level, ids 0 to 18 in order.
    static std::vector<std::pair<std::string, std::string>> removalsOf(const std::string& system) {
        std::vector<std::pair<std::string, std::string>> r;
        for (int id = 0; id < 19; ++id) r.emplace_back(system, std::to_string(id));
        return r;
    }

    // Joins the levels in the order given and keeps repeats, because a system listed twice is
    // expected to be cleared twice.
    static std::vector<std::pair<std::string, std::string>> removalsOfEach(
        const std::vector<std::string>& systems) {
        std::vector<std::pair<std::string, std::string>> r;
        for (const auto& s : systems) {
            auto one = removalsOf(s);
            r.insert(r.end(), one.begin(), one.end());
        }
        return r;
    }

    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    // Holds a reference to the store, so it has to be declared after it.
    FakeEnumeration enumeration{*store};
    std::string out, err;
};

TEST_F(ClearAll, ListsEveryEnvironmentAndSystemThenClearsTheGlobalLevel) {
    store->environments = {
        {"PROD", {"HostA", "HostB"}}, {"EMPTY", {}}, {"TEST", {"HostA", "HostC"}}};
    seedOverrides();
    run("y\n");
    EXPECT_EQ(out, std::string(kPrompt) + kHeading +
                       "  PROD\n     HostA\n     HostB\n"
                       "  EMPTY\n"
                       "  TEST\n     HostA\n     HostC\n" +
                       kGlobal);
    EXPECT_EQ(err, "");
    // HostA is listed in two environments and cleared twice, the same way.
    EXPECT_EQ(store->removals, removalsOfEach({"HostA", "HostB", "HostA", "HostC", ""}));
    EXPECT_TRUE(store->overrides.empty());
    EXPECT_EQ(enumeration.opened, (std::vector<std::string>{"PROD", "EMPTY", "TEST"}));
    EXPECT_EQ(enumeration.closed, enumeration.opened);
}

TEST_F(ClearAll, WithNoEnvironmentsOnlyTheGlobalLevelIsCleared) {
    seedOverrides();
    run("Yes\n");
    EXPECT_EQ(out, std::string(kPrompt) + kHeading + kGlobal);
    EXPECT_EQ(store->removals, removalsOf(""));
    EXPECT_TRUE(store->overrides.empty());
}

// Besides plain refusals, the answers cover words that do not start with y, input that ends at
// once, and input of blanks only.
TEST_F(ClearAll, DeclinedAnswersChangeNothingAndPrintNothingAfterThePrompt) {
    store->environments = {{"PROD", {"HostA"}}};
    seedOverrides();
    const auto before = store->overrides;
    for (const std::string answer : {"n\n", "N", "ok\n", "1\n", "", "  \n\n "}) {
        run(answer);
        EXPECT_EQ(out, kPrompt) << answer;
        EXPECT_EQ(err, "") << answer;
    }
    // Checked once after the loop: the store is shared by all the runs, so a removal after any of
    // the answers would still be here.
    EXPECT_TRUE(store->removals.empty());
    EXPECT_EQ(store->overrides, before);
    EXPECT_TRUE(enumeration.opened.empty());
}

// Each environment fails at a different step, and LAST proves that the run gets past them all.
TEST_F(ClearAll, EnumerationFailuresAreReportedOnStandardErrorAndTheRunGoesOn) {
    store->environments = {{"NOOPEN", {"HostX"}},
                           {"ENDED", {"HostY"}},
                           {"BADREAD", {"HostA", "HostB"}},
                           {"NONAME", {"HostZ"}},
                           {"LAST", {"HostC"}}};
    enumeration.failures["NOOPEN"].open = 4;
    enumeration.failures["ENDED"].open = kEndOfList;  // an empty list, not an error
    enumeration.failures["BADREAD"].read = 4294967295u;
    enumeration.failures["BADREAD"].readFailsAfter = 1;
    enumeration.failures["NONAME"].name = 1234;
    run("y\n");
    EXPECT_EQ(out, std::string(kPrompt) + kHeading +
                       "  NOOPEN\n  ENDED\n  BADREAD\n     HostA\n  LAST\n     HostC\n" + kGlobal);
    // The errors come in environment order: the refused open, the broken read, then the failed
    // name. ENDED adds none.
    EXPECT_EQ(err, errorLine("4") + errorLine("4294967295") + errorLine("1234"));
    // HostA was delivered before BADREAD failed, so it is cleared; HostB was never delivered.
    // NONAME has no name to open a list with, so HostZ is left alone.
    EXPECT_EQ(store->removals, removalsOfEach({"HostA", "HostC", ""}));
    // Only lists that opened are closed, the one whose reading failed included.
    EXPECT_EQ(enumeration.opened, (std::vector<std::string>{"BADREAD", "LAST"}));
    EXPECT_EQ(enumeration.closed, enumeration.opened);
}

TEST_F(ClearAll, AnEnvironmentNameThatDoesNotFitIsSkippedNotCut) {
    store->environments = {{std::string(60, 'E'), {"HostA"}}, {"PROD", {"HostB"}}};
    run("y\n");
    // Neither the long name nor its HostA appears: a shortened name could have stood for another
    // environment.
    EXPECT_EQ(out, std::string(kPrompt) + kHeading + "  PROD\n     HostB\n" + kGlobal);
    EXPECT_EQ(err, errorLine(std::to_string(kStoreBufferTooSmall)));
    EXPECT_EQ(store->removals, removalsOfEach({"HostB", ""}));
}

TEST_F(ClearAll, AFailingStoreStillReachesTheGlobalStep) {
    store->failWith = kStoreUnavailable;
    run("y\n");
    EXPECT_EQ(out, std::string(kPrompt) + kHeading + kGlobal);
    // There are no environments here, so these nineteen are the global level's, each one attempted
    // although the store is set to fail.
    EXPECT_EQ(store->removals, removalsOf(""));
}

}  // namespace
