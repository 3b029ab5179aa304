// The clear-all action run in-process against the fake context, whose
// enumeration fails where a test asks it to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "perf/clear_all_overrides.h"
#include "support/fake_context.h"
#include "support/records.h"
#include "support/tool_text.h"

namespace {

using Removal = std::pair<std::string, std::string>;  // (system, service)

class ClearAll : public ::testing::Test {
  protected:
    FakeContext fake;

    // Overrides for every listed system and the global level.
    void seedOverrides(const std::vector<std::string>& systems) {
        for (const std::string& system : systems)
            for (int id = 0; id < 19; ++id)
                fake.store->seed(system, std::to_string(id), patternRecord(42));
        for (int id = 0; id < 19; ++id) fake.store->seed("", std::to_string(id), patternRecord(7));
    }

    bool run(const std::string& answer) {
        fake.in.clear();
        fake.in.str(answer);
        fake.clearOutput();
        auto commandLine = fake.commandLine({"/CLR"});
        RunContext context = fake.context();
        return clearAllOverrides(*commandLine, context);
    }

    std::vector<Removal> removals() const {
        std::vector<Removal> found;
        for (const StoreCall& call : fake.store->callsOf(StoreOperation::Remove))
            found.emplace_back(call.system, call.service);
        return found;
    }

    // The nineteen removals of each level named, ids 0 to 18 in order.
    static std::vector<Removal> removalsOf(const std::vector<std::string>& systems) {
        std::vector<Removal> r;
        for (const std::string& s : systems)
            for (int id = 0; id < 19; ++id) r.emplace_back(s, std::to_string(id));
        return r;
    }

    // The removals one by one of a sweep over these levels: none on a store
    // that keeps its changes for the commit, where the one removal of every
    // override that ends the sweep does their work.
    std::vector<Removal> sweptOneByOne(const std::vector<std::string>& systems) const {
        return fake.store->keepsChangesOnRollback ? removalsOf(systems) : std::vector<Removal>{};
    }

