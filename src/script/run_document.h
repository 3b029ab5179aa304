// What a run did, as the JSON format shows it to a script: plain records that
// the actions fill beside (or instead of) their table output, written out
// once at the end of the run. Texts are held as the run read them, in its
// single-byte code page; the writer converts them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "os/error_line.h"
#include "ostrel/perf_record.h"
#include "settings/settings_facts.h"

enum class DocumentAction { Services, Clear, Keepalive, Version, Apply, Export };

// The error ids a document can hold, each with its text in the document.
enum class ErrorId {
    InvalidSyntax,
    NoServiceList,
    NoSuchService,
    NoSuchSystem,
    InvalidNagle,
    InvalidKeepalive,
    InvalidSendCache,
    InvalidSetTo,
    StoreUnusable,
    StoreReadOnly,
    StoreLocked,
    StoreWriteFailed,
    StoreUnconfirmed,
    ClearFailed,
    EnumerationFailed,
    InvalidKeepaliveValues,
    KeepaliveWriteFailed,
    InvalidBaseline,
    BaselineUnreadable,
};

const char* errorIdText(ErrorId id);

struct DocumentError {
    ErrorId id;
    std::string message;  // the table's text for it, without "*ERROR* "
    std::optional<std::string> name;
    std::optional<std::string> system;
    std::optional<uint32_t> code;
    // Where in a baseline document the error is, in the document's own UTF-8.
    std::optional<std::string> place = std::nullopt;
};

// The settings whose columns carry a "*", in the table's column order.
using ChangedSetting = Setting;

struct ServiceRowDocument {
    uint32_t id = 0;
    std::string name;
    std::optional<OverrideLevel> level;  // null: a level the store gave that no row shows
    SettingsFacts settings;
    std::vector<ChangedSetting> changed;
};

struct ServicesDocument {
    // Left out (null) when the store could not be read at all.
    bool reported = false;
    bool systemScope = false;  // else the global level
    std::string environment;
    std::string system;
    uint32_t handled = 0;
    std::vector<ServiceRowDocument> services;
    std::optional<SettingsFacts> ipv4;
    std::optional<SettingsFacts> ipv6;
};

struct EnvironmentDocument {
    std::string name;
    std::vector<std::string> systems;
};

struct ClearDocument {
    bool confirmed = false;
    std::vector<EnvironmentDocument> environments;
    bool global = false;
    uint32_t overridesRemoved = 0;
};

struct KeepalivePair {
    uint32_t frequencySeconds = 0;
    uint32_t startSeconds = 0;
};

// The pair that is kept across a restart, in seconds; a value it does not
// set is null.
struct PersistedPairDocument {
    std::optional<uint32_t> frequencySeconds;
    std::optional<uint32_t> startSeconds;
};

// A file that wins over the persisted pair at boot for `key`; a file that
// could not be read has no key, since nobody knows what it sets.
struct KeepaliveWarningDocument {
    std::string file;
    std::optional<std::string> key;
};

struct KeepaliveDocument {
    enum class Request { Values, Defaults, Look };
    Request request = Request::Look;
    int32_t requestedFrequency = 0;  // with Request::Values, in seconds as typed
    int32_t requestedStart = 0;
    KeepalivePair before;
    KeepalivePair after;
    // Null when nothing persisted the pair before the run.
    std::optional<PersistedPairDocument> persisted;
    // The values in force or the persisted pair changed (or would, in a dry run).
    bool changed = false;
    std::vector<KeepaliveWarningDocument> warnings;
};

// A baseline's overrides, as /EXPORT writes them: levels in the order the
// document has them (the global level, then systems by name), services by id.
struct BaselineServiceDocument {
    std::string name;  // the catalog's name
    SettingsFacts settings;
};

struct BaselineLevelDocument {
    std::string system;  // as the store spells it
    std::vector<BaselineServiceDocument> services;
};

struct BaselineDocument {
    std::vector<BaselineServiceDocument> global;
    std::vector<BaselineLevelDocument> systems;
};

// Hands a baseline's levels to `take` one at a time: the global level first
// (its system empty), then each system that has services.
using TakeBaselineLevel = std::function<void(const std::string& system,
                                             const std::vector<BaselineServiceDocument>& services)>;
using BaselineLevels = std::function<void(const TakeBaselineLevel& take)>;

struct ExportDocument {
    std::string file;  // empty: the baseline is in the document itself
    // The baseline's levels, made as the document is written, so that a
    // fleet's capture is never held whole; none: an empty baseline.
    BaselineLevels baseline;
};

// One override that an apply changed (or, in a dry run, would change).
struct BaselineChange {
    enum class Kind { Added, Changed, Removed };
    std::string system;  // empty: the global level
    std::string serviceText;
    std::optional<uint32_t> serviceId;  // null: a service text that is no id of 0 to 18
    const char* serviceName = "";       // the catalog's name; empty for an unknown id
    Kind kind = Kind::Changed;
    std::optional<SettingsFacts> before;
    std::optional<SettingsFacts> after;
};

// Names one after another, each ended by a NUL (no system name holds one):
// the systems an apply finds absent may number millions, and a string for
// each would cost several times the names.
class NameList {
  public:
    void push_back(std::string_view name) {
        names_.append(name);
        names_.push_back('\0');
        ++count_;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    template <typename Visit>
    void forEach(Visit visit) const {
        for (size_t at = 0; at < names_.size();) {
            const size_t end = names_.find('\0', at);
            visit(std::string_view(names_).substr(at, end - at));
            at = end + 1;
        }
    }
    std::vector<std::string> all() const {
        std::vector<std::string> names;
        forEach([&names](std::string_view name) { names.emplace_back(name); });
        return names;
    }

  private:
    std::string names_;
    size_t count_ = 0;
};

struct ApplyDocument {
    // When the run started, in ISO 8601 with the offset from UTC: a log that
    // keeps the documents needs no clock of its own.
    std::string time;
    std::vector<BaselineChange> changes;
    NameList absentSystems;  // in the run's code page
    // Whether the document names a keepalive pair: the run's keepalive
    // document is then part of the apply's.
    bool keepaliveNamed = false;
    bool changed = false;
    bool restartRequired = false;
};

struct RunDocument {
    std::optional<DocumentAction> action;  // null: a command line that cannot be read
    bool dryRun = false;
    std::vector<DocumentError> errors;
    // The texts of the run's "*WARNING* " lines, without that prefix: what
    // the run went on past. A keepalive document's own "warnings" (the
    // files that win at boot) take that key in its document instead.
    std::vector<std::string> warnings;
    ServicesDocument services;
    ClearDocument clear;
    KeepaliveDocument keepalive;
    ExportDocument exported;
    ApplyDocument apply;
};

// What the run shows its outcome with: the table (no document), or the
// document that is written at the end.
struct RunOutput {
    bool json = false;
    RunDocument document;

    void addError(DocumentError error) { document.errors.push_back(std::move(error)); }

    // A warning is said on standard error in both formats, since standard
    // error keeps its human lines for the person who reads a script's log,
    // and is in the document for the script itself.
    void addWarning(std::ostream& err, const std::string& text) {
        err << kWarningPrefix << text << std::endl;
        if (json) document.warnings.push_back(text);
    }
};

// The exit code a script reads from a document: 20 for a command line that
// cannot be read, 1 when any error was met, 2 for a dry run of /APPLY that
// finds drift, else 0.
int32_t documentExitCode(const RunDocument& document);
