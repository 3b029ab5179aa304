// The store captured as a baseline: what an apply of it on another PC gives
// the same overrides, so only what an apply can give is in it. A record of a
// service id that no catalog row has, of a system that no environment lists,
// or of a system whose name is no text in the run's character set, is left
// out and named, since an apply could not write it back. A record that an
// apply would refuse is kept, as the store holds it, and named, so that the
// capture says it before a fleet's applies do.
#include "baseline/export_baseline.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "baseline/baseline.h"
#include "baseline/baseline_plan.h"
#include "cmdline/rodar_command_line.h"
#include "os/error_line.h"
#include "os/file_replace.h"
#include "os/utf8_text.h"
#include "ostrel/perf_config.h"
#include "ostrel/results.h"
#include "perf/service_catalog.h"
#include "script/json_document.h"
#include "script/run_document.h"
#include "services/run_context.h"
#include "settings/settings_facts.h"

namespace {

constexpr int32_t kFailedExit = 1;
constexpr char kGlobalLevelWords[] = "the global level";
constexpr char kUnknownServiceWords[] = "no such service";
constexpr char kUnlistedSystemWords[] = "no environment lists the system";
constexpr char kUnconvertedNameWords[] =
    " left out of the baseline: its name does not convert to UTF-8 from the run's character set";
constexpr char kWrittenText[] = "Baseline written to ";

// Where the export's warnings go: a line on standard error, and the JSON
// document's warnings; nowhere in the pass that writes the document after
// they were said.
struct Warnings {
    RunOutput& output;
    std::ostream& err;
    bool said = false;

    void say(const std::string& text) const {
        if (!said) output.addWarning(err, text);
    }
};

// Whether the name, in the run's character set, is text that UTF-8 holds:
// one that is not would be written as U+FFFD, a system no store lists.
bool convertsToUtf8(const std::string& name) {
    const std::string utf8 = utf8FromRunText(name);
    std::string back;
    return runBaselineNames().toRunText(utf8, back) && back == name;
}

// A name as its bytes can be shown whatever they are: printable ASCII as
// itself, every other byte as \xNN.
std::string shownBytes(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        shown += escape;
    }
    return shown;
}

std::string levelWords(const ViewLevel& level) {
    if (level.system.empty()) return kGlobalLevelWords;
    return "system " + (convertsToUtf8(level.system) ? level.system : shownBytes(level.system));
}

void warnLeftOut(const Warnings& warnings, const ViewLevel& level, const StoredOverride& held,
                 const char* why) {
    warnings.say("override of service \"" + shownBytes(held.key.service) + "\" at " +
                 levelWords(level) + " left out of the baseline: " + why);
}

// The threshold in effect may not exceed the cache in effect, which an
// apply holds every entry to; a record of the store has both.
void warnIfApplyRefuses(const Warnings& warnings, const ViewLevel& level, uint32_t id,
                        const SettingsFacts& settings) {
    if (sendThresholdFitsCache(settings.sendCache, settings.sendThreshold)) return;
    warnings.say("override of service " + std::to_string(id) + " (" + ServiceCatalog[id].name +
                 ") at " + levelWords(level) + " exported as it is: its send_threshold " +
                 std::to_string(settings.sendThreshold) + " exceeds its send_cache " +
                 std::to_string(settings.sendCache) + ", which /APPLY refuses");
}

// The services of one level that an apply can give back, by id.
std::vector<BaselineServiceDocument> servicesOf(const ViewLevel& level, bool exported,
                                                const Warnings& warnings) {
    std::vector<BaselineServiceDocument> services;
    for (const StoredOverride* held : level.overrides) {
        const std::optional<uint32_t> id = serviceIdOf(held->key.service);
        if (!id) {
            warnLeftOut(warnings, level, *held, kUnknownServiceWords);
        } else if (!exported) {
            warnLeftOut(warnings, level, *held, kUnlistedSystemWords);
        } else {
            services.push_back({ServiceCatalog[*id].name, settingsFactsOf(held->record)});
            warnIfApplyRefuses(warnings, level, *id, services.back().settings);
        }
    }
    return services;
}

