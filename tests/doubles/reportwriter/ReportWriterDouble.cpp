// A stand-in for the outside report writer, as the scheduler drives it: an application object that builds
// and rebuilds batch descriptions of report files, and the batch description with its connection
// properties, credentials and stored representation. It registers and is created by class identifier
// like the real one, so the scheduler's code path is the same.
#include "automation/server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace automation;

class BatchDescription : public DispatchImpl<BatchDescription> {
public:
    static constexpr std::string_view kClassName = "BatchDescription";
    std::string representation;
    int16_t remoteExecutable = 1;
    std::string databaseCode = "PG";
    std::string userId;
    std::string password;

    static std::span<const Member<BatchDescription>> MemberTable() {
        using B = BatchDescription;
        static const Member<B> table[] = {
            {{"RemoteExecutable", CallKind::PropertyGet, 1, 0, 0, 0},
             [](B& b, Args&) { return Variant(b.remoteExecutable); }},
            {{"DatabaseCode", CallKind::PropertyGet, 2, 0, 0, 0}, [](B& b, Args&) { return Variant(b.databaseCode); }},
            {{"DatabaseUserId", CallKind::PropertyGet, 3, 0, 0, 0}, [](B& b, Args&) { return Variant(b.userId); }},
            {{"DatabaseUserId", CallKind::PropertyLet, 3, 1, 0, 0},
             [](B& b, Args& a) {
                 b.userId = a[0].ToString();
                 return Variant();
             }},
            {{"DatabasePassword", CallKind::PropertyGet, 4, 0, 0, 0}, [](B& b, Args&) { return Variant(b.password); }},
            {{"DatabasePassword", CallKind::PropertyLet, 4, 1, 0, 0},
             [](B& b, Args& a) {
                 b.password = a[0].ToString();
                 return Variant();
             }},
            // Writes the description into a new file private to the user and answers its name, as the
            // report writer does; the caller removes the file.
            {{"GetRepresentation", CallKind::Method, 5, 0, 0, 0},
             [](B& b, Args&) {
                 std::string path = (std::filesystem::temp_directory_path() / "bdoXXXXXX").string();
                 const int fd = ::mkstemp(path.data());
                 if (fd < 0) RaiseError(75, "BatchDescription.GetRepresentation");
                 ::fchmod(fd, 0600);
                 const bool written = ::write(fd, b.representation.data(), b.representation.size()) ==
                                      static_cast<ssize_t>(b.representation.size());
                 ::close(fd);
                 if (!written) RaiseError(61, "BatchDescription.GetRepresentation");
                 return Variant(path);
             }},
        };
        return table;
    }
};

// The representation of a report's description: long enough to need several stored segments, and
// different for every report so that one task's text can never pass for another's.
std::string describe(const std::string& report) {
    std::ostringstream out;
    out << "BDO1;report=" << report << ";";
    for (int i = 0; out.tellp() < 2600; ++i) out << "select column" << i << " from " << report << ";";
    return out.str();
}

class Application : public DispatchImpl<Application> {
public:
    static constexpr std::string_view kClassName = "Application";
    int16_t queryWarnings = -1;

    static std::span<const Member<Application>> MemberTable() {
        using A = Application;
        static const Member<A> table[] = {
            {{"UseQueryWarnings", CallKind::Method, 1, 1, 0, 0},
             [](A& a, Args& args) {
                 a.queryWarnings = args[0].ToInt16();
                 return Variant();
             }},
            {{"BuildBatchDescription", CallKind::Method, 2, 1, 0, 1},
             [](A&, Args& args) {
                 auto d = std::make_shared<BatchDescription>();
                 const std::string report = args[0].ToString();
                 d->representation = describe(report);
                 // A report whose name says so cannot run on the request server.
                 d->remoteExecutable = report.find("localonly") != std::string::npos ? 0 : 1;
                 return Variant(ObjectRef(d));
             }},
            {{"RebuildBatchDescription", CallKind::Method, 3, 1, 0, 0},
             [](A&, Args& args) {
                 std::ifstream in(args[0].ToString(), std::ios::binary);
                 if (!in) RaiseError(53, "Application.RebuildBatchDescription");
                 std::ostringstream text;
                 text << in.rdbuf();
                 auto d = std::make_shared<BatchDescription>();
                 d->representation = text.str();
                 d->userId = "reports";
                 return Variant(ObjectRef(d));
             }},
            {{"Version", CallKind::PropertyGet, 4, 0, 0, 0}, [](A&, Args&) { return Variant("5.1 Pro Edition"); }},
        };
        return table;
    }
};

std::span<const ServerClass> Classes() {
    static const ServerClass classes[] = {
        {{"TestWriter.Application", "{6B1F2C30-7A41-4E0B-9D12-5A0000000001}", "Report writer double"},
         [] { return ObjectRef(std::make_shared<Application>()); }},
    };
    return classes;
}

} // namespace

AUTOMATION_INPROC_SERVER(Classes)
