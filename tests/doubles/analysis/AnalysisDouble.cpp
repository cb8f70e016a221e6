// A stand-in for the outside analysis product, as the scheduler drives it: a report document opened as an
// automation object of its file (created by class identifier and asked to load the file), its
// application, printing through a print object, the two exports it knows (SaveAs as comma-separated
// values or spreadsheet), snapshots, closing, and HTML publishing by a new object of the same class.
// Every call goes to the journal (journal.h); the files it is asked for are written, each naming the call.
// ANALYSIS_DOUBLE_FAIL names members (separated by blanks) that raise an error.
#include "../journal/calls.h"
#include "automation/server.h"

#include <fstream>

namespace {

using namespace automation;

constexpr CallKind kMethod = CallKind::Method, kGet = CallKind::PropertyGet, kLet = CallKind::PropertyLet;

void enter(const std::string& who, const std::string& member, const Args& args) {
    doubles::call(who, member, args);
    if (doubles::failing("ANALYSIS_DOUBLE_FAIL", member))
        RaiseError(kObjectErrorBase + 902, "Analysis." + member, member + " failed in the analysis product");
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) RaiseError(75, "Analysis", "cannot write " + path);
}

class AnalysisApp : public DispatchImpl<AnalysisApp> {
public:
    static constexpr std::string_view kClassName = "AnalysisApplication";
    static std::span<const Member<AnalysisApp>> MemberTable() {
        static const Member<AnalysisApp> table[] = {
            {{"Activate", kMethod, 1, 0, 0, 0},
             [](AnalysisApp&, Args& a) {
                 enter("Analysis", "Activate", a);
                 return Variant();
             }},
        };
        return table;
    }
};

class PrintJob : public DispatchImpl<PrintJob> {
public:
    static constexpr std::string_view kClassName = "AnalysisPrint";
    static std::span<const Member<PrintJob>> MemberTable() {
        static const Member<PrintJob> table[] = {
            {{"Copies", kLet, 1, 1, 0, 0},
             [](PrintJob&, Args& a) {
                 doubles::journal("AnalysisPrint.Copies = " + doubles::shown(a[0]));
                 return Variant();
             }},
            {{"PrintOut", kMethod, 2, 0, 0, 0},
             [](PrintJob&, Args& a) {
                 enter("AnalysisPrint", "PrintOut", a);
                 return Variant();
             }},
        };
        return table;
    }
};

class Document : public DispatchImpl<Document> {
public:
    static constexpr std::string_view kClassName = "AnalysisDocument";
    std::string file;

    static Variant plain(Args& a, const char* member) {
        enter("Analysis", member, a);
        return Variant();
    }

    static std::span<const Member<Document>> MemberTable() {
        using D = Document;
        static const Member<D> table[] = {
            // The automation layer's open of an existing file by path and class.
            {{"LoadFile", kMethod, 1, 1, 0, 0},
             [](D& d, Args& a) {
                 enter("Analysis", "LoadFile", a);
                 std::ifstream in(a[0].ToString());
                 if (!in) RaiseError(53, "Analysis.LoadFile", "no file " + a[0].ToString());
                 d.file = a[0].ToString();
                 return Variant();
             }},
            {{"Application", kGet, 2, 0, 0, 0},
             [](D&, Args& a) {
                 enter("Analysis", "Application", a);
                 return Variant(ObjectRef(std::make_shared<AnalysisApp>()));
             }},
            {{"Visible", kLet, 3, 1, 0, 0},
             [](D&, Args& a) {
                 doubles::journal("Analysis.Visible = " + doubles::shown(a[0]));
                 return Variant();
             }},
            {{"Restore", kMethod, 4, 0, 0, 0}, [](D&, Args& a) { return plain(a, "Restore"); }},
            {{"Print", kGet, 5, 0, 0, 0},
             [](D&, Args& a) {
                 enter("Analysis", "Print", a);
                 return Variant(ObjectRef(std::make_shared<PrintJob>()));
             }},
            // SaveAs(file, format, true) exports; SaveAs(file, omitted, 1) saves a snapshot.
            {{"SaveAs", kMethod, 6, 1, 2, 0},
             [](D& d, Args& a) {
                 enter("Analysis", "SaveAs", a);
                 writeFile(a[0].ToString(), "SaveAs " + d.file + "\n");
                 return Variant();
             }},
            {{"Save", kMethod, 7, 1, 0, 0}, [](D&, Args& a) { return plain(a, "Save"); }},
            {{"Close", kMethod, 8, 0, 0, 0}, [](D&, Args& a) { return plain(a, "Close"); }},
            {{"Publish", kMethod, 9, 2, 0, 0b1},
             [](D&, Args& a) {
                 enter("Analysis", "Publish", a);
                 writeFile(a[1].ToString() + "/index.htm", "<html>Publish</html>\n");
                 return Variant();
             }},
        };
        return table;
    }
};

std::span<const ServerClass> Classes() {
    static const ServerClass classes[] = {
        {{"TestAnalysis.Application", "{6B1F2C30-7A41-4E0B-9D12-5A0000000002}", "Analysis product double"},
         [] { return ObjectRef(std::make_shared<Document>()); }},
    };
    return classes;
}

} // namespace

AUTOMATION_INPROC_SERVER(Classes)
