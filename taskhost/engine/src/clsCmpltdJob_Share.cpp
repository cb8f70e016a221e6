// Sharing and sending a result: the shared result file (".rss") and the batch description file (".bdo")
// that another user opens a server result with, the export of a task's stored description into a file,
// the expansion of the server's column mapping, and the hand-over of a job to the send component.
#include "engine/clsCmpltdJob.h"

#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/TaggedValues.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"

#include <automation/dispatch.h>
#include <automation/error.h>
#include <files/files.h>

#include <cctype>
#include <cmath>
#include <cerrno>
#include <libpq-fe.h>
#include <string_view>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace taskhost::engine {

namespace {

// Every range adds up to 65,536 names; a mapping that would expand beyond this is no real result's.
constexpr size_t kMaxExpandedMapping = 1 << 20;

// The name without its extension: the text before the last '.' of its last path part, when that part
// has more than the point. (A point in a folder name is not an extension.)
std::string stripExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot <= base) return name;
    return name.substr(0, dot);
}

std::string rtrimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A connect string handed to another user keeps where the result lies but not what opens it. It is
// read the way the database client reads it (both the keyword form, whatever blanks and line breaks
// lie between its entries, and the URI form with its user part and query parameters), every entry
// the client treats as a password is left out, and the rest is written back in the keyword form. A
// text the client cannot read could not be used to reach the result either, and is left out whole.
std::string withoutPassword(const std::string& s) {
    if (trimmed(s).empty()) return {};
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(s.c_str(), &error);
    if (!options) {
        if (error) PQfreemem(error);
        return {};
    }
    std::string out;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const bool secret = std::string_view(o->keyword) == "password" || (o->dispchar && o->dispchar[0] == '*');
        if (secret) continue;
        // A database name may itself be a connect string, which the client then reads in its place.
        const std::string_view given = o->val;
        const bool nested = given.find('=') != std::string_view::npos || given.starts_with("postgresql://") ||
                            given.starts_with("postgres://");
        const std::string kept = std::string_view(o->keyword) == "dbname" && nested ? withoutPassword(o->val) : o->val;
        std::string value;
        bool quote = kept.empty();
        for (const char* c = kept.c_str(); *c; ++c) {
            if (*c == '\'' || *c == '\\') value += '\\';
            value += *c;
            quote = quote || std::isspace(static_cast<unsigned char>(*c)) || *c == '\'' || *c == '\\';
        }
        if (!out.empty()) out += ' ';
        out += std::string(o->keyword) + "=" + (quote ? "'" + value + "'" : value);
    }
    PQconninfoFree(options);
    return out;
}

// A result file that could not be written: the earlier one is left whole, and the reason is said (a refusal,
// such as a link another user planted in a shared folder, with its own account).
[[noreturn]] void cannotWrite(const std::string& path, const std::system_error& e) {
    throw automation::AutomationError(75, "clsCmpltdJob.ShareResults",
                                      "Cannot write " + path + " (" + files::reasonOf(e) + "); the file is left as it was.");
}

} // namespace

// ---- texts in the Western Windows code page ----

std::string toAnsi(const std::string& utf8) {
    // The characters of the code page's 0x80..0x9F row; 0xA0..0xFF are Latin-1's own.
    static const char32_t row80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        bool valid = len != 0 && i + static_cast<size_t>(len) <= utf8.size();
        for (int k = 1; valid && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!valid) {
            // Not UTF-8: a byte of text already in the code page, kept as it is.
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        i += static_cast<size_t>(len);
        if (cp >= 0xA0 && cp <= 0xFF) {
            out += static_cast<char>(cp);
            continue;
        }
        int found = -1;
        for (int k = 0; k < 32; ++k)
            if (row80[k] != 0 && row80[k] == cp) found = k;
        // The text itself is not named: it may be a password.
        if (found < 0)
            automation::RaiseError(automation::kInvalidProcedureCall, "toAnsi",
                                   "A text holds a character the Western code page cannot write.");
        out += static_cast<char>(0x80 + found);
    }
    return out;
}

// ---- the column mapping ----

