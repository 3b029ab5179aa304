#include "script/json_document.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "os/utf8_text.h"
#include "settings/setting_table.h"

// Keys in the order the documents describe them, for a person reading one.
using json = nlohmann::ordered_json;

namespace {

constexpr int32_t kUnreadableExit = 20;
constexpr int32_t kErrorsExit = 1;
constexpr int32_t kDriftExit = 2;

struct ErrorIdName {
    ErrorId id;
    const char* text;
};

constexpr ErrorIdName kErrorIds[] = {
    {ErrorId::InvalidSyntax, "invalid-syntax"},
    {ErrorId::NoServiceList, "no-service-list"},
    {ErrorId::NoSuchService, "no-such-service"},
    {ErrorId::NoSuchSystem, "no-such-system"},
    {ErrorId::InvalidNagle, "invalid-nagle"},
    {ErrorId::InvalidKeepalive, "invalid-keepalive"},
    {ErrorId::InvalidSendCache, "invalid-send-cache"},
    {ErrorId::InvalidSetTo, "invalid-set-to"},
    {ErrorId::StoreUnusable, "store-unusable"},
    {ErrorId::StoreReadOnly, "store-read-only"},
    {ErrorId::StoreLocked, "store-locked"},
    {ErrorId::StoreWriteFailed, "store-write-failed"},
    {ErrorId::StoreUnconfirmed, "store-unconfirmed"},
    {ErrorId::ClearFailed, "clear-failed"},
    {ErrorId::EnumerationFailed, "enumeration-failed"},
    {ErrorId::InvalidKeepaliveValues, "invalid-keepalive-values"},
    {ErrorId::KeepaliveWriteFailed, "keepalive-write-failed"},
    {ErrorId::InvalidBaseline, "invalid-baseline"},
    {ErrorId::BaselineUnreadable, "baseline-unreadable"},
};

// In the enum's order, so that an id's text is found by its value.
constexpr bool errorIdsInOrder() {
    for (size_t i = 0; i < std::size(kErrorIds); ++i)
        if (static_cast<size_t>(kErrorIds[i].id) != i) return false;
    return true;
}
static_assert(errorIdsInOrder(), "the error ids' texts follow the enum");
static_assert(static_cast<size_t>(ErrorId::BaselineUnreadable) + 1 == std::size(kErrorIds),
              "the last error id has the last text");

// Indexed by the integer value of the action, so the order must match the enumerators. A new
// action needs its name at the matching position, or the lookup reads the wrong entry or runs past
// the end.
constexpr const char* kActionNames[] = {"services", "clear", "keepalive",
                                        "version",  "apply", "export"};

// Indexed by the integer value of a row's level.
constexpr const char* kLevelNames[] = {"default", "global", "system"};

// Text from the run passes through here before it enters a document; the fixed keys and literals
// do not need it.
json text(const std::string& runText) { return utf8FromRunText(runText); }

template <typename T>
json orNull(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// Objects are built key by key into storage of their final size: the
// library's initializer lists make and drop a small array for every key,
// which costs a report more than all the rest of its document.
class Object {
  public:
    // `keys` only reserves room. Putting fewer is fine, and putting more costs a reallocation.
    explicit Object(size_t keys) : value_(json::value_t::object) { members().reserve(keys); }
    // Appends without looking for an existing key, so putting the same key twice would write it
    // twice. Callers must keep keys distinct.
    Object& put(const char* key, json value) {
        members().emplace_back(key, std::move(value));
        return *this;
    }
    // Must be the last call on an object: the move leaves `value_` null, and a later `put` would
    // have no member list to append to.
    json done() { return std::move(value_); }

  private:
    // `get_ptr` gives null unless the value is an object, which the constructor ensures.
    json::object_t& members() { return *value_.get_ptr<json::object_t*>(); }
    json value_;
};

// With no items pushed the result is `[]`, not null.
json arrayOf(size_t items) {
    json array = json::array();
    array.get_ptr<json::array_t*>()->reserve(items);
    return array;
}

// Details that are not set are left out instead of written as null, so an error has between two
// and six keys.
json errorJson(const DocumentError& error) {
    Object e(6);
    e.put("id", errorIdText(error.id)).put("message", text(error.message));
    if (error.name) e.put("name", text(*error.name));
    if (error.system) e.put("system", text(*error.system));
    if (error.code) e.put("code", *error.code);
    if (error.place) e.put("place", *error.place);
    return e.done();
}

// A flag is true or false; null is the stack default or no maximum.
json settingJson(const SettingRow& row, const std::optional<uint32_t>& value) {
    if (row.kind == SettingKind::Boolean) return value.value_or(0) != 0;
    return orNull(value);
}

json settingsJson(const SettingsFacts& s) {
    Object settings(kSettingCount);
    for (Setting setting : kDocumentOrder)
        settings.put(rowOf(setting).key, settingJson(rowOf(setting), valueOf(s, setting)));
    return settings.done();
}

json settingsOrNull(const std::optional<SettingsFacts>& s) {
    return s ? settingsJson(*s) : json(nullptr);
}

json rowJson(const ServiceRowDocument& row) {
    json changed = arrayOf(row.changed.size());
    for (ChangedSetting c : row.changed) changed.push_back(rowOf(c).key);
    return Object(5)
        .put("id", row.id)
        .put("name", text(row.name))
        .put("level", row.level ? json(kLevelNames[static_cast<int>(*row.level)]) : json(nullptr))
        .put("settings", settingsJson(row.settings))
        .put("changed", std::move(changed))
        .done();
}

void addServices(Object& doc, const ServicesDocument& s) {
    // A run that reported no services still shows all four keys, as null. That keeps the shape
    // stable and sets "not reported" apart from an empty list, which is `[]`.
    if (!s.reported) {
        for (const char* key : {"scope", "handled", "services", "stack_defaults"})
            doc.put(key, nullptr);
        return;
    }
    // A global scope carries only its level; the environment and system names appear only for a
    // system scope.
    doc.put("scope", s.systemScope ? Object(3)
                                         .put("level", "system")
                                         .put("environment", text(s.environment))
                                         .put("system", text(s.system))
                                         .done()
                                   : Object(1).put("level", "global").done());
    doc.put("handled", s.handled);
    json rows = arrayOf(s.services.size());
    for (const ServiceRowDocument& row : s.services) rows.push_back(rowJson(row));
    doc.put("services", std::move(rows));
    doc.put(
        "stack_defaults",
        Object(2).put("ipv4", settingsOrNull(s.ipv4)).put("ipv6", settingsOrNull(s.ipv6)).done());
}

void addClear(Object& doc, const ClearDocument& c) {
    json environments = arrayOf(c.environments.size());
    for (const EnvironmentDocument& e : c.environments) {
        // An environment without systems keeps its entry, with an empty array.
        json systems = arrayOf(e.systems.size());
        for (const std::string& system : e.systems) systems.push_back(text(system));
        environments.push_back(
            Object(2).put("name", text(e.name)).put("systems", std::move(systems)).done());
    }
    doc.put("confirmed", c.confirmed);
    doc.put("environments", std::move(environments));
    doc.put("global", c.global);
    doc.put("overrides_removed", c.overridesRemoved);
}

json pairJson(const KeepalivePair& p) {
    return Object(2).put("frequency_s", p.frequencySeconds).put("start_s", p.startSeconds).done();
}

// The JSON type tells the requests apart: an object for given values, the string "defaults" for a
// reset, and null when nothing was asked to change.
json requestJson(const KeepaliveDocument& k) {
    switch (k.request) {
        case KeepaliveDocument::Request::Values:
            return Object(2)
                .put("frequency_s", k.requestedFrequency)
                .put("start_s", k.requestedStart)
                .done();
        case KeepaliveDocument::Request::Defaults:
            return "defaults";
        case KeepaliveDocument::Request::Look:
            break;
    }
    return nullptr;
}

// Null can occur at two depths: the whole value when there is no persisted pair, or a single
// member when only the other one is set.
json persistedJson(const std::optional<PersistedPairDocument>& p) {
    if (!p) return nullptr;
    return Object(2)
        .put("frequency_s", orNull(p->frequencySeconds))
        .put("start_s", orNull(p->startSeconds))
        .done();
}

json warningsJson(const std::vector<KeepaliveWarningDocument>& warnings) {
    json list = arrayOf(warnings.size());
    for (const KeepaliveWarningDocument& w : warnings)
        list.push_back(Object(2)
                           .put("file", text(w.file))
                           .put("key", w.key ? json(*w.key) : json(nullptr))
                           .done());
    return list;
}

// Fills whatever object it is given: the top level for a keepalive run, a nested one for an apply.
void addKeepalive(Object& doc, const KeepaliveDocument& k) {
    doc.put("request", requestJson(k));
    doc.put("before", pairJson(k.before));
    doc.put("after", pairJson(k.after));
    doc.put("persisted", persistedJson(k.persisted));
    doc.put("changed", k.changed);
    doc.put("warnings", warningsJson(k.warnings));
}

// Keyed by service name, so the names within a level must be distinct. No services gives `{}`.
json levelJson(const std::vector<BaselineServiceDocument>& services) {
    Object level(services.size());
    for (const BaselineServiceDocument& s : services)
        level.put(s.name.c_str(), settingsJson(s.settings));
    return level.done();
}

// An empty baseline still has its full frame:
// {"baseline":1,"overrides":{"global":{},"systems":{}}}.
json baselineJson(const BaselineDocument& b) {
    Object systems(b.systems.size());
    // The object's keys are its own copies: a system's name lives as long
    // as the value does.
    for (const BaselineLevelDocument& system : b.systems)
        systems.put(utf8FromRunText(system.system).c_str(), levelJson(system.services));
    return Object(2)
        .put("baseline", 1)
        .put("overrides",
             Object(2).put("global", levelJson(b.global)).put("systems", systems.done()).done())
        .done();
}

// Whether the document ends with an export's baseline, written after the
// other members as the levels are made.
bool baselineFollows(const RunDocument& document) {
    return document.action == DocumentAction::Export && document.exported.file.empty() &&
           document.errors.empty();
}

// A failed export has no baseline to show; a baseline is written after the
// document's other members.
void addExport(Object& doc, const RunDocument& document) {
    const ExportDocument& e = document.exported;
    if (!e.file.empty())
        doc.put("file", text(e.file));
    else if (!document.errors.empty())
        doc.put("baseline", nullptr);
}

// Indexed by the integer value of a change's kind.
constexpr const char* kChangeKinds[] = {"added", "changed", "removed"};

json changeJson(const BaselineChange& c) {
    // A known service has a numeric id and a name. Otherwise the id is the service's text as a
    // string and the name is null, so a reader must accept both types for "id".
    json service = Object(2)
                       .put("id", c.serviceId ? json(*c.serviceId) : text(c.serviceText))
                       .put("name", c.serviceId ? text(c.serviceName) : json(nullptr))
                       .done();
    return Object(7)
        .put("level", c.system.empty() ? "global" : "system")
        .put("system", c.system.empty() ? json(nullptr) : text(c.system))
        .put("service", std::move(service))
        .put("change", kChangeKinds[static_cast<int>(c.kind)])
        .put("before", settingsOrNull(c.before))
        .put("after", settingsOrNull(c.after))
        .done();
}

std::string dumped(const json& value) {
    // Every text was made valid UTF-8 on its way in; replacing is only the
    // writer's own guard.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The apply's document: its absent systems, which may number millions, are
// written name by name between the members before and after them, never as
// a tree of their own (a node and a string for each name).
std::string applyText(Object head, const RunDocument& document) {
    const ApplyDocument& a = document.apply;
    json changes = arrayOf(a.changes.size());
    for (const BaselineChange& c : a.changes) changes.push_back(changeJson(c));
    head.put("changes", std::move(changes));
    Object tail(3);
    if (a.keepaliveNamed) {
        Object keepalive(8);
        addKeepalive(keepalive, document.keepalive);
        tail.put("keepalive", keepalive.done());
    } else {
        tail.put("keepalive", nullptr);
    }
    tail.put("changed", a.changed);
    tail.put("restart_required", a.restartRequired);
    std::string out = dumped(head.done());
    out.pop_back();  // the closing brace: the members go on
    out += ",\"absent_systems\":[";
    bool first = true;
    a.absentSystems.forEach([&](std::string_view system) {
        if (!first) out.push_back(',');
        first = false;
        out += dumped(text(std::string(system)));
    });
    out.push_back(']');
    std::string rest = dumped(tail.done());
    rest.front() = ',';  // its opening brace
    out += rest;
    return out;
}

}  // namespace

std::vector<const char*> actionTexts() {
    return {std::begin(kActionNames), std::end(kActionNames)};
}

std::vector<const char*> errorIdTexts() {
    std::vector<const char*> texts;
    for (const ErrorIdName& e : kErrorIds) texts.push_back(e.text);
    return texts;
}

std::vector<const char*> changeKindTexts() {
    return {std::begin(kChangeKinds), std::end(kChangeKinds)};
}

const char* errorIdText(ErrorId id) {
    for (const ErrorIdName& e : kErrorIds)
        if (e.id == id) return e.text;
    // Reached only for an id that has no row in the table, so a new ErrorId needs a row of its
    // own.
    return "invalid-syntax";
}

// The order of the checks decides: a run without an action gives 20 even if it also has errors,
// and errors give 1 even if there is drift. An apply that is a dry run and found changes gives 2;
// the same apply done for real gives 0.
int32_t documentExitCode(const RunDocument& document) {
    if (!document.action) return kUnreadableExit;
    if (!document.errors.empty()) return kErrorsExit;
    const bool drift =
        document.action == DocumentAction::Apply && document.dryRun && document.apply.changed;
    return drift ? kDriftExit : 0;
}

namespace {

// The document's text, but for an export's baseline, which follows it.
std::string membersText(const RunDocument& document, const char* version) {
    Object doc(15);
    doc.put("tool", "dravolin")
        .put("version", version)
        .put("schema", 1)
        .put("action", document.action ? json(kActionNames[static_cast<int>(*document.action)])
                                       : json(nullptr))
        .put("dry_run", document.dryRun);
    // Before the errors, whose texts may be long: dravolin-apply.cmd reads
    // the time from the document's first kilobyte.
    if (document.action == DocumentAction::Apply) doc.put("time", document.apply.time);
    json errors = arrayOf(document.errors.size());
    for (const DocumentError& error : document.errors) errors.push_back(errorJson(error));
    doc.put("errors", std::move(errors));
    if (!document.warnings.empty() && document.action != DocumentAction::Keepalive) {
        json warnings = arrayOf(document.warnings.size());
        for (const std::string& warning : document.warnings) warnings.push_back(text(warning));
        doc.put("warnings", std::move(warnings));
    }
    if (document.action == DocumentAction::Services) addServices(doc, document.services);
    if (document.action == DocumentAction::Clear) addClear(doc, document.clear);
    if (document.action == DocumentAction::Keepalive) addKeepalive(doc, document.keepalive);
    if (document.action == DocumentAction::Export) addExport(doc, document);
    if (document.action == DocumentAction::Apply) return applyText(std::move(doc), document);
    return dumped(doc.done());
}

// The document, an export's baseline written a level at a time as its last
// member: a fleet's capture is never a tree nor a text of its own.
void writeDocument(std::ostream& out, const RunDocument& document, const char* version) {
    std::string members = membersText(document, version);
    if (!baselineFollows(document)) {
        out << members;
        return;
    }
    members.back() = ',';  // the closing brace: the baseline goes on
    out << members << "\"baseline\":";
    BaselineTextWriter writer(out, BaselineLayout::OneLine);
    bool global = true;
    const TakeBaselineLevel take = [&](const std::string& system,
                                       const std::vector<BaselineServiceDocument>& services) {
        if (global)
            writer.global(services);
        else
            writer.system(system, services);
        global = false;
    };
    if (document.exported.baseline) document.exported.baseline(take);
    if (global) take(std::string(), {});
    writer.end();
    out << '}';
}

}  // namespace

std::string jsonDocumentText(const RunDocument& document, const char* version) {
    std::ostringstream text;
    writeDocument(text, document, version);
    return text.str();
}

std::string baselineText(const BaselineDocument& baseline, BaselineLayout layout) {
    return baselineJson(baseline).dump(layout == BaselineLayout::Indented ? 2 : -1, ' ', false,
                                       json::error_handler_t::replace);
}

// The library's own writer, so that every value and key is written as a
// whole document's would be: the same indentation, escapes and replacement
// of bytes that are no UTF-8.
struct BaselineTextWriter::Serializer {
    explicit Serializer(std::ostream& out)
        : write(nlohmann::detail::output_adapter<char>(out), ' ', json::error_handler_t::replace) {}
    nlohmann::detail::serializer<json> write;
};

// What a layout writes between a baseline's values, and how it indents the
// levels: byte for byte what the library writes of the whole document.
struct BaselineTextWriter::Texts {
    const char* start;         // up to the global level's value
    const char* firstSystem;   // after the global level, up to the first system's name
    const char* nextSystem;    // after a system, up to the next one's name
    const char* nameEnd;       // between a system's name and its value
    const char* afterSystems;  // after the last system, up to the end
    const char* noSystems;     // after the global level when there is no system
    const char* end;
    bool pretty;
    unsigned int indentStep;
    unsigned int levelIndent;   // "global" and "systems" in "overrides"
    unsigned int systemIndent;  // a system in "systems"
};

const BaselineTextWriter::Texts& BaselineTextWriter::textsOf(BaselineLayout layout) {
    static const BaselineTextWriter::Texts indented{
        "{\n  \"baseline\": 1,\n  \"overrides\": {\n    \"global\": ",
        ",\n    \"systems\": {\n      ",
        ",\n      ",
        ": ",
        "\n    }",
        ",\n    \"systems\": {}",
        "\n  }\n}",
        true,
        2,
        4,
        6};
    static const BaselineTextWriter::Texts oneLine{"{\"baseline\":1,\"overrides\":{\"global\":",
                                                   ",\"systems\":{",
                                                   ",",
                                                   ":",
                                                   "}",
                                                   ",\"systems\":{}",
                                                   "}}",
                                                   false,
                                                   0,
                                                   0,
                                                   0};
    return layout == BaselineLayout::Indented ? indented : oneLine;
}

BaselineTextWriter::BaselineTextWriter(std::ostream& out, BaselineLayout layout)
    : out_(out), texts_(textsOf(layout)), serializer_(std::make_unique<Serializer>(out)) {}

BaselineTextWriter::~BaselineTextWriter() = default;

void BaselineTextWriter::global(const std::vector<BaselineServiceDocument>& services) {
    out_ << texts_.start;
    serializer_->write.dump(levelJson(services), texts_.pretty, false, texts_.indentStep,
                            texts_.levelIndent);
}

void BaselineTextWriter::system(const std::string& system,
                                const std::vector<BaselineServiceDocument>& services) {
    out_ << (anySystem_ ? texts_.nextSystem : texts_.firstSystem);
    anySystem_ = true;
    serializer_->write.dump(json(utf8FromRunText(system)), false, false, 0);
    out_ << texts_.nameEnd;
    serializer_->write.dump(levelJson(services), texts_.pretty, false, texts_.indentStep,
                            texts_.systemIndent);
}

void BaselineTextWriter::end() {
    out_ << (anySystem_ ? texts_.afterSystems : texts_.noSystems) << texts_.end;
}

void writeJsonDocument(std::ostream& out, const RunDocument& document, const char* version) {
    writeDocument(out, document, version);
    out << std::endl;
}
