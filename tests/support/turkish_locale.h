// A Turkish locale built for the tests with localedef into a temporary
// folder, which needs no root: in it "i" and "I" are not each other's case
// as ASCII has them ('i' upper-cases to the dotted capital I, 0xDD, and 'I'
// lower-cases to the dotless small i, 0xFD), the case that keywords must not
// follow (POSIX only).
#pragma once

#include <string>

#include "support/temp_dir.h"
#include "support/tool_runner.h"

class TurkishLocale {
  public:
    // Built once per program, on first use.
    static const TurkishLocale& get();

    // Empty when the locale is there and has Turkish case rules; otherwise
    // why not, for a test to skip with.
    const std::string& unavailable() const { return unavailable_; }
    // `options` with the locale selected for the run (LOCPATH and LC_ALL).
    ToolOptions selectedIn(ToolOptions options) const;

  private:
    TurkishLocale();
    friend class InTurkishLocale;

    TempDir folder_;
    std::string unavailable_;
};

// This process in the Turkish locale while the object lives, then back in
// the C locale it was in.
class InTurkishLocale {
  public:
    InTurkishLocale();
    ~InTurkishLocale();
    InTurkishLocale(const InTurkishLocale&) = delete;
    InTurkishLocale& operator=(const InTurkishLocale&) = delete;
    // False when the locale could not be selected.
    bool selected() const { return selected_; }

  private:
    bool selected_ = false;
};

// The C locale with the Turkish locale's folder out of the way, for the run
// that a Turkish one is compared with.
ToolOptions inCLocale(ToolOptions options);
