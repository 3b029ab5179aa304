/*
 * Wires one run's fakes together: the command line and the enumeration go through the same
 * session, whose callback hands out the test's memory store.
 */
#include "support/fake_context.h"

FakeContext::FakeContext(const std::string& input)
    : in(input),
      session(
          [this](std::string& error) -> std::shared_ptr<OverrideStore> {
              // Counted before the failure check, so storeOpened() is true even when openFailure
              // refuses the store.
              ++opens_;
              if (openFailure) {
                  error = *openFailure;
                  return nullptr;
              }
              return store;
          },
          err),
      systems(session) {
    // As std::cin is tied to std::cout: output waits no longer than input.
    in.tie(&out);
}

RunContext FakeContext::context() {
    return {in, out, err, session, systems, registry, sockets, desktop};
}

void FakeContext::clearOutput() {
    out.str("");
    err.str("");
}

std::unique_ptr<RODARCommandLine> FakeContext::commandLine(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"dravolin"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The closing null is not counted: two arguments give argc 3 and four pointers.
    argv.push_back(nullptr);
    return std::make_unique<RODARCommandLine>(static_cast<int>(args.size() + 1), argv.data(),
                                              session);
}

std::unique_ptr<RODARCommandLine> commandLineOf(const std::vector<std::string>& args) {
    // One context serves every call, so these command lines share a session.
    static FakeContext context;
    return context.commandLine(args);
}
