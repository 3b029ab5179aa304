// Feeds arbitrary bytes to the baseline document's reader and checker and
// holds what it answers to the document's rules: a refusal has an id, a
// place and a reason and leaves no records; an accepted document is JSON
// whose every record, name and value is one the checker allows; and the
// same bytes always get the same verdict.
//
// Input: the document's bytes. The run's code page is Latin-1 and the store
// compares names by ASCII case, so that names beyond ASCII are read too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "baseline/baseline.h"
#include "cmdline/case_folding.h"

namespace {

// The abort is what makes the fuzzer report the input as a crash and keep it; a returned error
// would go unnoticed.
void check(bool condition, const char* what) {
    if (condition) return;
    std::cerr << "invariant broken: " << what << std::endl;
    std::abort();
}

// Turns UTF-8 into Latin-1, one byte per character. Only the lead bytes C2 and C3 reach the range
// up to U+00FF: C3 A9 gives (3 << 6) | 0x29 = E9. Any other lead byte, or one with nothing after
// it, returns false, and runText then holds only the part converted so far.
bool latin1Of(const std::string& utf8, std::string& runText) {
    runText.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80)
            runText.push_back(utf8[i]);
        else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size())
            runText.push_back(static_cast<char>(((lead & 0x03) << 6) | (utf8[++i] & 0x3F)));
        else
            return false;
    }
    return true;
}

bool sameByAsciiCase(const std::string& a, const std::string& b) {
    return equalsIgnoringCase(a, b) && a.size() == b.size();
}

// Demands an empty baseline as well as a filled-in problem, so that records read before the fault
// was found cannot reach a caller.
void checkRefusal(const Baseline& baseline, const BaselineProblem& problem) {
    check(problem.id == ErrorId::InvalidBaseline || problem.id == ErrorId::BaselineUnreadable,
          "a refusal is invalid-baseline or baseline-unreadable");
    check(!problem.place.empty() && !problem.reason.empty(), "a refusal has a place and a reason");
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and fail
    // the comparison, although UTF-8 text may stand in a place.
    for (const char c : problem.place)
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a place is one plain line");
    check(!baseline.hasOverrides && baseline.systems.empty() && baseline.global.services.empty() &&
              !baseline.keepalive,
          "a refused document leaves no records");
}

void checkLevel(const BaselineLevel& level) {
    // Service 0 is valid, so a previous id of 0 cannot mean "none yet"; the separate flag lets the
    // first service through. After it, strictly rising ids prove both the order and the absence of
    // duplicates.
    uint32_t previous = 0;
    bool first = true;
    for (const BaselineService& service : level.services) {
        check(service.id < kConfigurableServiceCount, "a service is one of the 19");
        check(first || service.id > previous, "services by id, each once");
        first = false;
        previous = service.id;
        const SettingsFacts& s = service.settings;
        check(s.sendThreshold <= s.sendCache, "the threshold never exceeds the cache");
        // An unset optional passes. A number that is set must lie below the marker, or the stored
        // record could not tell the two apart.
        check(!s.maxSend || *s.maxSend < kNoMaxSendSize, "a maximum send is no marker");
        check(!s.sendBuffer || *s.sendBuffer < kUseStackBuffer, "a send buffer is no marker");
        check(!s.receiveBuffer || *s.receiveBuffer < kUseStackBuffer, "a receive buffer too");
        check(!s.sendTimeoutMs || *s.sendTimeoutMs > 0, "a send timeout is no zero");
        check(!s.receiveTimeoutMs || *s.receiveTimeoutMs > 0, "a receive timeout is no zero");
    }
}

void checkAccepted(const std::string& bytes, const Baseline& baseline, const BaselineNames& names) {
    // rfind with position 0 tests only the start of the text. A leading UTF-8 byte order mark is
    // three bytes, which the parse below steps over.
    const size_t mark = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    // With exceptions off, a syntax error yields a discarded value, which is not an object. The
    // next check then stops at is_object(), before value(), which throws on anything but an
    // object.
    const auto tree = nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(mark),
                                            bytes.end(), nullptr, false);
    check(tree.is_object() && tree.value("baseline", nlohmann::json()) == 1,
          "an accepted document is a JSON object of version 1");
    check(baseline.hasOverrides == tree.contains("overrides"),
          "overrides as the document has them");
    check(baseline.keepalive.has_value() == tree.contains("keepalive"), "keepalive likewise");
    if (baseline.keepalive && !baseline.keepalive->defaults) {
        const KeepalivePair& pair = baseline.keepalive->pair;
        check(pair.frequencySeconds >= 1 && pair.frequencySeconds <= 4294967 &&
                  pair.startSeconds >= 1 && pair.startSeconds <= 4294967,
              "a keepalive pair as /MKA takes it");
    }
    check(baseline.global.system.empty(), "the global level names no system");
    checkLevel(baseline.global);
    for (size_t i = 0; i < baseline.systems.size(); ++i) {
        const BaselineLevel& level = baseline.systems[i];
        check(!level.system.empty() && level.documentName.size() <= 255, "a name fits");
        // The length 2 is needed to keep the NUL in the search set; without it the string would
        // end after the backslash.
        check(level.documentName.find_first_of(std::string("\\\0", 2)) == std::string::npos,
              "a name has no backslash and no NUL");
        std::string runText;
        // Converts the document's name again and compares, so a stored system name cannot drift
        // from the text it came from.
        check(names.toRunText(level.documentName, runText) && runText == level.system,
              "a name in the run's code page");
        // Compares with every earlier name, as names that differ only in ASCII case count as one
        // system: "HostA" and "hosta" must not both be accepted.
        for (size_t j = 0; j < i; ++j)
            check(!names.sameSystem(baseline.systems[j].system, level.system),
                  "no two names are one system");
        checkLevel(level);
    }
}

}  // namespace

// Reads the input twice into fresh objects and checks the first result by its verdict. State kept
// between the two reads would show up as a different verdict or place.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const BaselineNames names{latin1Of, sameByAsciiCase};
    Baseline baseline;
    BaselineProblem problem{};
    const bool accepted = readBaseline(bytes, names, baseline, problem);
    if (accepted)
        checkAccepted(bytes, baseline, names);
    else
        checkRefusal(baseline, problem);
    Baseline again;
    BaselineProblem second{};
    check(readBaseline(bytes, names, again, second) == accepted,
          "the same bytes, the same verdict");
    if (!accepted) check(second.place == problem.place, "and the same place");
    return 0;
}
