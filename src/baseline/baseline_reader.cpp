// The document's reader and checker: one pass of nlohmann-json's SAX parser
// over the bytes, each event checked where it stands, so that nothing but the
// records is built (no tree of the whole document), a key given twice is
// seen (a tree keeps the last one silently), and an integer is told from a
// number with a fraction or an exponent. The first problem ends the pass.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "baseline/baseline.h"
#include "cmdline/case_folding.h"
#include "ostrel/service_defaults.h"
#include "perf/service_catalog.h"
#include "settings/settings_facts.h"

namespace {

using json = nlohmann::json;

// What the next value must be, as the key before it (or the document's
// start) decides.
enum class Slot {
    Document,
    Version,
    Overrides,
    Global,
    Systems,
    SystemLevel,
    Service,
    Setting,
    Keepalive,
    Seconds
};

// The containers the reader can be inside.
enum class Frame { Root, Overrides, Level, Systems, Service, Keepalive };

struct KeyRule {
    const char* key;
    Slot slot;
};

constexpr KeyRule kRootKeys[] = {
    {"baseline", Slot::Version}, {"overrides", Slot::Overrides}, {"keepalive", Slot::Keepalive}};
constexpr KeyRule kOverridesKeys[] = {{"global", Slot::Global}, {"systems", Slot::Systems}};
constexpr KeyRule kKeepaliveKeys[] = {{"frequency_s", Slot::Seconds}, {"start_s", Slot::Seconds}};

// The only version of the document this tool knows.
constexpr uint64_t kBaselineVersion = 1;
// As /MKA takes them: at least a second, and no more seconds than fit the
// 32-bit milliseconds of the machine's values.
constexpr uint32_t kLowestKeepaliveSeconds = 1;
constexpr uint32_t kLargestKeepaliveSeconds = 4294967;
// A system's key name, in bytes of the document.
constexpr size_t kLongestSystemName = 255;

// A setting's reason names the values its row allows.
std::string settingReason(const SettingRow& row) {
    if (row.kind == SettingKind::Boolean) return "not true or false";
    std::string reason =
        "not an integer from " + std::to_string(row.lowest) + " to " + std::to_string(row.highest);
    if (isNullable(row)) reason += " or null";
    return reason;
}

// What a scalar event carried.
struct Scalar {
    enum class Type { Null, Boolean, Integer, Other };
    Type type = Type::Other;
    uint64_t number = 0;  // Integer: zero or above
    bool flag = false;
    const std::string* text = nullptr;  // a string's value, else null
};

bool fitsRange(const Scalar& value, uint64_t lowest, uint64_t highest) {
    return value.type == Scalar::Type::Integer && value.number >= lowest && value.number <= highest;
}

// The most characters of a document's key that a text shows: a key of any
// length (the document allows 64 MiB of one) gives a line of bounded length.
constexpr size_t kLongestShownKey = 120;

// The bytes of the UTF-8 character that starts with `lead`.
size_t utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A key as a text shows it: a control character (C0 with a NUL, DEL, C1) as
// JSON escapes it, so that the text is a plain line, the empty key as "", so
// that it is seen (at the top, it would make no place at all), and a key of
// more than 120 characters as its first 120 and "...". The key is valid
// UTF-8 by now, so a C1 character is the pair C2 80 to C2 9F.
void appendKey(std::string& place, std::string_view key) {
    if (key.empty()) place += "\"\"";
    size_t shown = 0;
    for (size_t i = 0; i < key.size(); ++shown) {
        if (shown == kLongestShownKey) {
            place += "...";
            return;
        }
        const auto byte = static_cast<unsigned char>(key[i]);
        const size_t length = std::min(utf8Length(byte), key.size() - i);
        const unsigned code = length == 2 ? ((byte & 0x1Fu) << 6) | (key[i + 1] & 0x3Fu) : byte;
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            place += escaped;
        } else {
            place.append(key, i, length);
        }
        i += length;
    }
}

std::string shownKey(std::string_view key) {
    std::string text;
    appendKey(text, key);
    return text;
}

// What is wrong with a system's key as a name, or nullptr. The document is
// valid UTF-8 by now, so a C1 control character is the pair C2 80 to C2 9F.
const char* systemNameFault(const std::string& name) {
    if (name.empty()) return "an empty system name";
    if (name.find('\0') != std::string::npos) return "a system name with a NUL";
    if (name.find('\\') != std::string::npos) return "a system name with a backslash";
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool c1 = byte == 0xC2 && i + 1 < name.size() &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) return "a system name with a control character";
    }
    if (name.size() > kLongestSystemName) return "a system name longer than 255 bytes";
    return nullptr;
}

