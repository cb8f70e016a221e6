/* A small program for the process tests: for each name it is given, writes to its error output the value
   getenv finds (the first entry of that name) and how many entries of its environment carry the name. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern char** environ;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const size_t n = strlen(argv[i]);
    int entries = 0;
    for (char** e = environ; e && *e; ++e)
      if (strncmp(*e, argv[i], n) == 0 && (*e)[n] == '=') ++entries;
    const char* value = getenv(argv[i]);
    fprintf(stderr, "%s=%s (%d)\n", argv[i], value ? value : "(none)", entries);
  }
  return 3;
}
