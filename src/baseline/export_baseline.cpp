// The store captured as a baseline: what an apply of it on another PC gives
// the same overrides, so only what an apply can give is in it. A record of a
// service id that no catalog row has, or of a system that no environment
// lists, is left out and named, since an apply could not write it back.
#include "baseline/export_baseline.h"

#include <ostream>
#include <string>

#include "baseline/baseline.h"
#include "baseline/baseline_plan.h"
#include "cmdline/rodar_command_line.h"
#include "os/error_line.h"
#include "os/file_replace.h"
#include "ostrel/results.h"
#include "ostrel/store_session.h"
#include "perf/report_row.h"
#include "perf/service_catalog.h"
#include "script/json_document.h"
#include "script/run_document.h"
#include "services/run_context.h"

namespace {

constexpr int32_t kFailedExit = 1;
constexpr char kGlobalLevelWords[] = "the global level";
constexpr char kUnknownServiceWords[] = "no such service";
constexpr char kUnlistedSystemWords[] = "no environment lists the system";
constexpr char kWrittenText[] = "Baseline written to ";

// Where the export's warnings go: a line on standard error, and the JSON
// document's warnings.
struct Warnings {
    RunOutput& output;
    std::ostream& err;

    void say(const std::string& text) const { output.addWarning(err, text); }
};

std::string levelWords(const ViewLevel& level) {
    return level.system.empty() ? std::string(kGlobalLevelWords) : "system " + level.system;
}

void warnLeftOut(const Warnings& warnings, const ViewLevel& level, const StoredOverride& held,
                 const char* why) {
    warnings.say("override of service \"" + held.key.service + "\" at " + levelWords(level) +
                 " left out of the baseline: " + why);
}

// The services of one level that an apply can give back, by id.
std::vector<BaselineServiceDocument> servicesOf(const ViewLevel& level, bool exported,
                                                const Warnings& warnings) {
    std::vector<BaselineServiceDocument> services;
    for (const StoredOverride* held : level.overrides) {
        const std::optional<uint32_t> id = serviceIdOf(held->key.service);
        if (!id)
            warnLeftOut(warnings, level, *held, kUnknownServiceWords);
        else if (!exported)
            warnLeftOut(warnings, level, *held, kUnlistedSystemWords);
        else
            services.push_back({ServiceCatalog[*id].name, settingsFactsOf(held->record)});
    }
    return services;
}

BaselineDocument baselineOf(const StoreView& view, const Warnings& warnings) {
    const std::vector<ViewLevel> levels = levelsOf(view, runBaselineNames().sameSystem);
    BaselineDocument baseline;
    baseline.global = servicesOf(levels.front(), true, warnings);
    for (size_t i = 1; i < levels.size(); ++i) {
        std::vector<BaselineServiceDocument> services =
            servicesOf(levels[i], levels[i].listed, warnings);
        // A system without overrides is not named; its name is the one the
        // store lists it by, which an apply of the export writes back.
        if (!services.empty()) baseline.systems.push_back({levels[i].system, std::move(services)});
    }
    return baseline;
}

// The store's overrides in one reading unit; false when the store failed,
// which the session has said.
bool readStore(StoreSession& session, StoreView& view) {
    if (!session.present()) return true;
    if (session.beginReading() != results::kOk) return false;
    const uint32_t rc = readStoreView(session, view);
    session.commit();
    return rc == results::kOk;
}

}  // namespace

int32_t exportBaseline(RODARCommandLine& commandLine, RunContext& context, RunOutput& output) {
    StoreView view;
    if (!readStore(context.store, view)) {
        if (output.json)
            output.addError({ErrorId::StoreUnusable, context.store.failureSaid(), {}, {}, {}});
        return kFailedExit;
    }
    const BaselineDocument baseline = baselineOf(view, {output, context.err});
    const std::string path = commandLine.getExportPath();
    if (path.empty()) {
        if (output.json)
            output.document.exported.baseline = baseline;
        else
            context.out << baselineText(baseline) << std::endl;
        return 0;
    }
    std::string reason;
    if (!replaceFile(path, baselineText(baseline) + "\n", reason)) {
        if (output.json)
            output.addError({ErrorId::StoreWriteFailed, reason, {}, {}, {}});
        else
            context.err << kErrorPrefix << reason << std::endl;
        return kFailedExit;
    }
    if (output.json)
        output.document.exported.file = path;
    else
        context.out << kWrittenText << path << "." << std::endl;
    return 0;
}
