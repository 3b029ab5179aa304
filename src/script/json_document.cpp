#include "script/json_document.h"

#include <nlohmann/json.hpp>

#include "platform/utf8_text.h"

// Keys in the order the documents describe them, for a person reading one.
using json = nlohmann::ordered_json;

namespace {

constexpr int32_t kUnreadableExit = 20;
constexpr int32_t kErrorsExit = 1;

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
};

constexpr const char* kActionNames[] = {"services", "clear", "keepalive", "version"};

constexpr const char* kChangedNames[] = {
    "nagle",       "keepalive",      "send_cache",      "send_threshold",     "max_send",
    "send_buffer", "receive_buffer", "send_timeout_ms", "receive_timeout_ms",
};

constexpr const char* kLevelNames[] = {"default", "global", "system"};

json text(const std::string& runText) { return utf8FromRunText(runText); }

template <typename T>
json orNull(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

json errorJson(const DocumentError& error) {
    json e = {{"id", errorIdText(error.id)}, {"message", text(error.message)}};
    if (error.name) e["name"] = text(*error.name);
    if (error.system) e["system"] = text(*error.system);
    if (error.code) e["code"] = *error.code;
    return e;
}

json settingsJson(const SettingsFacts& s) {
    return {{"send_cache", s.sendCache},
            {"send_threshold", s.sendThreshold},
            {"max_send", orNull(s.maxSend)},
            {"nagle", s.nagle},
            {"keepalive", s.keepalive},
            {"send_buffer", orNull(s.sendBuffer)},
            {"receive_buffer", orNull(s.receiveBuffer)},
            {"send_timeout_ms", orNull(s.sendTimeoutMs)},
            {"receive_timeout_ms", orNull(s.receiveTimeoutMs)}};
}

json settingsOrNull(const std::optional<SettingsFacts>& s) {
    return s ? settingsJson(*s) : json(nullptr);
}

json rowJson(const ServiceRowDocument& row) {
    json changed = json::array();
    for (ChangedSetting c : row.changed) changed.push_back(kChangedNames[static_cast<int>(c)]);
    return {{"id", row.id},
            {"name", text(row.name)},
            {"level", row.level ? json(kLevelNames[static_cast<int>(*row.level)]) : json(nullptr)},
            {"settings", settingsJson(row.settings)},
            {"changed", std::move(changed)}};
}

void addServices(json& doc, const ServicesDocument& s) {
    if (!s.reported) {
        doc["scope"] = doc["handled"] = doc["services"] = doc["stack_defaults"] = nullptr;
        return;
    }
    doc["scope"] = s.systemScope ? json{{"level", "system"},
                                        {"environment", text(s.environment)},
                                        {"system", text(s.system)}}
                                 : json{{"level", "global"}};
    doc["handled"] = s.handled;
    json rows = json::array();
    for (const ServiceRowDocument& row : s.services) rows.push_back(rowJson(row));
    doc["services"] = std::move(rows);
    doc["stack_defaults"] = {{"ipv4", settingsOrNull(s.ipv4)}, {"ipv6", settingsOrNull(s.ipv6)}};
}

void addClear(json& doc, const ClearDocument& c) {
    json environments = json::array();
    for (const EnvironmentDocument& e : c.environments) {
        json systems = json::array();
        for (const std::string& system : e.systems) systems.push_back(text(system));
        environments.push_back({{"name", text(e.name)}, {"systems", std::move(systems)}});
    }
    doc["confirmed"] = c.confirmed;
    doc["environments"] = std::move(environments);
    doc["global"] = c.global;
    doc["overrides_removed"] = c.overridesRemoved;
}

json pairJson(const KeepalivePair& p) {
    return {{"frequency_s", p.frequencySeconds}, {"start_s", p.startSeconds}};
}

void addKeepalive(json& doc, const KeepaliveDocument& k) {
    switch (k.request) {
        case KeepaliveDocument::Request::Values:
            doc["request"] = {{"frequency_s", k.requestedFrequency}, {"start_s", k.requestedStart}};
            break;
        case KeepaliveDocument::Request::Defaults:
            doc["request"] = "defaults";
            break;
        case KeepaliveDocument::Request::Look:
            doc["request"] = nullptr;
            break;
    }
    doc["before"] = pairJson(k.before);
    doc["after"] = pairJson(k.after);
    doc["changed"] = k.before.frequencySeconds != k.after.frequencySeconds ||
                     k.before.startSeconds != k.after.startSeconds;
}

}  // namespace

const char* errorIdText(ErrorId id) {
    for (const ErrorIdName& e : kErrorIds)
        if (e.id == id) return e.text;
    return "invalid-syntax";
}

int32_t documentExitCode(const RunDocument& document) {
    if (!document.action) return kUnreadableExit;
    return document.errors.empty() ? 0 : kErrorsExit;
}

std::string jsonDocumentText(const RunDocument& document, const char* version) {
    json doc = {{"tool", "dravolin"},
                {"version", version},
                {"schema", 1},
                {"action", document.action ? json(kActionNames[static_cast<int>(*document.action)])
                                           : json(nullptr)},
                {"dry_run", document.dryRun}};
    json errors = json::array();
    for (const DocumentError& error : document.errors) errors.push_back(errorJson(error));
    doc["errors"] = std::move(errors);
    if (document.action == DocumentAction::Services) addServices(doc, document.services);
    if (document.action == DocumentAction::Clear) addClear(doc, document.clear);
    if (document.action == DocumentAction::Keepalive) addKeepalive(doc, document.keepalive);
    // Every text was made valid UTF-8 on its way in; replacing is only the
    // writer's own guard.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

void writeJsonDocument(std::ostream& out, const RunDocument& document, const char* version) {
    out << jsonDocumentText(document, version) << std::endl;
}
