// Points std::cin at a given text and captures std::cout and std::cerr for
// the life of the object, for tests of actions run in-process.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class StdStreams {
  public:
    explicit StdStreams(const std::string& input) : in_(input) {
        oldIn_ = std::cin.rdbuf(in_.rdbuf());
        oldOut_ = std::cout.rdbuf(out_.rdbuf());
        oldErr_ = std::cerr.rdbuf(err_.rdbuf());
    }
    ~StdStreams() {
        std::cin.rdbuf(oldIn_);
        std::cout.rdbuf(oldOut_);
        std::cerr.rdbuf(oldErr_);
    }
    StdStreams(const StdStreams&) = delete;
    StdStreams& operator=(const StdStreams&) = delete;

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

  private:
    std::istringstream in_;
    std::ostringstream out_, err_;
    std::streambuf* oldIn_;
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
};
