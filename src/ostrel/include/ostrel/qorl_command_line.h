// The client library's command-line base class: splits the process
// arguments into plain words and switch elements once, at construction.
#pragma once

#include <string>
#include <vector>

class QorlCommandLine {
  public:
    QorlCommandLine(int argc, const char* const* argv);
    virtual ~QorlCommandLine();

    QorlCommandLine(const QorlCommandLine&) = delete;
    QorlCommandLine& operator=(const QorlCommandLine&) = delete;

    // Arguments that do not start with '/', in command-line order. The
    // program's own path (argv[0]) is not among them.
    std::vector<std::string> wordList;
    // Switch arguments without their leading '/', case and value untouched.
    std::vector<std::string> switchList;
};
