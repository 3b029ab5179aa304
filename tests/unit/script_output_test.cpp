// The actions in the JSON format, in-process against the fake context: what
// goes into the document instead of standard output, what stays on standard
// error, and the exit code a script reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "keepalive/machine_keepalive.h"
#include "perf/apply_service_settings.h"
#include "perf/clear_all_overrides.h"
#include "script/json_document.h"
#include "script/run_document.h"
#include "support/fake_context.h"
#include "support/records.h"

namespace {

class ScriptOutput : public ::testing::Test {
  protected:
    FakeContext fake{"y\n"};
    RunOutput output;

    void SetUp() override {
        fake.store->addEnvironment("PROD", {"HostA"}, true);
        fake.sockets.setUsualStack(8192, 65536);
        output.json = true;
    }

    std::vector<std::string> errorIds() const {
        std::vector<std::string> ids;
        for (const DocumentError& e : output.document.errors) ids.push_back(errorIdText(e.id));
        return ids;
    }

    nlohmann::json script(const std::vector<std::string>& args, int32_t& exitCode) {
        auto commandLine = fake.commandLine(args);
        fake.clearOutput();
        RunContext context = fake.context();
        exitCode = runForScript(*commandLine, context);
        return nlohmann::json::parse(fake.out.str());
    }
};

TEST_F(ScriptOutput, ServiceErrorsGoIntoTheDocumentAndNothingToStandardOutput) {
    auto commandLine = fake.commandLine({"/SVC:1,nosuch", "/NGL:2", "/SYS:HostA"});
    RunContext context = fake.context();
    EXPECT_EQ(applyServiceSettings(*commandLine, context, output), 1);
    EXPECT_EQ(fake.out.str(), "");
    EXPECT_EQ(fake.err.str(), "");
    EXPECT_EQ(errorIds(), (std::vector<std::string>{"no-such-service", "invalid-nagle"}));
    EXPECT_EQ(output.document.errors[0].name, "nosuch");
    const ServicesDocument& report = output.document.services;
    ASSERT_TRUE(report.reported);
    EXPECT_TRUE(report.systemScope);
    EXPECT_EQ(report.environment, "PROD");
    EXPECT_EQ(report.services.size(), kConfigurableServiceCount);
    EXPECT_TRUE(report.services[1].changed.empty());  // the invalid NGL is not applied
}

TEST_F(ScriptOutput, AStackProbeThatFailsWritesItsLineToStandardErrorAndLeavesItsRowNull) {
    fake.sockets.families[sock::kAfInet] = false;
    fake.sockets.creationError = 10055;  // no buffer space: a failure worth a line
    fake.sockets.families[sock::kAfInet6] = false;
    auto commandLine = fake.commandLine({"/SVC:ALL"});
    RunContext context = fake.context();
    applyServiceSettings(*commandLine, context, output);
    EXPECT_EQ(fake.out.str(), "");
    EXPECT_NE(fake.err.str().find("*ERROR* "), std::string::npos);
    EXPECT_FALSE(output.document.services.ipv4.has_value());
    EXPECT_FALSE(output.document.services.ipv6.has_value());
    EXPECT_TRUE(output.document.errors.empty());
}

TEST_F(ScriptOutput,
       AStoreThatCannotBeUsedLeavesTheReportNullWithItsErrorAndSaysItOnStandardError) {
    fake.store->failEveryOperation(results::kStoreUnavailable);
    int32_t exitCode = -1;
    const nlohmann::json doc = script({"/SVC:4", "/KA:1", "/FO:JSON"}, exitCode);
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(doc["scope"].is_null() && doc["handled"].is_null() && doc["services"].is_null() &&
                doc["stack_defaults"].is_null());
    ASSERT_EQ(doc["errors"].size(), 1u);
    EXPECT_EQ(doc["errors"][0]["id"], "store-unusable");
    EXPECT_EQ("*ERROR* " + doc["errors"][0]["message"].get<std::string>() + "\n", fake.err.str());
}

TEST_F(ScriptOutput, AFailedKeepaliveWriteIsAnErrorWithItsCode) {
    fake.registry.fail(RegistryOperation::Write, "KeepAliveInterval", 5);
    int32_t exitCode = -1;
    const nlohmann::json doc = script({"/MKA:5,600", "/FO:JSON"}, exitCode);
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(doc["errors"].size(), 1u);
    EXPECT_EQ(doc["errors"][0]["id"], "keepalive-write-failed");
    EXPECT_EQ(doc["errors"][0]["code"], 5);
    EXPECT_EQ(doc["request"], (nlohmann::json{{"frequency_s", 5}, {"start_s", 600}}));
}

TEST_F(ScriptOutput, AConfirmedClearListsWhatItRemovedAndCountsTheRecords) {
    fake.store->seed("HostA", "3", storedOf(defaultsOf(3)));
    fake.store->seed("", "4", storedOf(defaultsOf(4)));
    fake.store->seed("", "5", storedOf(defaultsOf(5)));
    int32_t exitCode = -1;
    const nlohmann::json doc = script({"/CLR", "/FO:JSON"}, exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(doc["confirmed"], true);
    EXPECT_EQ(doc["environments"],
              nlohmann::json::parse(R"([{"name": "PROD", "systems": ["HostA"]}])"));
    EXPECT_EQ(doc["global"], true);
    EXPECT_EQ(doc["overrides_removed"], 3);
    // The question goes to standard error, beside the document.
    EXPECT_NE(fake.err.str().find("Proceed? (Y/N) "), std::string::npos);
    EXPECT_TRUE(fake.store->overrides().empty());
}

TEST_F(ScriptOutput, ACommandLineThatCannotBeReadIsOneErrorAndExitsTwenty) {
    int32_t exitCode = -1;
    const nlohmann::json doc = script({"/SVC:1", "/FOO", "/FO:JSON"}, exitCode);
    EXPECT_EQ(exitCode, 20);
    EXPECT_TRUE(doc["action"].is_null());
    EXPECT_EQ(doc["dry_run"], false);
    EXPECT_EQ(doc["errors"],
              nlohmann::json::parse(R"([{"id": "invalid-syntax", "message": "Invalid Syntax"}])"));
}

// A warning is a line on standard error in both formats and, for a script,
// its text in the document's warnings; a keepalive document keeps that key
// for the files that win at boot.
TEST_F(ScriptOutput, AWarningIsALineOnStandardErrorAndItsTextInTheDocument) {
    struct Case {
        const char* what;
        bool json;
        std::optional<DocumentAction> action;
        bool listed;
    };
    const Case cases[] = {
        {"a table run says it on standard error only", false, DocumentAction::Export, false},
        {"a script's document lists it as well", true, DocumentAction::Export, true},
        {"a keepalive document keeps its own warnings", true, DocumentAction::Keepalive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOutput run;
        run.json = c.json;
        run.document.action = c.action;
        std::ostringstream err;
        run.addWarning(err, "override of service \"42\" left out");
        EXPECT_EQ(err.str(), "*WARNING* override of service \"42\" left out\n");
        const std::string text = jsonDocumentText(run.document, "1.2.3");
        // The key once at most: a parser keeps one of two and hides the other.
        EXPECT_EQ(text.find("\"warnings\""), text.rfind("\"warnings\"")) << text;
        const nlohmann::json doc = nlohmann::json::parse(text);
        if (c.listed)
            EXPECT_EQ(doc["warnings"],
                      nlohmann::json::array({"override of service \"42\" left out"}));
        else
            EXPECT_TRUE(!doc.contains("warnings") || doc["warnings"].empty()) << text;
    }
}

}  // namespace
