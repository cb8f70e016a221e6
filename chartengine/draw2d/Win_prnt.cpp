// The current printer (from the system settings' device entry) and printing one graph on it:
// a printer draw environment over one page, framed by the printer escapes.
#include "engine_private.h"
#include "chartengine/hbwchart.h"

#include "gdi/gdi.h"
#include "profile/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
char g_printer[64];
// The entry holds 63 characters; a longer one (a long output path) is kept cut, and a printer
// context is then never made from it, since the cut path would name another file.
bool g_printerCut = false;
HBWDrawGraphProc g_drawProc = nullptr;

// The print in progress: the host's dialog, the owner window it was opened for, and whether the user
// stopped the print from it. One print runs at a time, on the host's thread.
HBWPrintDialogProc g_dialogProc = nullptr;
void *g_owner = nullptr;
bool g_dialogOpen = false, g_aborted = false;
const char kDialogTitle[] = "Base2";

void closeDialog() {
    if (!g_dialogOpen) return;
    g_dialogOpen = false;
    if (g_dialogProc) g_dialogProc(HBW_PRINTDLG_CLOSE, g_owner, kDialogTitle);
}

// Asked by the printer while it works: lets the host's dialog run, and answers 0 once the user chose
// to stop, which makes the printer drop the document.
gdi::BOOL printAbortProc(gdi::HDC, int) {
    if (!g_aborted && g_dialogOpen && g_dialogProc && g_dialogProc(HBW_PRINTDLG_POLL, g_owner, kDialogTitle) != 0) {
        g_aborted = true;
        closeDialog();
    }
    return g_aborted ? 0 : 1;
}

void escapeReport(int result) {
    // A print the user stopped is not a failure to report.
    if (result >= 0 || result == gdi::SP_APPABORT || result == gdi::SP_USERABORT) return;
    char text[48];
    if (result == gdi::SP_OUTOFMEMORY) std::snprintf(text, sizeof text, "SP_OUTOFMEMORY error");
    else if (result == gdi::SP_OUTOFDISK) std::snprintf(text, sizeof text, "SP_OUTOFDISK error");
    else std::snprintf(text, sizeof text, "Unknown error=%d", result);
    hbw::messageBox(text, "FailEscape", 0x1000);
}

// The screen a printed page reproduces, in pixels: where the Graph was last drawn on a window or a memory
// picture, else its document size (hundredths of a millimetre) at 96 pixels an inch; empty when neither is
// usable.
Rect screenOf(const Graph *g) {
    const Rect &s = g->screenDrawn;
    if (s.right - s.left > 0 && s.bottom - s.top > 0) return s;
    double w = g->docWidth / 2540.0 * 96.0, h = g->docHeight / 2540.0 * 96.0;
    if (!(w >= 1 && h >= 1 && w <= 1e5 && h <= 1e5)) return {0, 0, 0, 0};
    return {0, 0, hbw::roundToInt<int32_t>(w), hbw::roundToInt<int32_t>(h)};
}

// Where the graph goes on the page: the largest rectangle of the screen's proportions, centred, so that the
// chart keeps the shape the host drew it in; the whole page when there is no such screen.
Rect printArea(const Rect &screen, int32_t pageWidth, int32_t pageHeight) {
    Rect page = {0, 0, pageWidth, pageHeight};
    double w = screen.right - screen.left, h = screen.bottom - screen.top;
    if (!(w > 0 && h > 0) || pageWidth <= 0 || pageHeight <= 0) return page;
    double scale = std::min(pageWidth / w, pageHeight / h);
    int32_t dw = hbw::roundToInt<int32_t>(std::min(double(pageWidth), w * scale));
    int32_t dh = hbw::roundToInt<int32_t>(std::min(double(pageHeight), h * scale));
    if (dw <= 0 || dh <= 0) return page;
    int32_t left = (pageWidth - dw) / 2, top = (pageHeight - dh) / 2;
    return {left, top, left + dw, top + dh};
}

void skipSeparators(const char *&p) {
    while (*p == ',' || *p == ' ') ++p;
}
// Next token ended by a comma or a blank; commas and blanks before it are skipped.
std::string token(const char *&p) {
    skipSeparators(p);
    const char *start = p;
    while (*p && *p != ',' && *p != ' ') ++p;
    return std::string(start, size_t(p - start));
}
// The output port is the rest of the entry, blanks and commas inside it included: here it is a
// file path, which may hold either. Blanks after it are not part of it.
std::string port(const char *p) {
    skipSeparators(p);
    std::string out(p);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}
}  // namespace

