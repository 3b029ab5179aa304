/*
 * Takes a printed report apart into lines, rows and marker characters, and builds the exact text
 * that a whole report should have. The row readers split the text with linesOf and pick lines by
 * how they start, while markersIn and withAt work on one row by the fixed columns in the header. A
 * test can so read rows from one run, set markers in them and hand them to expectedReport for the
 * next.
 */
#include "support/report_text.h"

#include <sstream>

std::vector<std::string> linesOf(const std::string& text) {
    // getline drops each '\n', and a final one adds no empty line: "a\n\n" gives "a" and "".
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    for (const std::string& line : linesOf(text))
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

std::vector<std::string> serviceRows(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    std::vector<std::string> rows;
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind("-------------+", 0) != 0) ++i;
    // The first ++i steps over the dashed line itself. Without such a line i is already past the
    // end, so the result is empty.
    for (++i; i < lines.size() && rows.size() < 19; ++i) rows.push_back(lines[i]);
    return rows;
}

std::vector<std::string> stackRows(const std::string& text) {
    std::vector<std::string> rows;
    for (const std::string& line : linesOf(text))
        if (line.rfind("   IPv4 defs", 0) == 0 || line.rfind("   IPv6 defs", 0) == 0)
            rows.push_back(line);
    return rows;
}

std::string expectedReport(const std::string& configuration, const std::vector<std::string>& rows,
                           const std::vector<std::string>& stack) {
    // The same 81 characters as the dashed line under the column heads.
    const std::string rule(81, '=');
    std::string text =
        " 'O' Performance Setting Override Level: ' '=Default 'S'=System 'G'=Global\n"
        " 'N' Nagling  1=ON  0=OFF\n"
        " 'K' KeepAlives\n"
        " '*' denotes a value you just changed.\n"
        " '-' denotes a TCP/IP default will be used.\n"
        "\n"
        "Current Configuration: " +
        configuration + "\n" + rule + "\n" +
        "                **                               ***** TCP/IP Stack Options *****\n"
        "   Service     ONK  SndCache SndThold  SndMax   SndBuf    RcvBuf   SndTO  RcvTO  \n"
        "-------------+-----+--------+--------+--------+---------+---------+------+------+\n";
    // Rows go in as given, so their markers and trailing spaces must already be exact.
    for (const std::string& row : rows) text += row + "\n";
    for (const std::string& row : stack) text += row + "\n";
    return text + rule + "\n" +
           "NOTE: See the help file for the current Velocan default settings.\n"
           "NOTE: Not all services are applicable to all operating systems and releases.   \n"
           "\n";
}

std::string markersIn(const std::string& row) {
    std::string marks;
    // A short row still gives eight characters, so the result compares with a fixed string.
    for (size_t at :
         {kOnkMarker, kSendCacheMarker, kThresholdMarker, kMaxSendMarker, kSendBufferMarker,
          kReceiveBufferMarker, kSendTimeoutMarker, kReceiveTimeoutMarker})
        marks += at < row.size() ? row[at] : '?';
    return marks;
}

// Without a legend find gives npos, and the whole text comes back.
std::string messagesOf(const std::string& out) { return out.substr(0, out.find(" 'O' ")); }

std::string withAt(std::string row, const std::vector<size_t>& positions, char c) {
    // Positions past the end are skipped, so a cut row stays as short as it was.
    for (size_t p : positions)
        if (p < row.size()) row[p] = c;
    return row;
}

std::string withAllMarkers(const std::string& row) {
    return withAt(
        row,
        {kOnkMarker, kSendCacheMarker, kThresholdMarker, kMaxSendMarker, kSendBufferMarker,
         kReceiveBufferMarker, kSendTimeoutMarker, kReceiveTimeoutMarker},
        '*');
}