    std::string listing(const std::string& lines) const {
        return std::string(kClearAllPrompt) + kClearAllHeading + lines + kGlobalOverridesLine;
    }
};

class ClearAllKinds : public ClearAll, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override { fake.store->keepsChangesOnRollback = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(OnAStoreThatUndoesAndOneThatKeeps, ClearAllKinds, ::testing::Bool());

TEST_P(ClearAllKinds, ListsEveryEnvironmentAndSystemThenClearsTheGlobalLevel) {
    fake.store->addEnvironment("PROD", {"HostA", "HostB"});
    fake.store->addEnvironment("EMPTY", {});
    fake.store->addEnvironment("TEST", {"HostA", "HostC"}, true);
    seedOverrides({"HostA", "HostB", "HostC"});
    run("y\n");
    EXPECT_EQ(fake.out.str(), listing("  PROD\n     HostA\n     HostB\n"
                                      "  EMPTY\n"
                                      "  TEST\n     HostA\n     HostC\n"));
    EXPECT_EQ(fake.err.str(), "");
    // On the registry HostA is listed in two environments and cleared twice,
    // the same way.
    EXPECT_EQ(removals(), sweptOneByOne({"HostA", "HostB", "HostA", "HostC", ""}));
    EXPECT_EQ(fake.store->callsOf(StoreOperation::RemoveAll).size(), 1u);
    EXPECT_TRUE(fake.store->overrides().empty());
    EXPECT_EQ(fake.systems.opened, (std::vector<std::string>{"PROD", "EMPTY", "TEST"}));
    EXPECT_EQ(fake.systems.closed, fake.systems.opened);
    EXPECT_EQ(fake.systems.reservedValues, (std::vector<uint32_t>(3, 0)));
    // Every read offers the whole 256-character buffer.
    EXPECT_EQ(fake.systems.readSizes, (std::vector<uint32_t>(2 * 7, 256)));
}

TEST_P(ClearAllKinds, WithNoEnvironmentsOnlyTheGlobalLevelIsCleared) {
    seedOverrides({});
    run("Yes\n");
    EXPECT_EQ(fake.out.str(), listing(""));
    EXPECT_EQ(removals(), sweptOneByOne({""}));
    EXPECT_TRUE(fake.store->overrides().empty());
}

// Nothing is written, and the store is not even opened.
TEST_F(ClearAll, DeclinedAnswersChangeNothingAndPrintNothingAfterThePrompt) {
    fake.store->addEnvironment("PROD", {"HostA"}, true);
    seedOverrides({"HostA"});
    const auto before = fake.store->overrides();
    for (const std::string& answer :
         std::vector<std::string>{"n\n", "N", "ok\n", "ok", "1\n", "1", "", "  \n\n ", "\n \n",
                                  " N y", std::string(70000, 'x'), std::string(1 << 20, 'N')}) {
        run(answer);
        EXPECT_EQ(fake.out.str(), kClearAllPrompt) << answer.substr(0, 10);
        EXPECT_EQ(fake.err.str(), "") << answer.substr(0, 10);
    }
    EXPECT_FALSE(fake.storeOpened());
    EXPECT_TRUE(fake.store->calls().empty());
    EXPECT_EQ(fake.store->overrides(), before);
}

TEST_P(ClearAllKinds, EnumerationFailuresAreReportedOnStandardErrorAndTheRunGoesOn) {
    fake.store->addEnvironment("NOOPEN", {"HostX"});
    fake.store->addEnvironment("ENDED", {"HostY"});
    fake.store->addEnvironment("BADREAD", {"HostA", "HostB"});
    fake.store->addEnvironment("NONAME", {"HostZ"});
    fake.store->addEnvironment("LAST", {"HostC"});
    fake.systems.failures["NOOPEN"].open = 4;
    fake.systems.failures["ENDED"].open = results::kEndOfList;  // an empty list, not an error
    fake.systems.failures["BADREAD"].read = 4294967295u;
    fake.systems.failures["BADREAD"].readFailsAfter = 1;
    fake.systems.failures["NONAME"].name = 1234;
    run("y\n");
    EXPECT_EQ(fake.out.str(),
              listing("  NOOPEN\n  ENDED\n  BADREAD\n     HostA\n  LAST\n     HostC\n"));
    EXPECT_EQ(fake.err.str(),
              clearAllErrorLine("4") + clearAllErrorLine("4294967295") + clearAllErrorLine("1234"));
    EXPECT_EQ(removals(), sweptOneByOne({"HostA", "HostC", ""}));
    // Only lists that opened are closed, the one whose reading failed included.
    EXPECT_EQ(fake.systems.opened, (std::vector<std::string>{"BADREAD", "LAST"}));
    EXPECT_EQ(fake.systems.closed, fake.systems.opened);
}

TEST_F(ClearAll, AnEnvironmentNameThatDoesNotFitIsSkippedNotCut) {
    fake.store->addEnvironment(std::string(60, 'E'), {"HostA"});
    fake.store->addEnvironment("PROD", {"HostB"});
    run("y\n");
    EXPECT_EQ(fake.out.str(), listing("  PROD\n     HostB\n"));
    EXPECT_EQ(fake.err.str(), clearAllErrorLine(std::to_string(results::kBufferTooSmall)));
    EXPECT_EQ(removals(), sweptOneByOne({"HostB", ""}));
}

// A store no environment lists any more keeps no override either: no run
// could reach it, and it would come back into force with its system.
TEST_F(ClearAll, OverridesOfSystemsNoEnvironmentListsGoSilently) {
    fake.store->addEnvironment("PROD", {"HostA"}, true);
    seedOverrides({"HostA", "Retired"});
    fake.store->seed("Retired", "7", patternRecord(1));
    EXPECT_TRUE(run("y\n"));
    EXPECT_EQ(fake.out.str(), listing("  PROD\n     HostA\n"));
    EXPECT_TRUE(fake.store->overrides().empty());
    EXPECT_EQ(fake.store->callsOf(StoreOperation::RemoveAll).size(), 1u);
    EXPECT_EQ(fake.store->calls().back().operation, StoreOperation::Commit);
}

// The sweep is one unit: the lock comes before the listing, so a run that
// cannot have the store lists nothing as removed.
TEST_F(ClearAll, AStoreThatCannotBeHadListsNothing) {
    for (const uint32_t failure : {results::kLockTimeout, results::kStoreUnavailable}) {
        SCOPED_TRACE(failure);
        FakeContext other("y\n");
        other.store->addEnvironment("PROD", {"HostA"}, true);
        other.store->seed("HostA", "4", patternRecord(1));
        other.store->fail(StoreOperation::Begin, {failure, 0});
        auto commandLine = other.commandLine({"/CLR"});
        RunContext context = other.context();
        EXPECT_FALSE(clearAllOverrides(*commandLine, context));
        EXPECT_EQ(other.out.str(), kClearAllPrompt);
        EXPECT_EQ(other.err.str(), std::string("*ERROR* ") + MemoryStore::kWhere + ": " +
                                       MemoryStore::kFailureReason + "\n");
        EXPECT_TRUE(other.store->callsOf(StoreOperation::Remove).empty());
        EXPECT_TRUE(other.store->stored("HostA", "4").has_value());
    }
}

// The first removal that fails ends the sweep: a store that undoes is left
// as it was and lists nothing, one that cannot (the registry) keeps what
// went before it and lists each system as the sweep reached it. The one
// that undoes makes its removals in the sweep's last statement.
TEST_F(ClearAll, AFailedRemovalEndsTheSweep) {
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "a store that keeps" : "a store that undoes");
        FakeContext other("y\n");
        other.store->keepsChangesOnRollback = keeps;
        other.store->addEnvironment("PROD", {"HostA", "HostB", "HostC"}, true);
        for (const char* system : {"HostA", "HostB", "HostC"})
            other.store->seed(system, "4", patternRecord(1));
        if (keeps)
            other.store->fail(StoreOperation::Remove, {results::kDiskFull, 19 + 4});
        else
            other.store->fail(StoreOperation::RemoveAll, {results::kDiskFull, 0});
        auto commandLine = other.commandLine({"/CLR"});
        RunContext context = other.context();
        EXPECT_FALSE(clearAllOverrides(*commandLine, context));
        EXPECT_EQ(other.out.str(), keeps ? std::string(kClearAllPrompt) + kClearAllHeading +
                                               "  PROD\n     HostA\n     HostB\n"
                                         : std::string(kClearAllPrompt));
        EXPECT_EQ(other.store->callsOf(StoreOperation::Remove).size(), keeps ? 19u + 5u : 0u);
        EXPECT_EQ(other.store->stored("HostA", "4").has_value(), !keeps);
        EXPECT_TRUE(other.store->stored("HostB", "4").has_value());
        EXPECT_TRUE(other.store->stored("HostC", "4").has_value());
        EXPECT_EQ(other.err.str(), std::string("*ERROR* ") + MemoryStore::kWhere + ": " +
                                       MemoryStore::kFailureReason + "\n");
    }
}

// A commit that fails undoes the whole sweep, and the run says so and lists
// no system: the listing waits for the commit.
TEST_F(ClearAll, AFailedCommitLeavesTheStoreAsItWasAndListsNothing) {
    fake.store->addEnvironment("PROD", {"HostA"}, true);
    seedOverrides({"HostA"});
    const auto before = fake.store->overrides();
    fake.store->fail(StoreOperation::Commit);
    EXPECT_FALSE(run("y\n"));
    EXPECT_EQ(fake.out.str(), kClearAllPrompt);
    EXPECT_EQ(fake.store->overrides(), before);
    EXPECT_NE(fake.err.str(), "");
}

}  // namespace
