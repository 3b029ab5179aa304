// A socket library whose answers a test sets: which families exist, each
// option's value or failure, and a log of the start/clean-up pairing.
#pragma once

#include <cstring>
#include <map>
#include <utility>

#include "os/socket_api.h"

// A failing call returns kInvalidHandle or -1 and leaves its code in last_ for lastError(); a
// later success does not reset it. The counters let a test compare starts with cleanups and
// sockets opened with sockets closed.
class FakeSockets : public SocketApi {
  public:
    // Raw bytes let one type hold both a 32-bit word and the two 16-bit halves of a linger
    // setting.
    struct Option {
        uint8_t bytes[4] = {0, 0, 0, 0};
        int32_t error = 0;  // non-zero: the read fails with it
    };

    // Creation of a family not listed fails with this code.
    int32_t creationError = sock::kErrorAddressFamily;
    // A family mapped to false fails just as one left out does.
    std::map<int32_t, bool> families{{sock::kAfInet, true}, {sock::kAfInet6, true}};
    // Keyed by level and then option, so equal option numbers at two levels stay apart.
    std::map<std::pair<int32_t, int32_t>, Option> options;
    int starts = 0, cleanups = 0, opened = 0, closed = 0;

    static Option word(uint32_t value) {
        Option o;
        std::memcpy(o.bytes, &value, 4);
        return o;
    }
    static Option linger(uint16_t onOff, uint16_t seconds) {
        Option o;
        // linger(1, 5) puts the flag in the first two bytes and the seconds in the last two, each
        // in the machine's byte order.
        const uint16_t halves[2] = {onOff, seconds};
        std::memcpy(o.bytes, halves, 4);
        return o;
    }
    static Option failing(int32_t error) {
        Option o;
        o.error = error;
        return o;
    }

    // A stack with the usual defaults of a new TCP socket.
    void setUsualStack(uint32_t sendBuffer, uint32_t receiveBuffer) {
        using namespace sock;
        options[{kIpprotoTcp, kTcpNoDelay}] = word(0);
        options[{kSolSocket, kSoLinger}] = linger(0, 0);
        options[{kSolSocket, kSoSndBuf}] = word(sendBuffer);
        options[{kSolSocket, kSoRcvBuf}] = word(receiveBuffer);
        options[{kSolSocket, kSoKeepAlive}] = word(0);
        options[{kSolSocket, kSoSndTimeo}] = word(0);
        options[{kSolSocket, kSoRcvTimeo}] = word(0);
    }

    int32_t startup(uint16_t) override {
        ++starts;
        return 0;
    }
    sock::Handle createSocket(int32_t family, int32_t, int32_t) override {
        auto it = families.find(family);
        if (it == families.end() || !it->second) {
            last_ = creationError;
            return sock::kInvalidHandle;
        }
        ++opened;
        // Sockets all get this one handle and the other calls ignore it, so tests can count them
        // but not tell them apart.
        return 42;
    }
    int32_t getOption(sock::Handle, int32_t level, int32_t option, char* value,
                      int32_t* length) override {
        auto it = options.find({level, option});
        if (it == options.end()) {
            last_ = 10042;
            return -1;
        }
        if (it->second.error != 0) {
            last_ = it->second.error;
            return -1;
        }
        // The caller's buffer must have room for 4 bytes: that many are copied for every option,
        // and *length is set without being read.
        std::memcpy(value, it->second.bytes, 4);
        *length = 4;
        return 0;
    }
    int32_t closeSocket(sock::Handle) override {
        ++closed;
        return 0;
    }
    int32_t cleanup() override {
        ++cleanups;
        return 0;
    }
    int32_t lastError() override { return last_; }

  private:
    int32_t last_ = 0;
};
