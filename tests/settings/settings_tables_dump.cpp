// Prints the settings' and switches' tables, and the documents' words for
// actions, error ids and change kinds, as one JSON object on standard
// output, so that checks of the documents and of the collection can hold
// them to the tables without a switch of the tool's own.
#include <iostream>
#include <nlohmann/json.hpp>

#include "script/json_document.h"
#include "settings/setting_table.h"
#include "settings/switch_table.h"

namespace {

using json = nlohmann::ordered_json;

const char* kindText(SettingKind kind) {
    return kind == SettingKind::Boolean ? "boolean" : "integer";
}

const char* roleText(SwitchRole role) {
    switch (role) {
        case SwitchRole::Action:
            return "action";
        case SwitchRole::Value:
            return "value";
        case SwitchRole::Modifier:
            return "modifier";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that
    // checks switches over enums can point out a role added without its word.
    return "";
}

const char* formText(SwitchForm form) {
    switch (form) {
        case SwitchForm::None:
            return "none";
        case SwitchForm::Number:
            return "number";
        case SwitchForm::NumberPair:
            return "number-pair";
        case SwitchForm::Flag:
            return "flag";
        case SwitchForm::Timeout:
            return "timeout";
        case SwitchForm::Name:
            return "name";
        case SwitchForm::NameList:
            return "name-list";
        case SwitchForm::Path:
            return "path";
        case SwitchForm::Format:
            return "format";
    }
    return "";
}

// A flag's bit as its number within the word (0 is the lowest).
json flagBit(uint32_t flag) {
    // Zero means the setting has no flag and becomes JSON null. It must leave here, since the loop
    // below would never meet a 1.
    if (flag == 0) return nullptr;
    // Shifts until only the highest set bit is left: 8 goes 8, 4, 2, 1 and gives 3. A mask of
    // several bits would give its highest bit alone.
    int bit = 0;
    while ((flag >> bit) != 1u) ++bit;
    return bit;
}

// The ordered JSON type keeps keys as inserted, so the order of these assignments is the order in
// the output.
json settingJson(const SettingRow& row) {
    json s = json::object();
    s["name"] = row.name;
    s["key"] = row.key;
    s["switch"] = row.switchKeyword;
    s["kind"] = kindText(row.kind);
    s["lowest"] = row.lowest;
    s["highest"] = row.highest;
    s["nullable"] = isNullable(row);
    // Tests whether a marker is present, not its value, so a marker of 0 would still come out as a
    // number.
    s["null_marker"] = row.nullMarker ? json(*row.nullMarker) : json(nullptr);
    s["record_word"] = row.recordWord;
    s["flag"] = flagBit(row.flag);
    s["flag_mask"] = row.flag == 0 ? json(nullptr) : json(row.flag);
    s["column"] = row.column;
    return s;
}

json switchJson(const SwitchRow& row) {
    // Keys follow the settings' table, whatever the bit order; a switch that sets nothing gets an
    // empty array.
    json settings = json::array();
    for (const SettingRow& setting : kSettingRows)
        if (row.settings & settingBit(setting.setting)) settings.push_back(setting.key);
    // Stays null for modifiers, value switches and actions that may stand beside anything. Only a
    // restricted action gets a list: APPLY's mask gives FO and WHATIF.
    json companions = nullptr;
    if (row.role == SwitchRole::Action && row.companions != kAnyCompanion) {
        companions = json::array();
        for (const SwitchRow& other : kSwitchRows)
            if (row.companions & switchBit(other.which)) companions.push_back(other.keyword);
    }
    json s = json::object();
    s["keyword"] = row.keyword;
    s["id"] = row.pageId;
    s["role"] = roleText(row.role);
    s["form"] = formText(row.form);
    s["settings"] = std::move(settings);
    s["companions"] = std::move(companions);
    s["usage"] = row.inUsage;
    return s;
}

json textList(const std::vector<const char*>& texts) {
    json list = json::array();
    for (const char* text : texts) list.push_back(text);
    return list;
}

}  // namespace

int main() {
    json settings = json::array();
    for (const SettingRow& row : kSettingRows) settings.push_back(settingJson(row));
    // Kept as a list of its own, because the settings above come in table order.
    json document_order = json::array();
    for (Setting s : kDocumentOrder) document_order.push_back(rowOf(s).key);
    json switchList = json::array();
    for (const SwitchRow& row : kSwitchRows) switchList.push_back(switchJson(row));
    json dump = json::object();
    dump["settings"] = std::move(settings);
    dump["document_order"] = std::move(document_order);
    dump["switches"] = std::move(switchList);
    dump["actions"] = textList(actionTexts());
    dump["error_ids"] = textList(errorIdTexts());
    dump["changes"] = textList(changeKindTexts());
    std::cout << dump.dump(2) << std::endl;
    // The flush by endl comes before this test, so output that fails only when flushed still ends
    // in exit code 1.
    return std::cout ? 0 : 1;
}
