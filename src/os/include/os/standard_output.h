// Standard output as the run writes it: every byte passes on to the
// runtime's own buffer, and the first write that fails keeps its reason, so
// that the run can say that its output is lost (a full disk, an I/O error)
// instead of ending as if all had been written. A reader that went away (a
// closed pipe) is no failure to say: `dravolin ... | head` stays quiet.
#pragma once

#include <streambuf>
#include <string>

class StandardOutput : public std::streambuf {
  public:
    explicit StandardOutput(std::streambuf& sink);
    ~StandardOutput() override;
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // Whether a write failed that failure() words.
    bool failed() const;
    // The reason of the first write that failed; empty when none did, or
    // when the reader had gone away.
    std::string failure() const;

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    // Passes what is buffered on to the sink; false when it was not taken.
    bool pass();
    bool note(bool written);

    std::streambuf& sink_;
    char buffer_[4096];
    int error_ = 0;  // errno of the first failed write
    bool failed_ = false;
};