// Names that two stores' rules can call the same have the same length and
// the same digits, dots and hyphens at the same places: no case rule folds
// those, and no double-byte code page uses them as a trail byte. Names are
// compared within such a bucket only, so that a fleet of systems costs no
// comparison of every name with every other.
uint32_t bucketOf(std::string_view runText) {
    // FNV-1a over the name's length and its bytes with every other byte as
    // '?': names of one bucket share it, and two buckets rarely do (when
    // they do, only more names are compared).
    uint32_t hash = 2166136261u ^ static_cast<uint32_t>(runText.size());
    for (const char c : runText) {
        const bool kept = (c >= '0' && c <= '9') || c == '.' || c == '-';
        hash = (hash ^ static_cast<unsigned char>(kept ? c : '?')) * 16777619u;
    }
    return hash;
}

// The first system (in the document's order) that is the same system as an
// earlier one, with the earliest such one: false when there is none. Systems
// are sorted by bucket, each bucket in the document's order, after the pass,
// so that the reader holds no index of them while it reads.
bool findRepeatedSystem(const BaselineSystems& systems, const BaselineNames& names,
                        size_t& repeated, size_t& earlier) {
    std::vector<uint64_t> order(systems.size());
    for (size_t i = 0; i < systems.size(); ++i)
        order[i] = (static_cast<uint64_t>(bucketOf(systems.system(i))) << 32) | i;
    std::sort(order.begin(), order.end());
    bool found = false;
    for (size_t from = 0; from < order.size();) {
        size_t to = from + 1;
        while (to < order.size() && (order[to] >> 32) == (order[from] >> 32)) ++to;
        for (size_t k = from + 1; k < to; ++k) {
            const size_t index = static_cast<uint32_t>(order[k]);
            if (found && index >= repeated) break;
            const std::string name(systems.system(index));
            for (size_t e = from; e < k; ++e) {
                const size_t other = static_cast<uint32_t>(order[e]);
                if (!names.sameSystem(std::string(systems.system(other)), name)) continue;
                repeated = index;
                earlier = other;
                found = true;
                break;
            }
            if (found && repeated == index) break;
        }
        from = to;
    }
    return found;
}

// The longest valid UTF-8 prefix of `text`, in bytes: strict UTF-8, no
// overlong form, no surrogate, nothing above U+10FFFF.
size_t validUtf8Prefix(const std::string& text, size_t from) {
    size_t i = from;
    const size_t n = text.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        if (n - i < length) return i;
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return i;
        }
        i += length;
    }
    return i;
}

// The length of a \uXXXX escape.
constexpr size_t kEscapeLength = 6;

// Whether a \uXXXX escape of a surrogate starts at `at` (and of which half):
// a backslash that an odd run of backslashes ends, so that "\\ud800" (a
// backslash, then text) is none.
bool surrogateEscapeAt(std::string_view text, size_t at, bool& high) {
    if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if ((text[at + 2] != 'd' && text[at + 2] != 'D') || !hex(text[at + 3]) || !hex(text[at + 4]) ||
        !hex(text[at + 5]))
        return false;
    const char third = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 3])));
    if (third < '8' || (third > '9' && third < 'a')) return false;
    size_t backslashes = 0;
    while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
    high = third <= 'b';
    return backslashes % 2 == 0;
}

// Whether the surrogate escape at `at` has its other half beside it.
bool pairedAt(std::string_view text, size_t at, bool high) {
    bool other = false;
    if (high) return surrogateEscapeAt(text, at + kEscapeLength, other) && !other;
    return at >= kEscapeLength && surrogateEscapeAt(text, at - kEscapeLength, other) && other;
}

// Where the escaped surrogate without its other half starts, when the
// parser stopped at `end` (its 1-based byte) for one, else npos. JSON's
// grammar takes "\ud800" alone, but it stands for no character, so no UTF-8
// text holds it. The parser stops at the first such escape, having read it
// and at most the escape after it, so the earliest lone one of those last
// bytes is the one.
size_t loneSurrogateEscape(std::string_view text, size_t end) {
    end = std::min(end, text.size());
    const size_t window = 2 * kEscapeLength + 1;
    for (size_t at = end > window ? end - window : 0; at < end; ++at) {
        bool high = false;
        if (surrogateEscapeAt(text, at, high) && !pairedAt(text, at, high)) return at;
    }
    return std::string::npos;
}