ColumnMapping expandColumnMapping(const std::string& mapping) {
    ColumnMapping result;
    std::string rest = trimmed(mapping);
    while (!rest.empty()) {
        const auto blank = rest.find(' ');
        const std::string token = blank == std::string::npos ? rest : trimmed(rest.substr(0, blank));
        rest = blank == std::string::npos ? "" : trimmed(rest.substr(blank + 1));
        size_t colons = 0;
        for (char c : token) colons += c == ':';
        if (colons == 0) {
            result.text += token + " ";
        } else if (colons == 3) {
            const auto c1 = token.find(':'), c2 = token.find(':', c1 + 1), c3 = token.find(':', c2 + 1);
            const std::string prefix = token.substr(0, c1);
            const int32_t first = automation::Variant(token.substr(c1 + 1, c2 - c1 - 1)).ToInt16();
            const int32_t last = automation::Variant(token.substr(c2 + 1, c3 - c2 - 1)).ToInt16();
            const int32_t step = automation::Variant(token.substr(c3 + 1)).ToInt16();
            if (step == 0) {
                // A range that never moves would never end: it counts as malformed.
                result.badToken = token;
                continue;
            }
            for (int32_t n = first; step > 0 ? n <= last : n >= last; n += step) {
                result.text += prefix + "c" + std::to_string(n) + " ";
                if (result.text.size() > kMaxExpandedMapping)
                    automation::RaiseError(automation::kOverflow, "clsCmpltdJob.ExpandColumnMapping",
                                           "The column mapping of the result expands beyond any real result's.");
            }
        } else {
            result.badToken = token;
        }
    }
    result.text = trimmed(result.text);
    return result;
}

std::string clsCmpltdJob::ExpandColumnMapping(const std::string& mapping) {
    ColumnMapping expanded = expandColumnMapping(mapping);
    if (expanded.badToken) {
        WithErrs = -1;
        ErrLines = engine_.svc.message(2012) + *expanded.badToken;
    }
    return expanded.text;
}

// ---- the two result files ----

std::unique_ptr<files::ReplacingWriter> clsCmpltdJob::WriteSharedResultFile(const std::string& baseName,
                                                                            const std::string& reportFile) {
    Services& svc = engine_.svc;
    const std::string fileName = rtrimmed(baseName) + ".rss";
    const std::string mapping = ExpandColumnMapping(Columnmapping);
    if (WithErrs != 0) throw MessageError(kObjectErrorBase + 2012, "clsCmpltdJob.WriteSharedResultFile", svc.message(2012));
    // The other user's opener takes a date of the years 100 to 9999 only, and refuses the whole file
    // for any other: such a start (a job stored before the poll refused them) is refused here, by name.
    if (!automation::IsDate(StartTime))
        throw MessageError(kObjectErrorBase + 2023, "clsCmpltdJob.WriteSharedResultFile",
                           formatMessageText(svc.message(2023), {std::to_string(JobId),
                                                                 std::to_string(automation::DecodeDate(StartTime).year)}));
    std::string bytes;
    tagged::putInteger(bytes, 1);
    tagged::putInteger(bytes, 14);
    tagged::putText(bytes, toAnsi(TableName));
    tagged::putInteger(bytes, OverFlowTables);
    tagged::putText(bytes, toAnsi(mapping));
    tagged::putInteger(bytes, RowLimitExceeded);
    tagged::putInteger(bytes, BlobLimitExceeded);
    tagged::putInteger(bytes, ExecutionLimitExceeded);
    tagged::putDate(bytes, StartTime);
    tagged::putText(bytes, toAnsi(reportFile));
    tagged::putLong(bytes, BatchId);
    tagged::putLong(bytes, JobId);
    tagged::putText(bytes, toAnsi(AltType));
    tagged::putText(bytes, toAnsi(withoutPassword(AltConnection)));
    tagged::putEmpty(bytes);
    // Written whole into a new file (a tail of an earlier, longer file of that name would hand its values
    // on too) beside the earlier one, which another user may be reading: it stays whole until this one is.
    try {
        auto file = std::make_unique<files::ReplacingWriter>(fileName);
        file->write(bytes);
        return file;
    } catch (const std::system_error& e) {
        cannotWrite(fileName, e);
    }
}

namespace {

// Exports a task's stored description with `write`; a task without one is refused with message 2002.
template <class Write> void exportDescription(Services& svc, Write&& write) {
    try {
        write();
    } catch (const automation::AutomationError& e) {
        // The segment store says "no description" with its own number; callers here know message 2002.
        if (e.number() != kObjectErrorBase + 4003) throw;
        throw MessageError(kObjectErrorBase + 2002, "clsCmpltdJob.ExportBdo", svc.message(2002));
    }
    svc.pump();
}

} // namespace

std::vector<std::string> removeSharedResult(const std::string& shareName) {
    std::vector<std::string> refused;
    for (const char* extension : {".bdo", ".rss"}) {
        try {
            files::removeFile(shareName + extension, files::Removes::Entry);
        } catch (const std::system_error& e) {
            refused.push_back(e.what());
        }
    }
    return refused;
}

void clsCmpltdJob::ExportBdo(const std::string& fileName, int32_t scheduleId) {
    // The description replaces the file's earlier content whole, or not at all.
    exportDescription(engine_.svc, [&] { engine_.svc.exportBatchDescription(scheduleId, fileName); });
}

