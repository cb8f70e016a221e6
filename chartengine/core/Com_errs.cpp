// Library start and stop, the process-wide settings, error reports to the host, the error
// names, the Escape-key poll, and the debug log and alert family. Everything here is
// process-wide state on the host's thread.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwdraw.h"
#include "engine_private.h"
#include "chartengine/hbwdata.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Holds the state that the rest of the engine shares in one process: the start count, the drawing
// settings, the host's callbacks and the debug log. The first start reads the log switches from
// the environment and runs the set-up steps, and the last stop releases what they made. Debug text
// goes through hbw_dprintf to a log file, to stderr or to both, while alerts go through box to the
// host's procedure or, without one, to stderr. The failure helpers build on these two and return
// to their caller, which must still deal with the failure. Nothing here takes a lock.
extern char **environ;

namespace {
int16_t g_startCount = 0;
int16_t g_consoleSwitch = 0;
int16_t g_logSwitch = 0;
// -1 means no log is open; hbw_dprintf opens one when the first message needs it.
int g_logFd = -1;
int32_t g_logNumber = 0;
HBWErrorProc g_errorProc = nullptr;
HBWEscKeyProc g_escProc = nullptr;
HBWMessageBoxProc g_boxProc = nullptr;
char g_fileLine[128];
// The ring is shared by ptoa and ftoa, so a returned text stays intact until sixteen more calls
// have gone round to its slot. A caller that needs it longer must copy it.
char g_ring[16][32];
int g_ringNext = 0;
char *g_bugBuf = nullptr;

int32_t g_hasATM = 0;
Rect g_frameRect = {0, 0, 0, 0};
Rect g_backgroundRect = {0, 0, 0, 0};
int16_t g_redraw = 0;
int32_t g_selectiveRedraw = 0;
int32_t g_escCheck = 1;
int32_t g_enableDetective = 1;
int32_t g_recordAnode = 0;
int32_t g_minAutofit = 160;
int32_t g_maxAutofit = 2500;
// Room for 255 characters of name, the four of the suffix and the closing zero.
char g_defaultFont[256 + 4];

// Log names are tried from the current number up; the search gives up after this many.
constexpr int kMaxLogNames = 1000;

// The position is the error code minus 200, so the order is fixed: 225 gives entry 25,
// HBWERR_OutOfMemory. A name added at the end also needs the upper bound in GetHBWErrText raised.
const char *const kErrNames[] = {
    "HBWERR_AddDataPtFailed", "HBWERR_AssignRealFailed", "HBWERR_AssignStringFailed", "HBWERR_BadAnode",
    "HBWERR_BadCase", "HBWERR_BadCategory", "HBWERR_BadComponentID", "HBWERR_BadGraphID",
    "HBWERR_BadGraphtype", "HBWERR_BadGroup", "HBWERR_BadListID", "HBWERR_BadLookFile",
    "HBWERR_BadObjectMenu", "HBWERR_BadPage", "HBWERR_BadRegion", "HBWERR_BadSeries",
    "HBWERR_BadSurface", "HBWERR_DeleteGroupFailed", "HBWERR_DeleteSeriesFailed",
    "HBWERR_DetNodeSearchFailed", "HBWERR_GetAttrFailed", "HBWERR_InsertGroupFailed",
    "HBWERR_InsertSeriesFailed", "HBWERR_MissingMessage", "HBWERR_MissingMethod", "HBWERR_OutOfMemory",
    "HBWERR_ReadAnnotFailed", "HBWERR_ReadCellsFailed", "HBWERR_ReadChartFailed", "HBWERR_ReadDLookFailed",
    "HBWERR_ReadLookFailed", "HBWERR_SetAttrFailed", "HBWERR_UnknownAttrCode",
    "HBWERR_UnknownComponentType", "HBWERR_WriteAnnotFailed", "HBWERR_WriteCellsFailed",
    "HBWERR_WriteChartFailed", "HBWERR_WriteDLookFailed", "HBWERR_WriteLookFailed"};

// The switch table, sorted by key for the binary search.
struct Switch {
    const char *key;
    int16_t *value;
};
// The equals sign is part of the key, so a longer variable name that merely begins the same way
// does not match. A new entry has to keep the keys sorted, or readSwitches can miss it.
const Switch kSwitches[] = {{"WANTAUX=", &g_consoleSwitch}, {"WANTLOG=", &g_logSwitch}};

// Takes leading blanks, one sign and then digits, and stops at the first other character: "
// -12abc" gives -12. Text without digits gives 0, which leaves the switch off.
int16_t parseSwitchValue(const char *s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        // Stops long before a long run of digits could overflow v.
        if (v > 1000000) break;
    }
    return int16_t(neg ? -v : v);
}

