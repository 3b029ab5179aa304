/* The process benchmark's C floor: the least a program does to give a run's
 * output. A static C program that sets the user's locale at its start, as
 * a C program whose output may depend on it must, and writes the text it is
 * given (its one argument, so that it reads no file) a line at a time, one
 * write at every line end, as the tool writes its report.
 *
 *   c_floor TEXT
 */
#include <locale.h>
#include <string.h>
#include <unistd.h>

/* Writes the line, in as many writes as the pipe takes it. */
static int writeLine(const char* line, size_t length) {
    while (length > 0) {
        const ssize_t n = write(1, line, length);
        if (n <= 0) return 1;
        line += n;
        length -= (size_t)n;
    }
    return 0;
}

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    if (argc < 2) return 2;
    for (const char* text = argv[1]; *text != '\0';) {
        const char* end = strchr(text, '\n');
        const size_t length = end != NULL ? (size_t)(end - text) + 1 : strlen(text);
        if (writeLine(text, length) != 0) return 1;
        text += length;
    }
    return 0;
}
