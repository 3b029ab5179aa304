#include "baseline/baseline_plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "ostrel/service_defaults.h"
#include "ostrel/store_session.h"
#include "perf/service_catalog.h"
#include "settings/settings_facts.h"

namespace {

std::string foldedAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Byte order after ASCII case folding, without a folded copy of either.
bool foldedLess(std::string_view a, std::string_view b) {
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}

bool hasHighByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

PerfSettingsRecord recordOf(const StoredRecord& stored) {
    PerfSettingsRecord record;
    std::memcpy(&record, stored.data(), kPerfRecordLength);
    return record;
}

// Services by id, unknown ids after 18, by text; the ids are worked out
// before sorting, once a service, not in every comparison.
bool shownBefore(const std::optional<uint32_t>& ia, const std::string& a,
                 const std::optional<uint32_t>& ib, const std::string& b) {
    if (ia && ib) return *ia < *ib;
    if (ia || ib) return ia.has_value();
    return a < b;
}

// Levels keyed by the ASCII-folded name, which orders them; names that fold
// alike only by the store's own rule (the registry's non-ASCII letter case)
// are found by asking it, among the few names with such letters.
class Levels {
  public:
    explicit Levels(const SameSystem& sameSystem) : sameSystem_(sameSystem) {}

    ViewLevel& find(const std::string& system) {
        std::string key = foldedAscii(system);
        auto found = byKey_.find(key);
        if (found == byKey_.end() && sameSystem_)
            for (const std::string& other : highKeys_)
                if (sameSystem_(byKey_[other].system, system)) {
                    found = byKey_.find(other);
                    break;
                }
        if (found != byKey_.end()) return found->second;
        if (hasHighByte(key)) highKeys_.push_back(key);
        ViewLevel& level = byKey_[key];
        level.system = system;
        return level;
    }
    // Whether the store holds a level of this name (no level is made).
    ViewLevel* existing(const std::string& system) {
        const auto found = byKey_.find(foldedAscii(system));
        if (found != byKey_.end()) return &found->second;
        if (sameSystem_)
            for (const std::string& other : highKeys_)
                if (sameSystem_(byKey_[other].system, system)) return &byKey_[other];
        return nullptr;
    }
    std::map<std::string, ViewLevel>& all() { return byKey_; }

  private:
    const SameSystem& sameSystem_;
    std::map<std::string, ViewLevel> byKey_;
    std::vector<std::string> highKeys_;
};

void sortOverrides(ViewLevel& level) {
    struct Keyed {
        std::optional<uint32_t> id;
        const StoredOverride* held;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(level.overrides.size());
    for (const StoredOverride* held : level.overrides)
        keyed.push_back({serviceIdOf(held->key.service), held});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return shownBefore(a.id, a.held->key.service, b.id, b.held->key.service);
    });
    for (size_t i = 0; i < keyed.size(); ++i) level.overrides[i] = keyed[i].held;
}

BaselineChange changeOf(const std::string& system, const std::string& serviceText,
                        BaselineChange::Kind kind) {
    BaselineChange change;
    change.system = system;
    change.serviceText = serviceText;
    change.serviceId = serviceIdOf(serviceText);
    if (change.serviceId) change.serviceName = ServiceCatalog[*change.serviceId].name;
    change.kind = kind;
    return change;
}

void planRemoval(const std::string& system, const StoredOverride& held, BaselinePlan& plan) {
    BaselineChange change = changeOf(system, held.key.service, BaselineChange::Kind::Removed);
    change.before = settingsFactsOf(held.record);
    plan.changes.push_back({std::move(change), held.record});
}

// One level brought to the services the document gives it (none: every
// override of the level goes). The store's key spelling is what a removal
// names, so that it reaches the very record.
void planLevel(const ViewLevel& level, const BaselineLevel* wanted, BaselinePlan& plan) {
    std::vector<const BaselineService*> wantedById(kConfigurableServiceCount, nullptr);
    if (wanted != nullptr)
        for (const BaselineService& service : wanted->services)
            if (service.id < kConfigurableServiceCount) wantedById[service.id] = &service;
    std::vector<const StoredOverride*> heldById(kConfigurableServiceCount, nullptr);
    std::vector<const StoredOverride*> unknown;
    for (const StoredOverride* held : level.overrides) {
        const std::optional<uint32_t> id = serviceIdOf(held->key.service);
        if (id && wantedById[*id] != nullptr)
            heldById[*id] = held;
        else if (id)
            planRemoval(level.system, *held, plan);
        else
            unknown.push_back(held);
    }
    // Removals were placed as the ids came; the rest go in by id too.
    std::vector<PlannedChange> byId;
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const BaselineService* service = wantedById[id];
        if (service == nullptr) continue;
        const StoredOverride* held = heldById[id];
        if (held != nullptr && settingsFactsOf(held->record) == service->settings) continue;
        PerfSettingsRecord record = held != nullptr ? held->record : PerfSettingsRecord{};
        if (held == nullptr) fillServiceDefaults(id, record);
        setSettingsFacts(service->settings, record);
        BaselineChange change =
            changeOf(level.system, held != nullptr ? held->key.service : ServiceCatalog[id].idText,
                     held != nullptr ? BaselineChange::Kind::Changed : BaselineChange::Kind::Added);
        if (held != nullptr) change.before = settingsFactsOf(held->record);
        change.after = service->settings;
        byId.push_back({std::move(change), record});
    }
    plan.changes.insert(plan.changes.end(), std::make_move_iterator(byId.begin()),
                        std::make_move_iterator(byId.end()));
    for (const StoredOverride* held : unknown) planRemoval(level.system, *held, plan);
}

