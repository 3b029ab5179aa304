#include "os/unsynced_streams.h"

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <ios>
#include <iostream>

namespace {

using StandardBuffer = __gnu_cxx::stdio_filebuf<char>;

}  // namespace

// The buffers are never destroyed: the streams flush at exit, after every
// object of the program is gone.
void unsyncStandardStreams() {
    static StandardBuffer* const out = new StandardBuffer(stdout, std::ios_base::out);
    static StandardBuffer* const in = new StandardBuffer(stdin, std::ios_base::in);
    static StandardBuffer* const err = new StandardBuffer(stderr, std::ios_base::out);
    std::cout.rdbuf(out);
    std::cin.rdbuf(in);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(err);
}
