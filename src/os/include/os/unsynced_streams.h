// std::cin, std::cout, std::cerr and std::clog on the descriptors
// themselves, each with a buffer of its own, as sync_with_stdio(false) puts
// them: the tool writes through these streams only, never through C's
// stdio. The wide streams, which the tool never uses, stay as they are:
// sync_with_stdio(false) would give each of them a buffer too, pages that
// every run would fault in for nothing.
#pragma once

// Once, before the run reads or writes anything.
void unsyncStandardStreams();