void sortLevelChanges(std::deque<PlannedChange>& changes, size_t from) {
    std::stable_sort(changes.begin() + static_cast<std::ptrdiff_t>(from), changes.end(),
                     [](const PlannedChange& a, const PlannedChange& b) {
                         return shownBefore(a.shown.serviceId, a.shown.serviceText,
                                            b.shown.serviceId, b.shown.serviceText);
                     });
}

}  // namespace

std::optional<uint32_t> serviceIdOf(const std::string& text) {
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id)
        if (text == ServiceCatalog[id].idText) return id;
    return std::nullopt;
}

uint32_t readStoreView(StoreSession& session, StoreView& view) {
    return session.read([&](OverrideStore& store) {
        std::vector<std::string> environments;
        if (uint32_t rc = store.environmentNames(environments)) return rc;
        for (const std::string& environment : environments) {
            std::vector<std::string> systems;
            const uint32_t rc = store.systemNames(environment, systems);
            if (rc == results::kNotFound) continue;
            if (rc != results::kOk) return rc;
            view.listedSystems.insert(view.listedSystems.end(), systems.begin(), systems.end());
        }
        return store.eachOverride([&](OverrideKey&& key, const StoredRecord& record) {
            view.overrides.push_back({std::move(key), recordOf(record)});
        });
    });
}

std::vector<ViewLevel> levelsOf(const StoreView& view, const SameSystem& sameSystem) {
    ViewLevel global;
    Levels systems(sameSystem);
    // The listing's spelling names a system the store lists.
    for (const std::string& listed : view.listedSystems) {
        ViewLevel& level = systems.find(listed);
        level.listed = true;
    }
    for (const StoredOverride& held : view.overrides) {
        ViewLevel& level = held.key.system.empty() ? global : systems.find(held.key.system);
        level.overrides.push_back(&held);
    }
    std::vector<ViewLevel> levels;
    levels.reserve(systems.all().size() + 1);
    levels.push_back(std::move(global));
    for (auto& [key, level] : systems.all()) levels.push_back(std::move(level));
    for (ViewLevel& level : levels) sortOverrides(level);
    return levels;
}

BaselinePlan planBaseline(const Baseline& baseline, const StoreView& view,
                          const SameSystem& sameSystem) {
    BaselinePlan plan;
    if (!baseline.hasOverrides) return plan;
    const BaselineSystems& systems = baseline.systems;
    std::vector<ViewLevel> levels = levelsOf(view, sameSystem);
    // The document's systems, matched to the store's levels as the store
    // compares names; a system it names that the store has no level of is
    // one more level, with nothing held. Systems are kept by their index in
    // the document: a fleet's document names millions.
    std::map<const ViewLevel*, size_t> wanted;
    std::vector<uint32_t> unheld;
    {
        Levels index(sameSystem);
        std::map<std::string, const ViewLevel*> bySpelling;
        for (size_t i = 1; i < levels.size(); ++i) {
            index.find(levels[i].system);
            bySpelling[levels[i].system] = &levels[i];
        }
        for (size_t i = 0; i < systems.size(); ++i) {
            const ViewLevel* match = index.existing(std::string(systems.system(i)));
            if (match == nullptr)
                unheld.push_back(static_cast<uint32_t>(i));
            else
                wanted[bySpelling[match->system]] = i;
        }
    }
    planLevel(levels.front(), &baseline.global, plan);
    sortLevelChanges(plan.changes, 0);
    // Systems in name order: those the store holds, and those it does not,
    // the store's first among names that fold alike.
    std::vector<const ViewLevel*> held;
    for (size_t i = 1; i < levels.size(); ++i) held.push_back(&levels[i]);
    std::stable_sort(held.begin(), held.end(), [](const ViewLevel* a, const ViewLevel* b) {
        return foldedLess(a->system, b->system);
    });
    std::stable_sort(unheld.begin(), unheld.end(), [&systems](uint32_t a, uint32_t b) {
        return foldedLess(systems.system(a), systems.system(b));
    });
    auto next = unheld.begin();
    const auto absentBefore = [&](std::string_view name) {
        for (; next != unheld.end() && foldedLess(systems.system(*next), name); ++next)
            plan.absentSystems.push_back(*next);
    };
    for (const ViewLevel* level : held) {
        absentBefore(level->system);
        const auto found = wanted.find(level);
        const bool named = found != wanted.end();
        if (named && !level->listed)
            plan.absentSystems.push_back(static_cast<uint32_t>(found->second));
        const BaselineLevel system =
            named && level->listed ? systems[found->second] : BaselineLevel{};
        const size_t from = plan.changes.size();
        planLevel(*level, named && level->listed ? &system : nullptr, plan);
        sortLevelChanges(plan.changes, from);
    }
    for (; next != unheld.end(); ++next) plan.absentSystems.push_back(*next);
    return plan;
}
