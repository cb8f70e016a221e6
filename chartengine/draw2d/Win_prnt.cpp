// The current printer (from the system settings' device entry) and printing one graph on it:
// a printer draw environment over one page, framed by the printer escapes.
#include "engine_private.h"
#include "chartengine/hbwchart.h"

#include "gdi/gdi.h"
#include "profile/profile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
char g_printer[64];
HBWDrawGraphProc g_drawProc = nullptr;

void escapeReport(int result) {
    if (result >= 0) return;
    char text[48];
    if (result == gdi::SP_OUTOFMEMORY) std::snprintf(text, sizeof text, "SP_OUTOFMEMORY error");
    else if (result == gdi::SP_OUTOFDISK) std::snprintf(text, sizeof text, "SP_OUTOFDISK error");
    else std::snprintf(text, sizeof text, "Unknown error=%d", result);
    hbw::messageBox(text, "FailEscape", 0x1000);
}

// Next token ended by a comma or a blank; commas and blanks before it are skipped.
std::string token(const char *&p) {
    while (*p == ',' || *p == ' ') ++p;
    const char *start = p;
    while (*p && *p != ',' && *p != ' ') ++p;
    return std::string(start, size_t(p - start));
}
}  // namespace

extern "C" {

int16_t InitCurrPrinter(void) {
    profile::GetProfileString("windows", "device", "", g_printer, sizeof g_printer);
    g_printer[sizeof g_printer - 1] = '\0';
    return 0;
}

const char *GetCurrPrinter(void) { return g_printer; }

const char *SetCurrPrinter(const char *text) {
    if (!text) text = "";
    std::snprintf(g_printer, sizeof g_printer, "%.63s", text);
    return g_printer;
}

void *GetPrinterDC(void) {
    const char *comma = std::strchr(g_printer, ',');
    if (!g_printer[0] || !comma) return nullptr;
    std::string device(g_printer, size_t(comma - g_printer));
    const char *p = comma + 1;
    std::string driver = token(p);
    std::string output = token(p);
    if (device.empty() || driver.empty() || output.empty()) return nullptr;
    return gdi::CreateDC(driver.c_str(), device.c_str(), output.c_str(), nullptr);
}

HBWDrawGraphProc SetPrintDrawProc(HBWDrawGraphProc proc) {
    HBWDrawGraphProc old = g_drawProc;
    g_drawProc = proc;
    return old;
}

int16_t PrintGraph(void *, Graph *g, int16_t drawGraph, int16_t drawBackground, int16_t drawAnnotations) {
    if (!g) return HBW_NOOBJECT;
    auto dc = static_cast<gdi::HDC>(GetPrinterDC());
    if (!dc) {
        hbw::messageBox("Cannot Write to Printer", "", 0x2000);
        return 0;
    }
    const char *doc = "DOCNAME";
    escapeReport(gdi::Escape(dc, gdi::STARTDOC, int(std::strlen(doc)) + 1, doc, nullptr));
    Rect dest = {0, 0, gdi::GetDeviceCaps(dc, gdi::HORZRES), gdi::GetDeviceCaps(dc, gdi::VERTRES)};
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_WINDOW);
    if (e) {
        DESetDestRect(e, &dest);
        DESetPortInfo(e, dc, PORT_PRINTER);
        DESetFontMaster(e, &g->fontMaster);
        if (DrawBegin(e) == 0) {
            // The host's own procedure when it gave one, else the graph draws itself.
            if (g_drawProc) g_drawProc(e, g, drawGraph, drawBackground, drawAnnotations);
            else DrawTheGraph(e, g, drawGraph, drawBackground, drawAnnotations);
            DrawEnd(e);
        }
        FreeDrawEnvPtr(e);
        escapeReport(gdi::Escape(dc, gdi::NEWFRAME, 0, nullptr, nullptr));
    } else {
        gdi::Escape(dc, gdi::ABORTDOC, 0, nullptr, nullptr);
    }
    escapeReport(gdi::Escape(dc, gdi::ENDDOC, 0, nullptr, nullptr));
    return gdi::DeleteDC(dc) ? 1 : 0;
}

}  // extern "C"