// The levels of the capture in order, each with its services, handed to
// `take`: the global level (its system empty), then each system that has any.
using TakeLevel =
    std::function<void(const std::string& system, std::vector<BaselineServiceDocument>&& services)>;

void eachLevel(const std::vector<ViewLevel>& levels, const Warnings& warnings,
               const TakeLevel& take) {
    take(std::string(), servicesOf(levels.front(), true, warnings));
    for (size_t i = 1; i < levels.size(); ++i) {
        const ViewLevel& level = levels[i];
        // A system without overrides is not named, and so needs no word.
        if (level.listed && !level.overrides.empty() && !convertsToUtf8(level.system)) {
            warnings.say("system \"" + shownBytes(level.system) + "\"" + kUnconvertedNameWords);
            continue;
        }
        std::vector<BaselineServiceDocument> services = servicesOf(level, level.listed, warnings);
        // Its name is the one the store lists it by, which an apply of the
        // export writes back.
        if (!services.empty()) take(level.system, std::move(services));
    }
}

// The document written as it is made, a level at a time, once its warnings
// have been said: a fleet's capture is never held whole.
void writeBaseline(std::ostream& out, const std::vector<ViewLevel>& levels, Warnings warnings) {
    warnings.said = true;
    BaselineTextWriter writer(out);
    eachLevel(levels, warnings,
              [&](const std::string& system, std::vector<BaselineServiceDocument>&& services) {
                  if (system.empty())
                      writer.global(services);
                  else
                      writer.system(system, services);
              });
    writer.end();
}

void sayWarnings(const std::vector<ViewLevel>& levels, const Warnings& warnings) {
    eachLevel(levels, warnings, [](const std::string&, std::vector<BaselineServiceDocument>&&) {});
}

// The store as read, and its levels, which point into it.
struct Capture {
    StoreView view;
    std::vector<ViewLevel> levels;
};

// The capture's levels for the run's JSON document, made as the document
// writes them, once the warnings have been said; the capture lives as long
// as the document does.
BaselineLevels levelsForDocument(std::shared_ptr<const Capture> capture, Warnings warnings) {
    warnings.said = true;
    return [capture = std::move(capture), warnings](const TakeBaselineLevel& take) {
        eachLevel(capture->levels, warnings,
                  [&](const std::string& system, std::vector<BaselineServiceDocument>&& services) {
                      take(system, services);
                  });
    };
}

// The store's overrides in one reading unit; false when the store failed,
// which it has said.
bool readStore(PerfConfig& store, StoreView& view) {
    if (!store.storeExists()) return true;
    if (store.beginReading() != results::kOk) return false;
    const uint32_t rc = readStoreView(store, view);
    store.commitChanges();
    return rc == results::kOk;
}

}  // namespace

int32_t exportBaseline(RODARCommandLine& commandLine, RunContext& context, RunOutput& output) {
    PerfConfig& store = commandLine.perfConfig;
    const auto capture = std::make_shared<Capture>();
    StoreView& view = capture->view;
    if (!readStore(store, view)) {
        if (output.json) output.addError({ErrorId::StoreUnusable, store.failureSaid(), {}, {}, {}});
        return kFailedExit;
    }
    // The store is read whole, and known good, before the document starts:
    // a damaged record fails the run before a byte of it is written.
    capture->levels = levelsOf(view, runBaselineNames().sameSystem);
    const std::vector<ViewLevel>& levels = capture->levels;
    const Warnings warnings{output, context.err};
    const std::string path = commandLine.getExportPath();
    sayWarnings(levels, warnings);
    if (path.empty() && output.json) {
        output.document.exported.baseline = levelsForDocument(capture, warnings);
        return 0;
    }
    if (path.empty()) {
        writeBaseline(context.out, levels, warnings);
        context.out << std::endl;
        return 0;
    }
    std::string reason;
    const WriteText write = [&](std::ostream& out) {
        writeBaseline(out, levels, warnings);
        out << '\n';
    };
    if (!replaceFile(path, write, reason)) {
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
