// A baseline applied: the plan is made inside the store's one changing unit
// from what the unit reads, so that no other run's change falls between the
// reading and the writing, and the unit commits once. That unit is opened
// only when a first plan, made in a reading unit, finds a change to make. What
// is shown of the changes is what the store holds: on a store that keeps its
// changes back until the commit (SQLite) the lines are written once it has
// succeeded; on one that stores each change as it is made (the registry) each
// line leaves as its change is made, and a failure keeps those.
#include "baseline/apply_baseline.h"

#include <array>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "baseline/baseline.h"
#include "baseline/baseline_plan.h"
#include "cmdline/rodar_command_line.h"
#include "keepalive/machine_keepalive.h"
#include "os/error_line.h"
#include "ostrel/dry_run.h"
#include "ostrel/results.h"
#include "ostrel/store_session.h"
#include "perf/service_catalog.h"
#include "script/run_document.h"
#include "services/run_context.h"
#include "settings/setting_table.h"

namespace {

constexpr int32_t kErrorsExit = 1;
constexpr int32_t kDriftExit = 2;

// The table's texts, short and stable for the scripts that read them.
constexpr char kGlobalLevelText[] = "global";
constexpr char kSystemLevelText[] = "system ";
constexpr char kAddedText[] = "added: ";
constexpr char kChangedText[] = "changed: ";
constexpr char kRemovedText[] = "removed";
constexpr char kChangeArrow[] = " -> ";
constexpr char kSettingSeparator[] = ", ";
constexpr char kAbsentText[] = "skipped: no environment lists this system";
constexpr char kAppliedText[] = "Baseline applied: ";
constexpr char kNeededText[] = "Baseline check: ";
constexpr char kChangesAppliedEnd[] = " changes.";
constexpr char kChangesNeededEnd[] = " changes needed.";
constexpr char kHoldsText[] = "Baseline already holds.";

// The settings' values as the JSON form writes them, in the documents' order.
using SettingTexts = std::array<std::string, kSettingCount>;

std::string valueText(const SettingRow& row, const std::optional<uint32_t>& value) {
    if (row.kind == SettingKind::Boolean) return value.value_or(0) != 0 ? "true" : "false";
    return value ? std::to_string(*value) : "null";
}

SettingTexts settingTexts(const SettingsFacts& s) {
    SettingTexts texts;
    for (size_t i = 0; i < kSettingCount; ++i)
        texts[i] = valueText(rowOf(kDocumentOrder[i]), valueOf(s, kDocumentOrder[i]));
    return texts;
}

std::string changeText(const BaselineChange& change) {
    if (change.kind == BaselineChange::Kind::Removed) return kRemovedText;
    const SettingTexts after = settingTexts(*change.after);
    const SettingTexts before = change.before ? settingTexts(*change.before) : SettingTexts{};
    std::string text = change.kind == BaselineChange::Kind::Added ? kAddedText : kChangedText;
    bool first = true;
    for (size_t i = 0; i < kSettingCount; ++i) {
        if (change.before && before[i] == after[i]) continue;
        if (!first) text += kSettingSeparator;
        first = false;
        text += rowOf(kDocumentOrder[i]).key;
        text += " ";
        if (change.before) text += before[i] + kChangeArrow;
        text += after[i];
    }
    return text;
}

std::string levelText(const std::string& system) {
    return system.empty() ? kGlobalLevelText : kSystemLevelText + system;
}

std::string changeLine(const BaselineChange& change) {
    std::ostringstream line;
    line << levelText(change.system) << " " << std::right << std::setw(2) << change.serviceText
         << " " << std::left << std::setw(kNameColumnWidth) << change.serviceName << " "
         << changeText(change);
    return line.str();
}

// What the run shows as it goes: the table's lines, or the document.
struct Shown {
    RunContext& context;
    RunOutput& output;

