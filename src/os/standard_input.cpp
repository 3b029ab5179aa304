#include "os/standard_input.h"

#include <ios>

#include "os/error_line.h"

template <typename Read>
StandardInput::int_type StandardInput::guarded(Read read) {
    if (failed_) return traits_type::eof();
    try {
        return read();
    } catch (const std::ios_base::failure& failure) {
        failed_ = true;
        err_ << kErrorPrefix
             << "standard input: cannot read the answer: " << failure.code().message() << std::endl;
        return traits_type::eof();
    }
}

StandardInput::int_type StandardInput::underflow() {
    return guarded([this] { return source_.sgetc(); });
}

StandardInput::int_type StandardInput::uflow() {
    return guarded([this] { return source_.sbumpc(); });
}
