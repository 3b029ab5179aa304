#include "perf/report_row.h"

#include <iomanip>

namespace {

const char* levelLetterOf(uint32_t level) {
    switch (static_cast<OverrideLevel>(level)) {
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

void printMaxSend(std::ostream& out, uint32_t maxSendSize) {
    if (maxSendSize < kNoMaxSendSize)
        out << std::setw(6) << maxSendSize;
    else
        out << std::setw(6) << "NoMax";
}

void printBuffer(std::ostream& out, uint32_t size) {
    if (size == kUseStackBuffer)
        out << std::setw(7) << "-";
    else
        out << std::setw(7) << size;
}

void printTimeout(std::ostream& out, uint32_t milliseconds) {
    if (milliseconds == 0)
        out << std::setw(4) << "-";
    else
        out << std::setw(4) << milliseconds / 1000;
}

}  // namespace

void printReportRow(std::ostream& out, const ServiceEntry& entry, const PerfSettingsRecord& record,
                    uint32_t level, const ChangeMarkers& markers) {
    out << std::right << std::setw(2) << entry.idText << " " << std::left << std::setw(9)
        << entry.name << std::right << " | " << levelLetterOf(level)
        << ((record.optionFlags & kNagleFlag) ? "1" : "0")
        << ((record.optionFlags & kKeepaliveFlag) ? "1" : "0")
        << (markers.optionGroup ? "*|" : " |");
    out << markerOf(markers.sendCache) << std::setw(6) << record.sendCacheSize << " |"
        << markerOf(markers.sendCache) << std::setw(6) << record.sendThreshold << " |"
        << markerOf(markers.maxSend);
    printMaxSend(out, record.maxSendSize);
    out << " |" << markerOf(markers.sendBuffer);
    printBuffer(out, record.sendBufferSize);
    out << " |" << markerOf(markers.receiveBuffer);
    printBuffer(out, record.receiveBufferSize);
    out << " |" << markerOf(markers.sendTimeout);
    printTimeout(out, record.sendTimeout);
    out << " |" << markerOf(markers.receiveTimeout);
    printTimeout(out, record.receiveTimeout);
    out << " |" << std::endl;
}
