// A stand-in for the outside macro runner: started with the macro's path and its arguments, it writes to
// the journal (DOUBLES_JOURNAL) the arguments it received and what the credentials file named by
// MACRORUNNER_DOUBLE_CREDENTIALS held at that moment (its permission bits and its zero-terminated
// fields), then ends with the exit code MACRORUNNER_DOUBLE_EXIT (default 0). With
// MACRORUNNER_DOUBLE_SLEEP it first waits that many seconds (a macro that hangs).
#include "../journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using doubles::journal;

int main(int argc, char** argv) {
    std::string line = "MacroRunner(";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? ", " : "") + std::string("\"") + argv[i] + "\"";
    journal(line + ")");
    if (const char* credentials = std::getenv("MACRORUNNER_DOUBLE_CREDENTIALS")) {
        struct stat st {};
        if (::lstat(credentials, &st) != 0) {
            journal("  credentials: missing");
        } else {
            std::ifstream in(credentials, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            char mode[8];
            std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
            std::string fields;
            for (char c : bytes) fields += c ? std::string(1, c) : std::string("|");
            journal(std::string("  credentials: mode ") + mode + " fields " + fields);
        }
    }
    if (const char* s = std::getenv("MACRORUNNER_DOUBLE_SLEEP")) ::sleep(static_cast<unsigned>(std::atoi(s)));
    const char* code = std::getenv("MACRORUNNER_DOUBLE_EXIT");
    return code ? std::atoi(code) : 0;
}
