// A stream buffer that hands what is written to it on in blocks, for a file
// that is written as its text is made rather than made whole in memory
// first. Each platform's file layer gives it the write of one block.
#pragma once

#include <functional>
#include <streambuf>
#include <string_view>

class BlockBuffer : public std::streambuf {
  public:
    // Writes one block whole; false when it failed, the platform's error
    // saying why. After a failure no block is handed on.
    using WriteBlock = std::function<bool(std::string_view block)>;

    explicit BlockBuffer(WriteBlock write);
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    bool failed() const { return failed_; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool drain();

    WriteBlock write_;
    bool failed_ = false;
    char block_[1 << 16];
};