class DocumentReader : public nlohmann::json_sax<json> {
  public:
    DocumentReader(const BaselineNames& names, Baseline& baseline, BaselineProblem& problem)
        : names_(names), baseline_(baseline), problem_(problem) {}

    bool failed() const { return failed_; }

    bool null() override { return scalar({Scalar::Type::Null}); }
    bool boolean(bool value) override {
        Scalar s{Scalar::Type::Boolean};
        s.flag = value;
        return scalar(s);
    }
    bool number_integer(number_integer_t value) override {
        // nlohmann-json hands zero and above to number_unsigned.
        return value >= 0 ? number_unsigned(static_cast<number_unsigned_t>(value)) : scalar({});
    }
    bool number_unsigned(number_unsigned_t value) override {
        Scalar s{Scalar::Type::Integer};
        s.number = value;
        return scalar(s);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar({}); }
    bool string(string_t& value) override {
        Scalar s{};
        s.text = &value;
        return scalar(s);
    }
    bool binary(binary_t&) override { return scalar({}); }
    bool start_array(std::size_t) override { return wrongType(); }
    bool end_array() override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& key) override;
    bool end_object() override;
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // A number too long for a double (400 digits) is valid JSON: out of
        // range, or of the wrong type, at its place, as any number no rule
        // takes.
        if (error.id == kNumberOverflow) return scalar({});
        // Bytes are counted from the file's first, a byte-order mark
        // included, as the other whole-document reasons count them and as
        // od, cmp and dd count a file.
        const size_t end = position + byteOffset;
        const size_t lone = loneSurrogateEscape(bytes, end);
        if (lone != std::string::npos)
            return fail("$", "not UTF-8 (byte " + std::to_string(lone + 1) +
                                 "): a lone surrogate " +
                                 std::string(bytes.substr(lone, kEscapeLength)));
        return fail("$", "not JSON (byte " + std::to_string(end) + ")");
    }

    std::string_view bytes;  // the whole document, as the file holds it
    size_t byteOffset = 0;   // bytes before the parser's first (a byte-order mark)

  private:
    // nlohmann-json's id for a number it cannot hold.
    static constexpr int kNumberOverflow = 406;

    // Places are made only for a problem, from the open containers and the
    // last key: a fleet's document has millions of keys, and a place for
    // each would cost more than the document.
    struct Open {
        Frame frame;
        uint32_t seen = 0;  // the fixed keys given so far, one bit each
        size_t level = 0;   // Level: 0 the global level, else 1 + its index in systems
    };

    // The service entry being read.
    struct Draft {
        BaselineService service;
        uint32_t given = 0;  // one bit per setting rule
        std::string key;     // as the document spells the service
    };

    bool fail(const std::string& place, std::string reason) {
        if (!failed_) problem_ = {ErrorId::InvalidBaseline, place, std::move(reason)};
        failed_ = true;
        return false;
    }
    // The problem is at the last key read, or the value it names.
    bool failAtKey(std::string reason) { return fail(keyPlace(), std::move(reason)); }
    std::string containerPlace() const;
    std::string keyPlace() const;
    bool wrongType();
    bool scalar(const Scalar& value);
    bool open();
    bool fixedKey(Open& top, const std::string& key, const KeyRule* rules, size_t count);
    bool serviceKey(const std::string& key);
    bool systemKey(const std::string& key);
    bool settingKey(Open& top, const std::string& key);
    bool closeService();

    const BaselineNames& names_;
    Baseline& baseline_;
    BaselineProblem& problem_;
    bool failed_ = false;
    std::vector<Open> stack_;
    Slot next_ = Slot::Document;
    std::string lastKey_;       // the last key read, its buffer kept from key to key
    size_t nextRule_ = 0;       // Setting: the rule; Seconds: 0 frequency, 1 start
    uint32_t serviceSeen_ = 0;  // the services of the level being read, one bit per id
    size_t levelIndex_ = 0;     // SystemLevel: 1 + the new system's index
    Draft draft_;
    std::vector<BaselineService> services_;  // the open system's, until it closes
};

