// Standard input as the confirmations read it: a read that fails (a folder,
// a closed descriptor, an I/O error) is the end of the input, said once on
// the error stream with its reason, so that the answer is no and the tool
// goes on. The runtime's file buffer reports such a read by throwing,
// whatever the stream's exception mask, and an exception that is not caught
// ends the process: this buffer is the one place that catches it.
#pragma once

#include <ostream>
#include <streambuf>

class StandardInput : public std::streambuf {
  public:
    StandardInput(std::streambuf& source, std::ostream& err) : source_(source), err_(err) {}

  protected:
    int_type underflow() override;
    int_type uflow() override;

  private:
    template <typename Read>
    int_type guarded(Read read);

    std::streambuf& source_;
    std::ostream& err_;
    bool failed_ = false;
};
