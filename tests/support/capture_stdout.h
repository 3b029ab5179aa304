// Collects what the code under test writes to std::cout while it lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class CaptureStdout {
  public:
    CaptureStdout() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(saved_); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

    std::string text() const { return buffer_.str(); }

  private:
    std::ostringstream buffer_;
    std::streambuf* saved_;
};