void readSwitches() {
    for (char **e = environ; e && *e; ++e) {
        // Looks each environment entry up in the switch table, comparing only the key's length.
        // For "WANTAUX=1" the search tries index 1 first, finds the entry smaller, and matches at
        // index 0. If a variable occurs twice, the later entry wins.
        size_t lo = 0, hi = sizeof kSwitches / sizeof kSwitches[0];
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            size_t n = std::strlen(kSwitches[mid].key);
            int c = std::strncmp(*e, kSwitches[mid].key, n);
            if (c == 0) {
                *kSwitches[mid].value = parseSwitchValue(*e + n);
                break;
            }
            if (c < 0) hi = mid;
            else lo = mid + 1;
        }
    }
}

// Creates the next free file in the current directory. If hbwlib.000 and hbwlib.001 exist, it
// opens hbwlib.002 and the next search starts at 3. Every kind of open failure uses up a try, so a
// directory that cannot be written to fails only after all the tries.
bool openNextLog() {
    for (int tries = 0; tries < kMaxLogNames; ++tries) {
        char name[32];
        std::snprintf(name, sizeof name, "hbwlib.%03d", int(g_logNumber % 1000));
        ++g_logNumber;
        // O_EXCL makes the call fail on an existing name, so an earlier log is not overwritten,
        // even after the number wraps from 999 to 000.
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            g_logFd = fd;
            return true;
        }
    }
    return false;
}

char *nextRingSlot() {
    char *slot = g_ring[g_ringNext];
    g_ringNext = (g_ringNext + 1) % 16;
    return slot;
}

int32_t box(const char *text, const char *caption, uint32_t flags) {
    if (g_boxProc) return g_boxProc(text, caption, flags);
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    // Without a host procedure nobody can answer, so a Yes/No box, with 4 in the low four bits,
    // counts as Yes and the others as OK.
    return (flags & 0xF) == 4 ? 6 /* Yes */ : 1 /* OK */;
}
}  // namespace

namespace hbw {
int16_t startCount() { return g_startCount; }
int32_t messageBox(const char *text, const char *caption, uint32_t flags) { return box(text, caption, flags); }
}  // namespace hbw

