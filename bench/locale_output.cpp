// The yardstick of the process benchmark: a statically linked program that
// sets the user's locale, as the tool must before it reads its command line,
// and then writes the given file's bytes, a line at a time with a flush at
// every line end, as the tool writes its report.
#include <clocale>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::string line;
    while (std::getline(in, line)) std::cout << line << std::endl;
    return 0;
}