// The dotted place of the innermost open container: each one below the root
// is named by the key that opened it.
std::string DocumentReader::containerPlace() const {
    std::string place;
    for (const Open& open : stack_) {
        if (open.frame == Frame::Root) continue;
        if (!place.empty()) place.push_back('.');
        switch (open.frame) {
            case Frame::Overrides:
                place += "overrides";
                break;
            case Frame::Systems:
                place += "systems";
                break;
            case Frame::Keepalive:
                place += "keepalive";
                break;
            case Frame::Level:
                if (open.level == 0)
                    place += "global";
                else
                    appendKey(place, baseline_.systems.documentName(open.level - 1));
                break;
            case Frame::Service:
                appendKey(place, draft_.key);
                break;
            case Frame::Root:
                break;
        }
    }
    return place;
}

// Before the root opens, the document as a whole.
std::string DocumentReader::keyPlace() const {
    if (stack_.empty()) return "$";
    std::string place = containerPlace();
    if (!place.empty()) place.push_back('.');
    appendKey(place, lastKey_);
    return place;
}

bool DocumentReader::wrongType() {
    switch (next_) {
        case Slot::Document:
            return failAtKey("not a JSON object");
        case Slot::Version:
            return failAtKey("not 1");
        case Slot::Setting:
            return failAtKey(settingReason(kSettingRows[nextRule_]));
        case Slot::Keepalive:
            return failAtKey("not {\"frequency_s\", \"start_s\"} or \"defaults\"");
        case Slot::Seconds:
            return failAtKey("not an integer from " + std::to_string(kLowestKeepaliveSeconds) +
                             " to " + std::to_string(kLargestKeepaliveSeconds));
        default:
            return failAtKey("not an object");
    }
}

bool DocumentReader::scalar(const Scalar& value) {
    switch (next_) {
        case Slot::Version:
            return fitsRange(value, kBaselineVersion, kBaselineVersion) || wrongType();
        case Slot::Keepalive:
            if (value.text == nullptr || *value.text != "defaults") return wrongType();
            baseline_.keepalive = BaselineKeepalive{true, {}};
            return true;
        case Slot::Seconds: {
            if (!fitsRange(value, kLowestKeepaliveSeconds, kLargestKeepaliveSeconds))
                return wrongType();
            KeepalivePair& pair = baseline_.keepalive->pair;
            const auto seconds = static_cast<uint32_t>(value.number);
            (nextRule_ == 0 ? pair.frequencySeconds : pair.startSeconds) = seconds;
            return true;
        }
        case Slot::Setting: {
            // Null stands for the stored marker (no maximum, the stack
            // default), so the marker itself is no value.
            const SettingRow& row = kSettingRows[nextRule_];
            SettingsFacts& facts = draft_.service.settings;
            if (row.kind == SettingKind::Boolean) {
                if (value.type != Scalar::Type::Boolean) return wrongType();
                setValueOf(facts, row.setting, value.flag ? 1u : 0u);
            } else if (isNullable(row) && value.type == Scalar::Type::Null) {
                setValueOf(facts, row.setting, std::nullopt);
            } else if (!fitsRange(value, row.lowest, row.highest)) {
                return wrongType();
            } else {
                setValueOf(facts, row.setting, static_cast<uint32_t>(value.number));
            }
            return true;
        }
        default:
            return wrongType();
    }
}

// A container is accepted only where the document's shape has one, five
// levels at most (the root, overrides, systems, a system, a service's
// entry): any other is refused at its place as it opens, so a document
// never nests beyond the 64 levels allowed, and the parser, which keeps its
// levels in a list of its own rather than on the stack, reads no further.
bool DocumentReader::open() {
    Open frame{Frame::Root};
    switch (next_) {
        case Slot::Document:
            break;
        case Slot::Overrides:
            baseline_.hasOverrides = true;
            frame.frame = Frame::Overrides;
            break;
        case Slot::Global:
        case Slot::SystemLevel:
            frame.frame = Frame::Level;
            frame.level = next_ == Slot::Global ? 0 : levelIndex_;
            serviceSeen_ = 0;
            break;
        case Slot::Systems:
            frame.frame = Frame::Systems;
            break;
        case Slot::Service:
            frame.frame = Frame::Service;
            draft_.given = 0;
            draft_.key = lastKey_;
            break;
        case Slot::Keepalive:
            frame.frame = Frame::Keepalive;
            baseline_.keepalive = BaselineKeepalive{};
            break;
        default:
            return wrongType();
    }
    stack_.push_back(std::move(frame));
    return true;
}

