// A small program for the local database tests: it ends with its databases still open in globals, as a program
// using the scheduler's classes in-process leaves its own. The globals are made before main, so they are destroyed
// after everything the engine makes at its first open: their close runs last. Makes the file given (a table
// "kept" with one row), holds it open twice (the second with its check beside the reads), and returns from main.
#include <cstdio>
#include <exception>
#include <memory>

#include "localdb/localdb.h"

std::unique_ptr<localdb::Database> gMade;
std::unique_ptr<localdb::Database> gOpened;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    gMade = localdb::Workspace0().CreateDatabase(argv[1], "");
    gMade->Execute("CREATE TABLE kept (x); INSERT INTO kept VALUES ('kept')");
    gOpened = localdb::Workspace0().OpenDatabase(argv[1], localdb::OpenCheck::BeforeFirstWrite);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
