// The result options of a schedule (print, export, snapshot, post-processing command, HTML publishing,
// one result set on the server) with the checks of each assignment, and the serialized option list that
// a server batch carries.
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/TaggedValues.h"
#include "engine/clsSchedule.h"

#include <files/files.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taskhost::engine {

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: std::tolower is undefined for a negative char.
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The overload picks the kind of tag from the field's type, so changing the type of a field also
// changes what SerializedOptions writes for it.
void putTag(std::string& out, int16_t v) { tagged::putInteger(out, v); }
void putTag(std::string& out, const std::string& text) { tagged::putText(out, text); }

} // namespace

// Assigning 1 starts the print choice afresh with one copy on the first printer, even when
// printing was already on. The number of copies and the printer name must therefore be set after
// it.
void clsSchedule::setRsltsPrt(int16_t v) {
    gate();
    if (v == 1) {
        requireReportOrAnalysis();
        const auto printers = engine_.svc.printers();
        // This is raised before any field changes, so a machine without printers keeps the former
        // choice.
        if (printers.empty()) raise(2649);
        rsltsPrt_ = 1;
        rsltsPrtNoCopies_ = 1;
        text(kTextRsltsPrtrName) = printers.front();
        return;
    }
    rsltsPrt_ = v;
    rsltsPrtNoCopies_ = 0;
    text(kTextRsltsPrtrName).clear();
}

void clsSchedule::setRsltsPrtNoCopies(int16_t v) {
    gate();
    if (rsltsPrt_ != 1) raise(2647);
    requireRange(v, 1, 999);
    rsltsPrtNoCopies_ = v;
}

void clsSchedule::setRsltsPrtrName(const std::string& v) {
    gate();
    if (rsltsPrt_ != 1) raise(2647);
    const auto printers = engine_.svc.printers();
    // A name that the service does not list is passed over without an error and the former printer
    // stays. A caller that must know has to read the name back.
    if (std::find(printers.begin(), printers.end(), v) != printers.end()) text(kTextRsltsPrtrName) = v;
}

void clsSchedule::setRsltsCrSnpShot(int16_t v) {
    gate();
    // 0 is open to every task kind, 1 only to a report-writer task, and any other value is
    // refused.
    if (!(v == 0 || (v == 1 && taskType_ == kTaskReportWriter))) raise(2647);
    // The snapshot file belongs to the old choice; it goes only when the new one is accepted.
    text(kTextRsltsCrSnpShotFName).clear();
    rsltsCrSnpShot_ = v;
}

void clsSchedule::setRsltsCrSnpShotFName(const std::string& v) {
    gate();
    // An empty name passes even with the snapshot off, so the field can be cleared at any time.
    if (rsltsCrSnpShot_ != 1 && !v.empty()) raise(2647);
    requireFits(v, kFileTextLength, "The snapshot file name");
    text(kTextRsltsCrSnpShotFName) = v;
}

void clsSchedule::setExportAs(int16_t v) {
    gate();
    requireReportOrAnalysis();
    exportAs_ = v;
}

// Chooses the export by the mask of a listed kind and keeps exportAs_ in step: -1 with a kind
// chosen, 0 without. The mask is stored in the list's own spelling, so "*.abc" matched against a
// listed "*.ABC" is kept as "*.ABC".
void clsSchedule::setRsltsExprt(const std::string& v) {
    gate();
    requireReportOrAnalysis();
    if (v.empty()) {
        text(kTextRsltsExprt).clear();
        exportAs_ = 0;
        return;
    }
    for (const ExportKind& kind : engine_.svc.exportKinds()) {
        // The first kind with this mask decides. If the task type cannot use it, 2647 is raised
        // and the former export stays; later kinds with the same mask are not tried.
        if (!equalNoCase(kind.extMask, v)) continue;
        if ((kind.inReportWriter && taskType_ == kTaskReportWriter) || (kind.inAnalysis && taskType_ == kTaskAnalysis)) {
            text(kTextRsltsExprt) = kind.extMask;
            exportAs_ = -1;
            return;
        }
        raise(2647);
    }
    // An unknown mask, unlike one that is listed but unusable, drops the former export before the
    // error is raised.
    text(kTextRsltsExprt).clear();
    exportAs_ = 0;
    raise(2652);
}

void clsSchedule::setRsltsExprtFlName(const std::string& v) {
    gate();
    // The name is accepted only once setRsltsExprt or setExportAs has made exportAs_ nonzero.
    if (exportAs_ == 0) raise(2647);
    requireFits(v, kFileTextLength, "The export file name");
    text(kTextRsltsExprtFlName) = v;
}

// Each accepted assignment empties the command file name, even when the value stays the same, so
// the name is set afterwards.
void clsSchedule::setRsltsCmd(int16_t v) {
    gate();
    if (v == 1) requireReportOrAnalysis();
    text(kTextRsltsCmdFName).clear();
    rsltsCmd_ = v;
}

void clsSchedule::setRsltsCmdFName(const std::string& v) {
    gate();
    if (!v.empty()) {
        if (rsltsCmd_ != 1) raise(2647);
        requireFits(v, kFileTextLength, "The command file name");
        // Quotes are taken off for the search only; the field keeps the text as it was given. An
        // empty name skips the search and simply clears the field.
        const DirResult found = dirSearch(unquoteFileName(v));
        if (found.error != 0 || found.name.empty())
            throw MessageError(kObjectErrorBase + 2641, std::to_string(kScheduleClassId),
                               missingFileText(engine_.svc, 2641, v, found));
    }
    text(kTextRsltsCmdFName) = v;
}

