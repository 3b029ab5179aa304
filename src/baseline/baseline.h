// src/baseline: a fleet's desired state as one document, read and checked
// whole before anything is written, then applied to the store as one unit of
// work, checked for drift, or captured from a store. Tool logic: no OS
// header, no #if for the platform; it may use the tool's other folders,
// services/run_context.h, ostrel/ and os/.
//
// The document read into plain records. Reading it and applying it are apart:
// the reader knows nothing of the store, and the apply sees only records that
// the reader has checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/run_document.h"

// One service's whole record as the document asks for it: every one of the
// nine settings, those the entry leaves out at the service's built-in
// default, so that one document gives the same records on every PC.
struct BaselineService {
    uint32_t id = 0;         // 0 to 18
    SettingsFacts settings;  // the JSON form: null for the stack default, no maximum
};

// The services one level must hold, and nothing else.
struct BaselineLevel {
    std::string system;                     // in the run's code page; empty: the global level
    std::string documentName;               // the key as the document spells it (UTF-8)
    std::vector<BaselineService> services;  // by id, each once
};

// The machine's keepalive pair as the document asks for it.
struct BaselineKeepalive {
    bool defaults = false;  // "defaults": as /MKA /DFLT
    KeepalivePair pair;     // else frequency_s and start_s
};

// A document's systems in the document's order, each read back as a
// BaselineLevel. They are held compactly, in blocks that never move: a
// fleet's document names millions of systems, and a record, two strings and
// a list for each would cost many times the document.
class BaselineSystems {
  public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    BaselineLevel operator[](size_t index) const;
    // The name in the run's code page, and as the document spells it.
    std::string_view system(size_t index) const;
    std::string_view documentName(size_t index) const;

    // A system without services, and then the services of the last one.
    void add(const std::string& system, const std::string& documentName);
    void setLastServices(std::vector<BaselineService> services);
    void push_back(const BaselineLevel& level);

  private:
    struct Entry {
        uint32_t name;          // where its names start in names_
        uint32_t servicesFrom;  // its first service's first word in services_
        uint16_t runLength;     // 0: the run's text is the document's name
        uint8_t nameLength;     // a name holds at most 255 bytes
        uint8_t serviceCount;   // each of the 19 services once at most
    };
    std::string_view text(uint32_t at, size_t length) const;
    uint32_t keep(const std::string& text);

    std::deque<Entry> entries_;
    std::vector<std::string> names_;  // blocks of names, each block reserved once
    // Each service as a word of its id, flags and which settings differ
    // from the service's built-in default, and a word for each that does
    // and is a number: a record in full would cost several times the
    // entry's text in the document.
    std::deque<uint32_t> services_;
};

struct Baseline {
    // Absent from the document: the store's overrides are not touched.
    bool hasOverrides = false;
    BaselineLevel global;
    BaselineSystems systems;
    std::optional<BaselineKeepalive> keepalive;  // absent: the machine's pair is not touched
};

// Why a document cannot be applied: nothing is written.
struct BaselineProblem {
    ErrorId id;  // ErrorId::InvalidBaseline or ErrorId::BaselineUnreadable
    std::string
        place;  // dotted from the root: "overrides.global.sqlhost.send_cache"; "$": the whole
    std::string reason;  // in words, as the error line and the JSON message give it with the place
};

// How the run's store and code page see a system name from the document.
struct BaselineNames {
    // The UTF-8 name in the run's code page (Windows: the ANSI code page;
    // POSIX: the locale's character set); false when it does not convert.
    std::function<bool(const std::string& utf8, std::string& runText)> toRunText;
    // Whether two names (in the run's code page) are one system to the store.
    // Two names it calls one have the same length and the same digits, dots
    // and hyphens at the same places, as every case rule keeps them: the
    // reader compares only such names, and so a fleet's names in linear time.
    std::function<bool(const std::string& a, const std::string& b)> sameSystem;
};

// The largest document the tool reads: ample for every system of a fleet,
// and a bound on what a stray path (a disk image, a device) can cost.
constexpr size_t kLargestBaselineBytes = 64u * 1024u * 1024u;

// Checks the document's bytes whole and reads them into `baseline`; false,
// with `problem` set, when the document cannot be applied.
bool readBaseline(const std::string& bytes, const BaselineNames& names, Baseline& baseline,
                  BaselineProblem& problem);

// Reads the document at `path` ("-": standard input) and checks it as
// readBaseline does; a file that cannot be read, or one larger than
// kLargestBaselineBytes, is ErrorId::BaselineUnreadable at "$".
bool loadBaseline(const std::string& path, const BaselineNames& names, Baseline& baseline,
                  BaselineProblem& problem);

// The error's text, as the error line and the JSON message give it:
// "overrides.global.sqlhost.send_cache: not an integer from 0 to 4294967295",
// in the run's code page, as the tool's other texts are held; a character
// that the code page cannot hold (a name's, say) is written as JSON escapes it.
std::string baselineProblemText(const BaselineProblem& problem, const BaselineNames& names);

// How this run's store and code page see system names.
BaselineNames runBaselineNames();