void clsCmpltdJob::SendResults(const std::optional<std::string>& inFile) {
    if (!inFile || Execon != kExecServer || !engine_.svc.runSettings().IsExportBDO)
        SendThroughServer();
    else
        ShareResults(*inFile);
}

void clsCmpltdJob::ShareResults(const std::string& fileName) {
    if (fileName.empty()) return;
    Services& svc = engine_.svc;
    const std::string previous = ShareName;
    ShareName = stripExtension(fileName);
    svc.busyPointer(true);
    std::shared_ptr<clsSchedule> schedule;
    try {
        schedule = engine_.Schedules().GetScheduleRef(Id);
        if (!schedule) throw MessageError(kObjectErrorBase + 2018, "clsCmpltdJob.ShareResults", svc.message(2018));
        // The pair is put in place together: both files are written whole and flushed to disk beside their
        // places before either takes its place, so that a failure while writing or flushing either (a full
        // disk, a failed sync) leaves the pair shared before as it was. Only the two renames lie between the
        // new files, the description's first: a new result file never names a description not there yet.
        const std::string result = rtrimmed(ShareName) + ".rss", description = ShareName + ".bdo";
        const std::unique_ptr<files::ReplacingWriter> resultFile = WriteSharedResultFile(ShareName, schedule->Name());
        const bool describedBefore = ::access(description.c_str(), F_OK) == 0;
        auto step = [](const std::string& file, auto&& what) {
            try {
                what();
            } catch (const std::system_error& e) {
                cannotWrite(file, e);
            }
        };
        step(result, [&] { resultFile->prepare(); });
        std::unique_ptr<files::ReplacingWriter> descriptionFile;
        step(description, [&] { descriptionFile = std::make_unique<files::ReplacingWriter>(description); });
        exportDescription(svc, [&] { svc.writeBatchDescription(schedule->Id(), *descriptionFile); });
        step(description, [&] {
            descriptionFile->prepare();
            descriptionFile->commit();
        });
        try {
            resultFile->commit();
        } catch (const std::system_error& e) {
            // A description without its result file is of no use to anyone: one this sharing made goes.
            if (!describedBefore) {
                try {
                    files::removeFile(description);
                } catch (const std::system_error&) {
                    // left as it is: the failure reported is the result's
                }
            }
            cannotWrite(result, e);
        }
        localdb::Recordset& rs = engine_.completedRs();
        positionOnRow(rs);
        rs.Edit();
        rs.Set("ShareName", ShareName);
        rs.Update();
        svc.busyPointer(false);
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        svc.busyPointer(false);
        // Nothing of the pair was put in place (the files shared before under that name are whole), and
        // the job keeps the name it was last shared under, as its row does.
        ShareName = previous;
        // A sharing that failed does not mark the job itself.
        WithErrs = 0;
        int32_t number = automation::kInvalidProcedureCall;
        std::string text = e.what();
        if (const auto* a = dynamic_cast<const automation::AutomationError*>(&e)) {
            number = a->number();
            text = a->description();
        }
        const int32_t shown = static_cast<int32_t>(static_cast<uint32_t>(number) - static_cast<uint32_t>(kObjectErrorBase));
        const int32_t reported = number < 0 ? shown : number;
        if (!trimmed(ErrLines).empty() && ErrLines != text) text += "\r\n" + ErrLines;
        if (schedule && schedule->GUI()) {
            svc.inform(text + "\r\n\r\n" + std::to_string(reported));
            return;
        }
        throw automation::AutomationError(reported, "clsCmpltdJob.ShareResults", text);
    }
}

void clsCmpltdJob::SendThroughServer() {
    Services& svc = engine_.svc;
    automation::ObjectRef published;
    try {
        if (!engine_.SendComponent) engine_.SendComponent = svc.createObject(svc.runSettings().SendServer);
        const auto schedule = engine_.Schedules().GetScheduleRef(Id);
        if (!schedule) throw MessageError(kObjectErrorBase + 2018, "clsCmpltdJob.SendResults", svc.message(2018));
        if (!engine_.PublicSchedule) throw MessageError(kObjectErrorBase + 2019, "clsCmpltdJob.SendResults", svc.message(2019));
        published = engine_.PublicSchedule(schedule);
        std::vector<automation::Variant> args{automation::Variant(published)};
        engine_.SendComponent->Invoke("send", automation::CallKind::Method, args);
        published.reset();
    } catch (const std::exception& e) {
        published.reset();
        // A job that was not sent says so: the user would otherwise wait for a delivery that never comes.
        svc.log("clsCmpltdJob.SendResults", e.what());
        throw;
    }
}

} // namespace taskhost::engine