bool DocumentReader::key(string_t& key) {
    Open& top = stack_.back();
    lastKey_.assign(key);
    switch (top.frame) {
        case Frame::Root:
            return fixedKey(top, key, kRootKeys, std::size(kRootKeys));
        case Frame::Overrides:
            return fixedKey(top, key, kOverridesKeys, std::size(kOverridesKeys));
        case Frame::Keepalive:
            return fixedKey(top, key, kKeepaliveKeys, std::size(kKeepaliveKeys));
        case Frame::Level:
            return serviceKey(key);
        case Frame::Systems:
            return systemKey(key);
        case Frame::Service:
            return settingKey(top, key);
    }
    return false;
}

bool DocumentReader::fixedKey(Open& top, const std::string& key, const KeyRule* rules,
                              size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (key != rules[i].key) continue;
        if (top.seen & (1u << i)) return failAtKey("given twice");
        top.seen |= 1u << i;
        next_ = rules[i].slot;
        nextRule_ = i;
        return true;
    }
    return failAtKey("unknown key");
}

bool DocumentReader::settingKey(Open& top, const std::string& key) {
    for (size_t i = 0; i < kSettingCount; ++i) {
        if (key != kSettingRows[i].key) continue;
        if (top.seen & (1u << i)) return failAtKey("given twice");
        top.seen |= 1u << i;
        draft_.given |= settingBit(kSettingRows[i].setting);
        next_ = Slot::Setting;
        nextRule_ = i;
        return true;
    }
    return failAtKey("unknown key");
}

bool DocumentReader::serviceKey(const std::string& key) {
    for (uint32_t id = 0; id < kConfigurableServiceCount; ++id) {
        const ServiceEntry& entry = ServiceCatalog[id];
        if (!equalsIgnoringCase(key, entry.idText) && !equalsIgnoringCase(key, entry.name))
            continue;
        if (serviceSeen_ & (1u << id)) return failAtKey("the service is given twice");
        serviceSeen_ |= 1u << id;
        // A setting the entry leaves out is the service's built-in default.
        PerfSettingsRecord record{};
        fillServiceDefaults(id, record);
        draft_.service = {id, settingsFactsOf(record)};
        next_ = Slot::Service;
        return true;
    }
    return failAtKey("no such service");
}

bool DocumentReader::systemKey(const std::string& key) {
    if (const char* fault = systemNameFault(key)) return failAtKey(fault);
    std::string runText;
    if (!names_.toRunText(key, runText))
        return failAtKey("a system name that the run's code page cannot hold");
    // Two names of one system are found once the pass is over.
    baseline_.systems.add(runText, key);
    levelIndex_ = baseline_.systems.size();
    next_ = Slot::SystemLevel;
    return true;
}

// The threshold in effect may not exceed the cache in effect, each given or
// the service's default; the place is the setting that the entry gives.
bool DocumentReader::closeService() {
    const SettingsFacts& facts = draft_.service.settings;
    if (!sendThresholdFitsCache(facts.sendCache, facts.sendThreshold)) {
        const std::string threshold = std::to_string(facts.sendThreshold);
        const std::string cache = std::to_string(facts.sendCache);
        if (draft_.given & settingBit(Setting::SendThreshold))
            return fail(containerPlace() + ".send_threshold",
                        "send_threshold " + threshold + " exceeds the send_cache " + cache);
        return fail(containerPlace() + ".send_cache",
                    "send_cache " + cache + " is below the send_threshold " + threshold);
    }
    return true;
}

bool DocumentReader::end_object() {
    // The entry is checked while it is open, so that its place names it.
    if (stack_.back().frame == Frame::Service && !closeService()) return false;
    const Open top = stack_.back();
    stack_.pop_back();
    switch (top.frame) {
        case Frame::Root:
            return (top.seen & 1u) != 0 || fail("baseline", "missing");
        case Frame::Keepalive:
            for (size_t i = 0; i < std::size(kKeepaliveKeys); ++i)
                if (!(top.seen & (1u << i)))
                    return fail(std::string("keepalive.") + kKeepaliveKeys[i].key, "missing");
            return true;
        case Frame::Service:
            (stack_.back().level == 0 ? baseline_.global.services : services_)
                .push_back(draft_.service);
            return true;
        case Frame::Level: {
            if (top.level != 0) {
                baseline_.systems.setLastServices(std::move(services_));
                services_.clear();
                return true;
            }
            std::vector<BaselineService>& services = baseline_.global.services;
            std::sort(
                services.begin(), services.end(),
                [](const BaselineService& a, const BaselineService& b) { return a.id < b.id; });
            return true;
        }
        default:
            return true;
    }
}

const unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

// UTF-16 starts with its byte-order mark, or, without one, has a NUL in its
// first two bytes: the document's first character is ASCII.
bool looksLikeUtf16(const std::string& bytes) {
    if (bytes.size() < 2) return !bytes.empty() && bytes[0] == '\0';
    const auto a = static_cast<unsigned char>(bytes[0]);
    const auto b = static_cast<unsigned char>(bytes[1]);
    return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || a == 0 || b == 0;
}

bool hasUtf8Mark(const std::string& bytes) {
    return bytes.size() >= 3 &&
           std::equal(std::begin(kUtf8Mark), std::end(kUtf8Mark), bytes.begin(),
                      [](unsigned char m, char c) { return m == static_cast<unsigned char>(c); });
}

// Each character beyond ASCII of a UTF-8 text as JSON escapes it, "\u00e9",
// a pair of surrogates above U+FFFF.
std::string escapedBeyondAscii(const std::string& text) {
    std::string out;
    const auto escape = [&out](uint32_t unit) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit & 0xFFFF));
        out += escaped;
    };
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 1 || i + length > text.size()) {
            out.push_back(length == 1 ? text[i] : '?');
            ++i;
            continue;
        }
        uint32_t cp = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        if (cp >= 0x10000) {
            escape(0xD800 + ((cp - 0x10000) >> 10));
            escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            escape(cp);
        }
        i += length;
    }
    return out;
}

}  // namespace

bool readBaseline(const std::string& bytes, const BaselineNames& names, Baseline& baseline,
                  BaselineProblem& problem) {
    baseline = Baseline{};
    const auto refuse = [&](ErrorId id, std::string reason) {
        problem = {id, "$", std::move(reason)};
        return false;
    };
    if (bytes.size() > kLargestBaselineBytes)
        return refuse(ErrorId::BaselineUnreadable, "larger than 64 MiB");
    if (looksLikeUtf16(bytes))
        return refuse(ErrorId::InvalidBaseline,
                      "UTF-16 text (as PowerShell 5's > writes it), not UTF-8");
    const size_t start = hasUtf8Mark(bytes) ? sizeof kUtf8Mark : 0;
    const size_t valid = validUtf8Prefix(bytes, start);
    if (valid != bytes.size())
        return refuse(ErrorId::InvalidBaseline,
                      "not UTF-8 (byte " + std::to_string(valid + 1) + ")");
    // A document is the whole file: the parser would take a NUL for the
    // input's end, and a byte-order mark after ours for one of its own.
    const size_t nul = bytes.find('\0', start);
    if (nul != std::string::npos)
        return refuse(ErrorId::InvalidBaseline, "not JSON (byte " + std::to_string(nul + 1) + ")");
    if (hasUtf8Mark(bytes.substr(start, sizeof kUtf8Mark)))
        return refuse(ErrorId::InvalidBaseline,
                      "not JSON (byte " + std::to_string(start + 1) + ")");
    DocumentReader reader(names, baseline, problem);
    reader.bytes = bytes;
    reader.byteOffset = start;
    const bool read = json::sax_parse(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                      bytes.end(), &reader, json::input_format_t::json, true);
    // Every system the pass kept came before any problem it met, so a
    // repeated one is the first problem.
    size_t repeated = 0, earlier = 0;
    if (findRepeatedSystem(baseline.systems, names, repeated, earlier)) {
        problem = {ErrorId::InvalidBaseline,
                   "overrides.systems." + shownKey(baseline.systems.documentName(repeated)),
                   "the same system as " + shownKey(baseline.systems.documentName(earlier))};
        baseline = Baseline{};
        return false;
    }
    if (read && !reader.failed()) return true;
    if (!reader.failed()) refuse(ErrorId::InvalidBaseline, "not JSON");
    baseline = Baseline{};
    return false;
}

std::string baselineProblemText(const BaselineProblem& problem, const BaselineNames& names) {
    const std::string text = problem.place + ": " + problem.reason;
    std::string runText;
    if (names.toRunText(text, runText)) return runText;
    return escapedBeyondAscii(text);
}