extern "C" {

int16_t InitCurrPrinter(void) {
    char entry[4096];
    profile::GetProfileString("windows", "device", "", entry, sizeof entry);
    SetCurrPrinter(entry);
    return 0;
}

const char *GetCurrPrinter(void) { return g_printer; }

const char *SetCurrPrinter(const char *text) {
    if (!text) text = "";
    std::snprintf(g_printer, sizeof g_printer, "%.63s", text);
    g_printerCut = std::strlen(text) > sizeof g_printer - 1;
    return g_printer;
}

void *GetPrinterDC(void) {
    const char *comma = std::strchr(g_printer, ',');
    if (!g_printer[0] || !comma || g_printerCut) return nullptr;
    std::string device(g_printer, size_t(comma - g_printer));
    const char *p = comma + 1;
    std::string driver = token(p);
    std::string output = port(p);
    if (device.empty() || driver.empty() || output.empty()) return nullptr;
    return gdi::CreateDC(driver.c_str(), device.c_str(), output.c_str(), nullptr);
}

HBWPrintDialogProc SetPrintDialogProc(HBWPrintDialogProc proc) {
    HBWPrintDialogProc old = g_dialogProc;
    g_dialogProc = proc;
    return old;
}

HBWDrawGraphProc SetPrintDrawProc(HBWDrawGraphProc proc) {
    HBWDrawGraphProc old = g_drawProc;
    g_drawProc = proc;
    return old;
}

// Answers 1 only when the page reached the printer: a document that could not be started,
// framed or ended (an output file that cannot be written), no draw environment, a drawing that
// stopped with a status, or a print the user stopped from the dialog answer 0. A drawing that fails
// is not sent half-drawn: the document is abandoned.
int16_t PrintGraph(void *owner, Graph *g, int16_t drawGraph, int16_t drawBackground, int16_t drawAnnotations) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    auto dc = static_cast<gdi::HDC>(GetPrinterDC());
    if (!dc) {
        hbw::messageBox("Cannot Write to Printer", "", 0x2000);
        return 0;
    }
    gdi::SelectPalette(dc, static_cast<gdi::HPALETTE>(GetDefaultPalette()), 0);
    gdi::RealizePalette(dc);
    g_owner = owner;
    g_aborted = false;
    g_dialogOpen = g_dialogProc != nullptr;
    if (g_dialogOpen) g_dialogProc(HBW_PRINTDLG_OPEN, owner, kDialogTitle);
    const char *doc = "DOCNAME";
    auto escape = [&](int code, int count, const void *in) {
        int r = gdi::Escape(dc, code, count, in, nullptr);
        escapeReport(r);
        return r > 0;
    };
    escape(gdi::SETABORTPROC, 0, reinterpret_cast<const void *>(&printAbortProc));
    bool ok = escape(gdi::STARTDOC, int(std::strlen(doc)) + 1, doc);
    Rect screen = screenOf(g);
    Rect dest = printArea(screen, gdi::GetDeviceCaps(dc, gdi::HORZRES), gdi::GetDeviceCaps(dc, gdi::VERTRES));
    DrawEnvironment *e = ok ? AllocDrawEnvPtr(dc, PORT_WINDOW) : nullptr;
    if (e) {
        DESetDestRect(e, &dest);
        DESetPortInfo(e, dc, PORT_PRINTER);
        DESetFontMaster(e, &g->fontMaster);
        e->screenRect = screen;
        int16_t drawn = DrawBegin(e);
        if (drawn == 0) {
            // The host's own procedure when it gave one, else the graph draws itself (its answer 1 for
            // a requested annotation layer is a success).
            if (g_drawProc) {
                drawn = g_drawProc(e, g, drawGraph, drawBackground, drawAnnotations);
            } else {
                drawn = DrawTheGraph(e, g, drawGraph, drawBackground, drawAnnotations);
                if (drawn == 1 && drawAnnotations) drawn = 0;
            }
            DrawEnd(e);
        }
        FreeDrawEnvPtr(e);
        ok = ok && drawn == 0;
    } else {
        ok = false;
    }
    if (ok) {
        ok = escape(gdi::NEWFRAME, 0, nullptr);
        ok = ok && escape(gdi::ENDDOC, 0, nullptr);
    }
    // A document that did not reach its end is dropped (a stopped one is dropped already).
    if (!ok) gdi::Escape(dc, gdi::ABORTDOC, 0, nullptr, nullptr);
    closeDialog();
    g_owner = nullptr;
    bool closed = gdi::DeleteDC(dc);
    return ok && !g_aborted && closed ? 1 : 0;
}

}  // extern "C"
