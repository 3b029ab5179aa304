#include "perf/report_row.h"

#include <charconv>
#include <string>
#include <string_view>

namespace {

// An unknown level yields an empty string, not a space, so that row is one character shorter than
// the others.
const char* levelLetterOf(std::optional<OverrideLevel> level) {
    if (!level) return "";
    switch (*level) {
        case OverrideLevel::Default:
            return " ";
        case OverrideLevel::Global:
            return "G";
        case OverrideLevel::System:
            return "S";
    }
    return "";
}

const char* markerOf(bool marked) { return marked ? "*" : " "; }

// A row is made as one string and written at once: through the stream,
// every field's width and number cost more than the rest of the report.
// Fields are padded with spaces to their width, never cut, as setw pads.
void appendPadded(std::string& row, std::string_view text, size_t width, bool right = true) {
    const size_t padding = text.size() < width ? width - text.size() : 0;
    if (!right) row.append(text);
    row.append(padding, ' ');
    if (right) row.append(text);
}

void appendNumber(std::string& row, uint32_t value, size_t width) {
    char digits[10];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    appendPadded(row, std::string_view(digits, static_cast<size_t>(written.ptr - digits)), width);
}

// A value, or the text that stands for its absence.
void appendOptional(std::string& row, std::optional<uint32_t> value, const char* absent,
                    size_t width) {
    if (value)
        appendNumber(row, *value, width);
    else
        appendPadded(row, absent, width);
}

// The columns of the table's fixed text that carry a marker, by their
// headings in the settings' rows; SndCache and SndThold share one. A setting
// whose column the table does not show has none.
struct ColumnMarker {
    const char* heading;
    bool ChangeMarkers::*marker;
};

constexpr ColumnMarker kColumnMarkers[] = {
    {"ONK", &ChangeMarkers::optionGroup},    {"SndCache", &ChangeMarkers::sendCache},
    {"SndThold", &ChangeMarkers::sendCache}, {"SndMax", &ChangeMarkers::maxSend},
    {"SndBuf", &ChangeMarkers::sendBuffer},  {"RcvBuf", &ChangeMarkers::receiveBuffer},
    {"SndTO", &ChangeMarkers::sendTimeout},  {"RcvTO", &ChangeMarkers::receiveTimeout},
};

bool sameText(const char* a, const char* b) { return std::string_view(a) == b; }

}  // namespace

ChangeMarkers markersOf(uint32_t settings) {
    ChangeMarkers markers;
    for (const SettingRow& row : kSettingRows) {
        if ((settings & settingBit(row.setting)) == 0) continue;
        for (const ColumnMarker& column : kColumnMarkers)
            if (sameText(column.heading, row.column)) markers.*column.marker = true;
    }
    return markers;
}

std::vector<ChangedSetting> changedSettingsOf(uint32_t settings) {
    std::vector<ChangedSetting> changed;
    for (const SettingRow& row : kSettingRows) {
        bool marked = false;
        for (const SettingRow& other : kSettingRows)
            marked = marked || ((settings & settingBit(other.setting)) != 0 &&
                                sameText(other.column, row.column));
        if (marked) changed.push_back(row.setting);
    }
    return changed;
}

std::optional<OverrideLevel> shownLevelOf(uint32_t level) {
    // The range is checked before the cast because the value is a raw number: 2 gives System, 3
    // gives no level.
    if (level > static_cast<uint32_t>(OverrideLevel::System)) return std::nullopt;
    return static_cast<OverrideLevel>(level);
}

void printReportRow(std::ostream& out, const ServiceEntry& entry, const PerfSettingsRecord& record,
                    uint32_t level, const ChangeMarkers& markers) {
    const SettingsFacts facts = settingsFactsOf(record);
    const auto seconds = [](std::optional<uint32_t> milliseconds) {
        // Whole seconds, the remainder dropped.
        return milliseconds ? std::optional<uint32_t>(*milliseconds / 1000) : std::nullopt;
    };
    std::string row;
    row.reserve(96);
    appendPadded(row, entry.idText, 2);
    row += ' ';
    appendPadded(row, entry.name, 9, false);
    row += " | ";
    row += levelLetterOf(shownLevelOf(level));
    row += facts.nagle ? '1' : '0';
    row += facts.keepalive ? '1' : '0';
    row += markers.optionGroup ? "*|" : " |";
    row += markerOf(markers.sendCache);
    appendNumber(row, facts.sendCache, 6);
    row += " |";
    row += markerOf(markers.sendCache);
    appendNumber(row, facts.sendThreshold, 6);
    row += " |";
    row += markerOf(markers.maxSend);
    appendOptional(row, facts.maxSend, "NoMax", 6);
    row += " |";
    row += markerOf(markers.sendBuffer);
    appendOptional(row, facts.sendBuffer, "-", 7);
    row += " |";
    row += markerOf(markers.receiveBuffer);
    appendOptional(row, facts.receiveBuffer, "-", 7);
    row += " |";
    row += markerOf(markers.sendTimeout);
    appendOptional(row, seconds(facts.sendTimeoutMs), "-", 4);
    row += " |";
    row += markerOf(markers.receiveTimeout);
    appendOptional(row, seconds(facts.receiveTimeoutMs), "-", 4);
    row += " |";
    out << row << std::endl;
}