extern "C" {

int16_t InitUtil(void) {
    // The switches come first, so any log output from the later steps already follows them.
    readSwitches();
    ReadInternationalFormats();
    InitInternationalStrings();
    return 0;
}

int16_t InitDraw(void) { return 0; }

void FiniUtil(void) {
    FreeInternationalFormatStrings();
    FreeDateStrings();
    FreeUtilGDIObjects();
}

// Only the first start runs the steps, ending at the first nonzero status; later starts just raise
// the count. The count goes up before the steps run and stays up when one fails. Each start needs
// its own FiniHBWLIB.
int16_t InitHBWLIB(void) {
    ++g_startCount;
    if (g_startCount != 1) return 0;
    for (int16_t (*step)(void) : {InitUtil, InitDraw, InitCurrPrinter, InitRotation})
        if (int16_t st = step()) return st;
    return 0;
}

int16_t FiniHBWLIB(void) {
    // A stop without a matching start does nothing: the count never goes below zero.
    if (g_startCount <= 0) return 0;
    // Only the stop that brings the count to zero releases anything. The utilities were set up
    // first and go last.
    if (--g_startCount != 0) return 0;
    FreeRotation();
    CloseVirtual();
    FiniDraw();
    FiniUtil();
    return 0;
}

int16_t GetHBWStartCount(void) { return g_startCount; }

int32_t GloSetHasATM(int32_t v) { return g_hasATM = v; }
int32_t GloGetHasATM(void) { return g_hasATM; }
void GloSetGraphFrameRect(const Rect *r) { if (r) g_frameRect = *r; }
// This is the address of the shared rectangle itself, not a copy: writing through it changes the
// setting, and the next set call changes what the caller sees. The background rectangle works the
// same way.
Rect *GloGetGraphFrameRect(void) { return &g_frameRect; }
void GloSetGraphBackgroundRect(const Rect *r) { if (r) g_backgroundRect = *r; }
Rect *GloGetGraphBackgroundRect(void) { return &g_backgroundRect; }
int16_t GloSetRedrawFlag(int16_t v) { return g_redraw = v; }
int16_t GloGetRedrawFlag(void) { return g_redraw; }
int32_t GloSetSelectiveRedraw(int32_t v) { return g_selectiveRedraw = v; }
int32_t GloGetSelectiveRedraw(void) { return g_selectiveRedraw; }
int32_t GloSetEscCheckFlag(int32_t v) { return g_escCheck = v; }
int32_t GloGetEscCheckFlag(void) { return g_escCheck; }
int32_t GloSetEnableDetective(int32_t v) { return g_enableDetective = v; }
int32_t GloGetEnableDetective(void) { return g_enableDetective; }
int32_t GloSetRecordAnode(int32_t v) { return g_recordAnode = v; }
int32_t GloGetRecordAnode(void) { return g_recordAnode; }
int32_t GloSetMinAutofitSize(int16_t v) { return g_minAutofit = v; }
int32_t GloGetMinAutofitSize(void) { return g_minAutofit; }
int32_t GloSetMaxAutofitSize(int16_t v) { return g_maxAutofit = v; }
int32_t GloGetMaxAutofitSize(void) { return g_maxAutofit; }
int32_t GloGetDetNodeCount(void) { return hbw::g_detNodeCount; }
int32_t GloGetDetNodeStorage(void) { return hbw::g_detNodeStorage; }
int32_t GloResetDetNodeStats(void) {
    hbw::g_detNodeCount = 0;
    hbw::g_detNodeStorage = 0;
    return 0;
}

// Keeps at most 255 bytes of the name and adds the suffix unless it is already there, so "Sans"
// becomes "Sans.ttf". The comparison is case-sensitive: "Sans.TTF" becomes "Sans.TTF.ttf".
int16_t GloSetDefaultFontName(const char *name) {
    if (!name) name = "";
    size_t n = strnlen(name, 255);
    std::memcpy(g_defaultFont, name, n);
    g_defaultFont[n] = '\0';
    // The length test comes first because a shorter name would make the comparison start before
    // the buffer. Five bytes are copied so that the closing zero comes along.
    if (n < 4 || std::strcmp(g_defaultFont + n - 4, ".ttf") != 0) std::memcpy(g_defaultFont + n, ".ttf", 5);
    return 0;
}
const char *GloGetDefaultFontName(void) { return g_defaultFont; }

int16_t SetErrorCallBack(HBWErrorProc proc) {
    g_errorProc = proc;
    return 0;
}

// Leaves the error in the record, where a later status query can find it, and passes it on to the
// host. The extra value, file and line reach only the host's procedure. The result is 0 in every
// case, so it says nothing about the error.
int16_t xReportError(void *record, int16_t errClass, int16_t errId, int32_t extra, const char *file, int32_t line) {
    // A Graph and a draw environment both begin with the class and the id; anything else (a
    // record already freed) is not written to, and the host still hears of the error.
    if (hbw::live(static_cast<const Graph *>(record)) || hbw::live(static_cast<const DrawEnvironment *>(record))) {
        auto *head = static_cast<int16_t *>(record);
        head[0] = errClass;
        head[1] = errId;
    }
    if (g_errorProc) g_errorProc(record, errClass, errId, extra, file, line);
    return 0;
}

const char *GetHBWErrText(int16_t code) {
    if (code == 0) return "HBWERR_SUCCESS";
    if (code >= 200 && code <= 238) return kErrNames[code - 200];
    return "HBWERR_UNKNOWN";
}

HBWEscKeyProc SetEscKeyProc(HBWEscKeyProc proc) {
    HBWEscKeyProc old = g_escProc;
    g_escProc = proc;
    return old;
}

HBWMessageBoxProc SetMessageBoxProc(HBWMessageBoxProc proc) {
    HBWMessageBoxProc old = g_boxProc;
    g_boxProc = proc;
    return old;
}

// A result of 1 means stop. Without a procedure, or when it reports no key, the answer is 0. With
// ask set, only No stops the work, so when no message box procedure is installed the default Yes
// lets it go on.
int16_t CheckEscKey(int16_t ask) {
    if (!g_escProc || !g_escProc()) return 0;
    if (!ask) return 1;
    return box("Do you wish to continue?", "Escape Key", 4 /* Yes/No */) == 7 /* No */ ? 1 : 0;
}

// Returns 1 when both switches are off, the bytes written when the log is on, 0 for console output
// alone and -1 on failure. The count includes the added carriage returns: "ab\n" is written as
// four bytes.
int32_t hbw_dprintf(const char *fmt, ...) {
    if (!g_consoleSwitch && !g_logSwitch) return 1;
    if (!fmt) return -1;
    va_list ap;
    va_start(ap, fmt);
    // Measuring the text uses up the first argument list, so the real formatting needs its own
    // copy.
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string msg(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(msg.data(), msg.size() + 1, fmt, ap2);
    va_end(ap2);
    std::string out;
    out.reserve(msg.size() + 8);
    for (char c : msg) {
        if (c == '\n') out += '\r';
        out += c;
    }
    int32_t result = 0;
    if (g_logSwitch) {
        if (g_logFd < 0 && !openNextLog()) return -1;
        ssize_t w = ::write(g_logFd, out.data(), out.size());
        // A partial write counts as a failure and is not retried; the console still gets the whole
        // text afterwards.
        if (w != ssize_t(out.size())) {
            box("dprintf: _lwrite to log file failed!", "SWI_DBUG", 0x1000);
            result = -1;
        } else {
            result = int32_t(w);
        }
    }
    if (g_consoleSwitch) std::fwrite(out.data(), 1, out.size(), stderr);
    return result;
}

// Closes the current log and goes on in the next free file. With no log open there is nothing to
// switch, and the answer is 0.
int16_t SwitchLogFile(void) {
    if (g_logFd < 0) return 0;
    // A log that cannot be switched is reported and logging goes on without a file; the host
    // process is never ended for it.
    int rc = ::close(g_logFd);
    // The descriptor is forgotten before the result is checked, because after close it must not be
    // used again even if close reported an error. With -1 in place, the next logged message tries
    // to open a new file.
    g_logFd = -1;
    if (rc != 0) {
        box("SwitchLogFiles: _lclose on log file failed!", "Fatal Error", 0x1000);
        return -1;
    }
    if (!openNextLog()) {
        box("SwitchLogFiles: OpenFile couldn't create log file!", "Fatal Error", 0x1000);
        return -1;
    }
    return 0;
}

int16_t GetConsoleLogFlag(void) { return g_consoleSwitch; }
int16_t SetConsoleLogFlag(int16_t v) { return g_consoleSwitch = v; }
int16_t GetLogFileFlag(void) { return g_logSwitch; }
int16_t SetLogFileFlag(int16_t v) { return g_logSwitch = v; }

const char *_GetFileLineString(const char *file, int32_t line) {
    // One buffer serves all calls, so the text lasts only until the next call and is cut at 127
    // characters.
    std::snprintf(g_fileLine, sizeof g_fileLine, "File '%s'; Line %d", file ? file : "", int(line));
    return g_fileLine;
}

const char *ptoa(uint32_t v) {
    char *slot = nextRingSlot();
    // Writes the upper and lower 16 bits as two hexadecimal groups: 0x12345678 gives "1234:5678".
    std::snprintf(slot, sizeof g_ring[0], "%04x:%04x", unsigned(v >> 16), unsigned(v & 0xFFFF));
    return slot;
}

const char *ftoa(double v) {
    // The engine's own number format, the one labels use; a text longer than the slot (which the
    // format only makes for huge values) is cut at the slot rather than run past it.
    char text[HBW_LABELSIZE];
    StdFormat(v, 0, text);
    char *slot = nextRingSlot();
    std::snprintf(slot, sizeof g_ring[0], "%.*s", int(sizeof g_ring[0] - 1), text);
    return slot;
}

// Allocates the buffer once and afterwards only empties it, so text not yet sent by ProcessBugBuf
// is lost. The result is null if the allocation failed.
char *InitBugBuf(void) {
    if (!g_bugBuf) g_bugBuf = static_cast<char *>(_AllocHandleClear(32768, __FILE__, __LINE__));
    if (g_bugBuf) g_bugBuf[0] = '\0';
    return g_bugBuf;
}

char *ProcessBugBuf(void) {
    if (g_bugBuf && g_bugBuf[0]) {
        // Callers write into the buffer directly, so the last byte is forced to zero before the
        // text is read as a string.
        g_bugBuf[32767] = '\0';
        hbw_dprintf("____________________________\n%s\n", g_bugBuf);
        g_bugBuf[0] = '\0';
    }
    return g_bugBuf;
}

// The sign matters to the result: the bytes 01, FF and 80 add up to 1 - 1 - 128 = -128, where
// unsigned bytes would give 384. A null pointer or a length of zero or less gives 0.
int32_t CheckSum(const void *p, int32_t len) {
    // Each byte is taken as a signed 8-bit value widened before adding.
    int32_t sum = 0;
    const auto *b = static_cast<const int8_t *>(p);
    for (int32_t i = 0; p && i < len; ++i) sum += int16_t(b[i]);
    return sum;
}

void _Beep(void) {}

int32_t GeneralAlert(const char *caption, const char *l1, const char *l2, const char *l3) {
    char text[1024];
    // A null line becomes an empty one and keeps its line break, so the later lines stay in place.
    // Longer text is cut to fit the buffer.
    std::snprintf(text, sizeof text, "%s\n%s\n%s\n", l1 ? l1 : "", l2 ? l2 : "", l3 ? l3 : "");
    return box(text, caption, 0x2010);
}

void _FailErrno(int32_t err, const char *text, const char *file, int32_t line) {
    // Zero means there was no error, so callers can pass their error number without testing it
    // first.
    if (!err) return;
    char caption[48];
    std::snprintf(caption, sizeof caption, "FailErrno(%d):", int(err));
    GeneralAlert(caption, text, std::strerror(err), _GetFileLineString(file, line));
}

void _FailMemError(const char *file, int32_t line) {
    hbw_dprintf("_FailMemError should never be called!\n");
    hbw_dprintf("%s\n", _GetFileLineString(file, line));
}

void _FailResError(const char *file, int32_t line) {
    box("_FailResErr should never be called!\n", _GetFileLineString(file, line), 0x2010);
}

// Reports a null pointer to the log and in a box, then returns; the caller still holds the null
// pointer and must not use it.
void _FailNIL(const void *p, const char *text, const char *file, int32_t line) {
    if (p) return;
    char caption[300];
    std::snprintf(caption, sizeof caption, "FailNIL(%s)\n", text ? text : "");
    hbw_dprintf("%s\n%s\n", caption, _GetFileLineString(file, line));
    box(_GetFileLineString(file, line), caption, 0x2010);
}

// Here nonzero means failure, the reverse of the condition given to _assert.
void _FailOSErr(int32_t flag, const char *text, const char *file, int32_t line) {
    if (!flag) return;
    char caption[300];
    std::snprintf(caption, sizeof caption, "FailOSErr(%s)\n", text ? text : "");
    hbw_dprintf("%s\n%s\n", caption, _GetFileLineString(file, line));
    box(_GetFileLineString(file, line), caption, 0x2010);
}

// Hands the condition back so that the caller can test the result: a failed check returns 0 after
// the log and the host have been told.
int32_t _assert(int32_t cond, const char *text, const char *file, int32_t line) {
    if (cond) return cond;
    hbw_dprintf("assert(%s) failed!\n", text ? text : "");
    hbw_dprintf("%s\n%s\n", "", _GetFileLineString(file, line));
    // The engine is a library in the host's process: a failed check ends the call, not the process.
    // The host hears of it through its error procedure (a bad argument) and the caller answers its status.
    xReportError(nullptr, HBW_BADARG, 1, 0, file, line);
    return cond;
}

// Turns a message number into fixed text and shows it with the extra text and the source position.
// Numbers without a case, such as 542 and 544, get the default text. The result is the answer of
// the alert box.
int32_t _ErrorMessage(const char *file, int32_t line, int16_t num, const char *extra) {
    const char *msg;
    switch (num) {
    case 539: msg = "Negative numbers - bad"; break;
    case 540: msg = "<<LOOK>> not found"; break;
    case 541: msg = "Must end with colon"; break;
    case 543: msg = "<<DATA>> not found"; break;
    case 545: msg = "Unknown graph type"; break;
    case 546: msg = "Empty data range"; break;
    default: msg = "UNKNOWN ERRORMESSAGE TYPE"; break;
    }
    char caption[48], second[256], third[300];
    std::snprintf(caption, sizeof caption, "? ErrorMessage #%d", int(num));
    // The extra text is cut to 255 characters, so that the whole message fits GeneralAlert's
    // buffer and the file and line after it are not pushed out.
    std::snprintf(second, sizeof second, "%s", extra ? extra : "");
    std::snprintf(third, sizeof third, "file=\"%s\"\nline=%d", file ? file : "", int(line));
    return GeneralAlert(caption, msg, second, third);
}

int16_t Points2Poly(void) { return 0; }
int16_t SaveUndoInfo(void) { return 0; }
int16_t env_CompactMem(void) { return 0; }

}  // extern "C"