// Each accepted assignment resets the folder, the prefix and the three htmlToc options. Callers
// set this first, then the folder and prefix, then htmlToc_, and last the two options that need
// htmlToc_ to be 1.
void clsSchedule::setRsltsHtml(int16_t v) {
    gate();
    if (v == 1) requireReportOrAnalysis();
    text(kTextHtmlDir).clear();
    text(kTextHtmlPrefix).clear();
    htmlToc_ = htmlTocInc_ = htmlTocSep_ = 0;
    rsltsHtml_ = v;
}

void clsSchedule::setHtmlDir(const std::string& v) {
    gate();
    if (rsltsHtml_ != 1) raise(2647);
    // Empty input leaves the former folder in place; only setRsltsHtml clears it here.
    if (v.empty()) return;
    requireFits(v, kFileTextLength, "The HTML folder");
    // The folder must be one the process can enter; asked of the folder itself, so the process's own
    // current folder never changes.
    struct stat st {};
    const std::string folder = trimmed(v);
    // On a folder, X_OK asks for the right to enter it, not to list or write it. stat follows
    // links, so a link to a folder passes.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), X_OK) != 0) raise(2650);
    text(kTextHtmlDir) = v;
}

void clsSchedule::setHTMLPrefix(const std::string& v) {
    gate();
    if (rsltsHtml_ != 1 || taskType_ != kTaskReportWriter) raise(2647);
    requireFits(v, kFileTextLength, "The HTML file name prefix");
    text(kTextHtmlPrefix) = v;
}

void clsSchedule::setHtmlToc(int16_t v) {
    gate();
    if (rsltsHtml_ != 1 || taskType_ != kTaskReportWriter) raise(2647);
    htmlToc_ = v;
}

void clsSchedule::setHtmlTocSep(int16_t v) {
    gate();
    if (htmlToc_ != 1) raise(2647);
    htmlTocSep_ = v;
}

void clsSchedule::setHtmlTocInc(int16_t v) {
    gate();
    if (htmlToc_ != 1) raise(2647);
    htmlTocInc_ = v;
}

int16_t clsSchedule::SuppressMultipleSets() const {
    if (!rmtSchedule_) raise(2647);
    return rmtSchedule_->SuppressMultipleSets;
}

void clsSchedule::setSuppressMultipleSets(int16_t v) {
    gate();
    // Only a recurring server task that already has its remote schedule can take this option,
    // because the value lives in that object and not in the schedule.
    if (execon_ != kExecServer || tt_.Typ != kTypRecurring || !rmtSchedule_) raise(2647);
    rmtSchedule_->SuppressMultipleSets = v;
}

// No field name goes to putTag, only the value, so the order of these calls is part of the format.
// The passwords go out in their stored, enciphered form, since the text fields are read directly
// and not through DbUsrPw or CatLogUsrPw.
std::string clsSchedule::SerializedOptions() const {
    std::string out;
    putTag(out, taskType_);
    putTag(out, name_);
    putTag(out, text(kTextDbUsrId));
    putTag(out, text(kTextDbUsrPw));
    putTag(out, text(kTextCatLogUsrCls));
    putTag(out, text(kTextCatLogUsrPw));
    putTag(out, rsltsPrt_);
    putTag(out, rsltsPrtNoCopies_);
    putTag(out, text(kTextRsltsPrtrName));
    putTag(out, rsltsCrSnpShot_);
    putTag(out, text(kTextRsltsCrSnpShotFName));
    putTag(out, text(kTextRsltsExprt));
    putTag(out, text(kTextRsltsExprtFlName));
    putTag(out, rsltsCmd_);
    putTag(out, text(kTextRsltsCmdFName));
    putTag(out, rsltsHtml_);
    putTag(out, text(kTextHtmlPrefix));
    putTag(out, text(kTextHtmlDir));
    putTag(out, htmlToc_);
    putTag(out, htmlTocSep_);
    putTag(out, htmlTocInc_);
    return out;
}

// Returns the path of a file holding the serialized options. On success the file stays for the
// reader to remove; on failure an exception leaves and no path is returned.
std::string clsSchedule::SerializeMethods() {
    const std::string bytes = SerializedOptions();
    // The file is private to the user (it carries enciphered passwords); the temporary-file service
    // creates it so, and the request-server client removes it once it has read it.
    const std::string path = engine_.svc.newTempFile("SCO");
    const auto discard = [&] {
        std::error_code ignored;
        files::removeFile(path, ignored);
    };
    // Opened again by its name: never through a link another user put in its place meanwhile, and only
    // the file made for it (this user's, with no other name) is emptied and written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK makes the open fail at once on a pipe that has no reader, where it would
    // otherwise wait.
    if (fd < 0) {
        discard();
        throw std::runtime_error("cannot open the option file " + path);
    }
    struct stat st {};
    // The tests run on the open descriptor, so they concern the very file that is written.
    // ftruncate stands last in the chain: a file that fails an earlier test is not emptied.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        // No discard here, unlike the other failures: what stands at the path may not be ours to
        // remove.
        throw std::runtime_error("the option file " + path + " is not the one made for it");
    }
    ::fchmod(fd, 0600);
    size_t done = 0;
    // write may take only part of the data. With 5000 bytes and a first write of 4096, done
    // becomes 4096 and the next round offers the remaining 904.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            discard();
            throw std::runtime_error("cannot write the option file " + path);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the file counts as written only
    // after this succeeds.
    if (::close(fd) != 0) {
        discard();
        throw std::runtime_error("cannot write the option file " + path);
    }
    return path;
}

} // namespace taskhost::engine
