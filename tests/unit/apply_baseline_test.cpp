// /APPLY in process, on a store in memory that undoes a failed unit (as
// SQLite does) and on one that keeps each change as it is made (as the
// registry does): what a failure part-way leaves, and what the run shows of it.
#include "baseline/apply_baseline.h"

#include <gtest/gtest.h>

#include <fstream>

#include "script/json_document.h"
#include "support/fake_context.h"
#include "support/records.h"
#include "support/temp_dir.h"

namespace {

class ApplyBaselineKinds : public ::testing::TestWithParam<bool> {
  protected:
    FakeContext fake;
    TempDir folder;
    std::string baseline = folder.file("baseline.json");

    void SetUp() override {
        fake.store->keepsChangesOnRollback = GetParam();
        fake.store->addEnvironment("PROD", {"HostA", "HostB"}, true);
        PerfSettingsRecord sqlhost = defaultsOf(4);
        sqlhost.sendCacheSize = 30000;
        sqlhost.storeWord3 = 77;
        fake.store->seed("", "4", storedOf(sqlhost));
        fake.store->seed("HostA", "4", patternRecord(2));
        fake.store->seed("HostA", "5", patternRecord(3));
        fake.store->seed("HostB", "4", patternRecord(4));
        // The global sqlhost changes; every system's override goes.
        std::ofstream(baseline) << R"({"baseline": 1, "overrides": {"global": )"
                                << R"({"4": {"send_cache": 20000}}}})";
    }

    int32_t apply(RunOutput& output, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"/APPLY:" + baseline};
        args.insert(args.end(), extra.begin(), extra.end());
        auto commandLine = fake.commandLine(args);
        RunContext context = fake.context();
        return applyBaseline(*commandLine, context, output);
    }
};

INSTANTIATE_TEST_SUITE_P(OnAStoreThatUndoesAndOneThatKeeps, ApplyBaselineKinds, ::testing::Bool());

TEST_P(ApplyBaselineKinds, AWholeApplyShowsEveryChangeInOrder) {
    RunOutput table;
    EXPECT_EQ(apply(table), 0);
    EXPECT_EQ(fake.out.str(),
              "global  4 sqlhost   changed: send_cache 30000 -> 20000\n"
              "system HostA  4 sqlhost   removed\n"
              "system HostA  5 dbbridge  removed\n"
              "system HostB  4 sqlhost   removed\n"
              "Baseline applied: 4 changes.\n");
    EXPECT_EQ(fake.err.str(), "");
    EXPECT_EQ(fake.store->overrides().size(), 1u);
    // The words outside the nine settings are the replaced record's.
    const PerfSettingsRecord kept = recordOf(*fake.store->stored("", "4"));
    EXPECT_EQ(kept.storeWord3, 77u);
    EXPECT_EQ(kept.sendCacheSize, 20000u);
}

TEST_P(ApplyBaselineKinds, AFailurePartWayShowsAndCountsExactlyWhatTheStoreKept) {
    const bool keeps = GetParam();
    // The second removal fails: the registry keeps the change and the
    // removal before it, SQLite undoes both.
    fake.store->fail(StoreOperation::Remove, {results::kDiskFull, 1});
    RunOutput json;
    json.json = true;
    json.document.action = DocumentAction::Apply;
    EXPECT_EQ(apply(json), 1);
    std::vector<std::string> shown;
    for (const BaselineChange& c : json.document.apply.changes)
        shown.push_back(c.system + "|" + c.serviceText);
    const std::vector<std::string> kept{"|4", "HostA|4"};
    EXPECT_EQ(shown, keeps ? kept : std::vector<std::string>());
    EXPECT_EQ(fake.store->stored("HostA", "4").has_value(), !keeps);
    EXPECT_TRUE(fake.store->stored("HostA", "5").has_value());
    EXPECT_EQ(recordOf(*fake.store->stored("", "4")).sendCacheSize == 20000u, keeps);
    ASSERT_EQ(json.document.errors.size(), 1u);
    EXPECT_EQ(json.document.errors[0].id, ErrorId::StoreWriteFailed);
    EXPECT_EQ(documentExitCode(json.document), 1);

    // In the table format the lines are the same ones, and no summary.
    fake.clearOutput();
    fake.store->fail(StoreOperation::Remove, {results::kDiskFull, 0});
    RunOutput table;
    EXPECT_EQ(apply(table), 1);
    EXPECT_EQ(fake.out.str().find("Baseline"), std::string::npos) << fake.out.str();
    EXPECT_EQ(fake.out.str().find("HostA  5"), std::string::npos) << fake.out.str();
}

}  // namespace
