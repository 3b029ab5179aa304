// The run context of an in-process test: the store in memory, the socket
// library, the registry values and the desktop as fakes whose answers the
// test sets, and the standard streams as strings. The command line and the
// actions reach the store through the same session and enumeration as in
// the program, opened on first use.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/rodar_command_line.h"
#include "ostrel/store_session.h"
#include "services/run_context.h"
#include "support/fake_desktop.h"
#include "support/fake_enumeration.h"
#include "support/fake_registry.h"
#include "support/fake_sockets.h"
#include "support/memory_store.h"

class FakeContext {
  public:
    // `input` is all that standard input holds.
    explicit FakeContext(const std::string& input = "");
    FakeContext(const FakeContext&) = delete;
    FakeContext& operator=(const FakeContext&) = delete;

    RunContext context();
    // Empties standard output and standard error, for the next run.
    void clearOutput();
    // The tool's command line from the arguments after the program's name,
    // on this context's store session.
    std::unique_ptr<RODARCommandLine> commandLine(const std::vector<std::string>& args);

    // Whether the session has tried to open the store.
    bool storeOpened() const { return opens_ > 0; }
    // When set, opening the store fails with this "<where>: <reason>".
    std::optional<std::string> openFailure;

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    FakeSockets sockets;
    FakeRegistry registry;
    FakeDesktop desktop;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    StoreSession session;
    FakeEnumeration systems;

  private:
    int opens_ = 0;
};

// The command line of `args` on a context that nothing else uses, for tests
// of the command line alone.
std::unique_ptr<RODARCommandLine> commandLineOf(const std::vector<std::string>& args);
