#include "os/standard_output.h"

#include <cerrno>
#include <cstring>

StandardOutput::StandardOutput(std::streambuf& sink) : sink_(sink) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

StandardOutput::~StandardOutput() { pass(); }

// errno is read at once, before any other call of the run can change it.
bool StandardOutput::note(bool written) {
    if (!written && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    return written;
}

bool StandardOutput::pass() {
    const std::streamsize size = pptr() - pbase();
    if (size == 0) return true;
    errno = 0;
    const bool written = sink_.sputn(pbase(), size) == size;
    setp(buffer_, buffer_ + sizeof buffer_);
    return note(written);
}

StandardOutput::int_type StandardOutput::overflow(int_type c) {
    if (!pass()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int StandardOutput::sync() {
    if (!pass()) return -1;
    errno = 0;
    return note(sink_.pubsync() == 0) ? 0 : -1;
}

bool StandardOutput::failed() const { return failed_ && error_ != EPIPE; }

std::string StandardOutput::failure() const {
    if (!failed()) return {};
    return error_ == 0 ? "cannot be written" : std::strerror(error_);
}