    void error(ErrorId id, const std::string& message) const {
        if (output.json)
            output.addError({id, message, {}, {}, {}});
        else
            context.err << kErrorPrefix << message << std::endl;
    }
    // A store failure is said once by the store's session; the document
    // holds it too.
    void storeError(ErrorId id) const {
        if (output.json) output.addError({id, context.store.failureSaid(), {}, {}, {}});
    }
    // The change is the document's once shown: a fleet's changes are many,
    // and a copy of each would double them. A line shown as its change is
    // made leaves at once; those shown after the commit leave together.
    void change(BaselineChange& change, bool atOnce) const {
        if (output.json)
            output.document.apply.changes.push_back(std::move(change));
        else
            context.out << changeLine(change) << '\n';
        if (atOnce) context.out.flush();
    }
};

ErrorId beginFailureId(uint32_t rc) {
    if (rc == results::kLockTimeout) return ErrorId::StoreLocked;
    if (rc == results::kAccessDenied) return ErrorId::StoreReadOnly;
    return ErrorId::StoreUnusable;
}

uint32_t storeChange(StoreSession& session, const PlannedChange& planned) {
    const BaselineChange& shown = planned.shown;
    return session.change([&](OverrideStore& store) {
        if (shown.kind == BaselineChange::Kind::Removed)
            return store.removeOverride(shown.system, shown.serviceText);
        StoredRecord record;
        std::memcpy(record.data(), &planned.record, kPerfRecordLength);
        return store.writeOverride(shown.system, shown.serviceText, record);
    });
}

// Reads the store within the session's unit and plans from what it holds;
// false after a failure of the store, which is shown.
bool planFromStore(const Baseline& baseline, const BaselineNames& names, const Shown& shown,
                   BaselinePlan& plan) {
    StoreSession& session = shown.context.store;
    // The plan of the reading unit goes first: a fleet's plan is large, and
    // two of them would be twice that.
    plan = BaselinePlan{};
    StoreView view;
    if (readStoreView(session, view) != results::kOk) {
        shown.storeError(ErrorId::StoreUnusable);
        session.commit();
        return false;
    }
    plan = planBaseline(baseline, view, names.sameSystem);
    return true;
}

// The overrides brought to the document in one unit. `count` receives the
// changes that are stored (in a dry run, that would be); false after a
// failure of the store.
bool applyOverrides(const Baseline& baseline, const BaselineNames& names, const Shown& shown,
                    uint32_t& count, std::vector<uint32_t>& absent) {
    StoreSession& session = shown.context.store;
    BaselinePlan plan;
    // The first plan is made in a reading unit, which writes nothing: a
    // store that already holds the document is left as it is, byte for
    // byte, even one this run cannot write, and a store that does not exist
    // reads as empty and is not made.
    if (!session.present()) {
        plan = planBaseline(baseline, StoreView{}, names.sameSystem);
    } else {
        if (const uint32_t rc = session.beginReading()) {
            shown.storeError(beginFailureId(rc));
            return false;
        }
        if (!planFromStore(baseline, names, shown, plan)) return false;
        session.commit();
    }
    // Only a change opens the changing unit, and the plan is made again
    // within it from what the unit reads, so that no other run's change
    // falls between the reading and the writing.
    const bool changing = !plan.changes.empty();
    if (changing) {
        if (const uint32_t rc = session.beginChanges()) {
            shown.storeError(beginFailureId(rc));
            return false;
        }
        if (!planFromStore(baseline, names, shown, plan)) return false;
    }
    absent = std::move(plan.absentSystems);
    // Asking opens the store: only a run that has begun its changing unit asks.
    const bool held = !changing || session.undoesChanges();
    size_t made = 0;
    bool written = true;
    for (PlannedChange& planned : plan.changes) {
        if (storeChange(session, planned) != results::kOk) {
            written = false;
            break;
        }
        ++made;
        if (!held) shown.change(planned.shown, true);
    }
    const uint32_t committed = changing ? session.commit() : results::kOk;
    // A commit the store could not confirm is stored all the same.
    const bool stored =
        written && (committed == results::kOk || committed == results::kUnconfirmed);
    if (held && stored) {
        for (PlannedChange& planned : plan.changes) shown.change(planned.shown, false);
        shown.context.out.flush();
    }
    count = held ? (stored ? static_cast<uint32_t>(made) : 0) : static_cast<uint32_t>(made);
    if (!written || committed != results::kOk)
        shown.storeError(committed == results::kUnconfirmed && written ? ErrorId::StoreUnconfirmed
                                                                       : ErrorId::StoreWriteFailed);
    return written && committed == results::kOk;
}

void showAbsent(const Shown& shown, const BaselineSystems& systems,
                const std::vector<uint32_t>& absent) {
    if (shown.output.json) {
        NameList& names = shown.output.document.apply.absentSystems;
        for (const uint32_t system : absent) names.push_back(systems.system(system));
        return;
    }
    for (const uint32_t system : absent)
        shown.context.out << levelText(std::string(systems.system(system))) << "  " << kAbsentText
                          << '\n';
    shown.context.out.flush();
}

void showSummary(const Shown& shown, bool dryRun, uint32_t count) {
    if (shown.output.json) return;
    std::ostream& out = shown.context.out;
    if (count == 0)
        out << kHoldsText << std::endl;
    else if (dryRun)
        out << kNeededText << count << kChangesNeededEnd << std::endl;
    else
        out << kAppliedText << count << kChangesAppliedEnd << std::endl;
}

KeepaliveTarget targetOf(const BaselineKeepalive& keepalive) {
    return {keepalive.defaults, static_cast<int32_t>(keepalive.pair.frequencySeconds),
            static_cast<int32_t>(keepalive.pair.startSeconds)};
}

}  // namespace

int32_t applyBaseline(RODARCommandLine& commandLine, RunContext& context, RunOutput& output) {
    const Shown shown{context, output};
    const BaselineNames names = runBaselineNames();
    Baseline baseline;
    BaselineProblem problem;
    if (!loadBaseline(commandLine.getApplyPath(), names, baseline, problem)) {
        const std::string message = baselineProblemText(problem, names);
        if (output.json)
            output.addError({problem.id, message, {}, {}, {}, problem.place});
        else
            context.err << kErrorPrefix << message << std::endl;
        return kErrorsExit;
    }
    uint32_t count = 0;
    std::vector<uint32_t> absent;
    bool failed = false;
    if (baseline.hasOverrides && !applyOverrides(baseline, names, shown, count, absent))
        failed = true;
    showAbsent(shown, baseline.systems, absent);
    // The pair is a store of its own, brought after the overrides and only
    // when they are.
    ApplyDocument& document = output.document.apply;
    if (baseline.keepalive && !failed) {
        document.keepaliveNamed = true;
        bool changed = false;
        const std::optional<int32_t> rc =
            bringMachineKeepalive(targetOf(*baseline.keepalive), context, output, changed);
        if (!rc || *rc != 0) failed = true;
        if (changed) ++count;
        document.restartRequired = changed && keepaliveWaitsForRestart();
    }
    document.changed = count > 0;
    if (!failed) showSummary(shown, commandLine.isDryRun(), count);
    if (failed) return kErrorsExit;
    return commandLine.isDryRun() && count > 0 ? kDriftExit : 0;
}
