#include "block_buffer.h"

#include <utility>

BlockBuffer::BlockBuffer(WriteBlock write) : write_(std::move(write)) {
    setp(block_, block_ + sizeof block_);
}

BlockBuffer::int_type BlockBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

int BlockBuffer::sync() { return drain() ? 0 : -1; }

bool BlockBuffer::drain() {
    if (failed_) return false;
    const std::string_view block(pbase(), static_cast<size_t>(pptr() - pbase()));
    if (!block.empty() && !write_(block)) failed_ = true;
    setp(block_, block_ + sizeof block_);
    return !failed_;
}
