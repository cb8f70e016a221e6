// Database credentials of a schedule and the batch description a report-writer task runs: the user and
// catalog fields of the other task kinds (passwords kept only in enciphered form), the description
// fetched from the report writer when a task is added, and the login editor's view of a stored one.
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedule.h"

#include <automation/dispatch.h>
#include <files/files.h>

namespace taskhost::engine {

// The user fields (database user, catalog user class) belong to tasks other than report-writer and
// analysis tasks; each password needs its user and is held only enciphered.
std::string clsSchedule::credentialUser(const std::string& field) const {
    if (IsRvwkOrMndTask(taskType_)) raise(2647);
    return field;
}

void clsSchedule::setCredentialUser(TextField field, const std::string& v) {
    if (v.empty()) return;
    requireFits(v, 31, "A user name");
    gate();
    if (IsRvwkOrMndTask(taskType_)) raise(2647);
    text(field) = v;
}

std::string clsSchedule::credentialPassword(const std::string& stored, const std::string& user) const {
    if (stored.empty()) return "";
    if (user.empty()) raise(2647);
    return engine_.svc.decryptPassword(stored);
}

void clsSchedule::setCredentialPassword(TextField stored, const std::string& user, const std::string& plain) {
    if (plain.empty()) return;
    gate();
    if (user.empty()) raise(2647);
    text(stored) = engine_.svc.encryptPassword(plain);
}

std::string clsSchedule::DbUsrId() const { return credentialUser(text(kTextDbUsrId)); }
void clsSchedule::setDbUsrId(const std::string& v) { setCredentialUser(kTextDbUsrId, v); }
std::string clsSchedule::CatLogUsrCls() const { return credentialUser(text(kTextCatLogUsrCls)); }
void clsSchedule::setCatLogUsrCls(const std::string& v) { setCredentialUser(kTextCatLogUsrCls, v); }
std::string clsSchedule::DbUsrPw() const { return credentialPassword(text(kTextDbUsrPw), text(kTextDbUsrId)); }
void clsSchedule::setDbUsrPw(const std::string& plain) { setCredentialPassword(kTextDbUsrPw, text(kTextDbUsrId), plain); }
std::string clsSchedule::CatLogUsrPw() const { return credentialPassword(text(kTextCatLogUsrPw), text(kTextCatLogUsrCls)); }
void clsSchedule::setCatLogUsrPw(const std::string& plain) {
    setCredentialPassword(kTextCatLogUsrPw, text(kTextCatLogUsrCls), plain);
}

void clsSchedule::restoreStoredPasswords(const std::optional<std::string>& dbPw,
                                         const std::optional<std::string>& catPw) {
    if (dbPw) text(kTextDbUsrPw) = *dbPw;
    if (catPw) text(kTextCatLogUsrPw) = *catPw;
}

void clsSchedule::setDatabaseCode(const std::string& v) {
    gate();
    text(kTextDatabaseCode) = v;
}

void clsSchedule::setRemoteExecutable(int16_t v) {
    gate();
    remoteExecutable_ = v;
}

void clsSchedule::GetBatchDescObj(const automation::ObjectRef& app) {
    if (taskType_ != kTaskReportWriter) {
        engine_.svc.notify(1, "");
        return;
    }
    Services& svc = engine_.svc;
    try {
        engine_.ReportWriterApp = app;
        engine_.CurrentBatchDescription = nullptr;
        svc.notify(1, svc.message(2654));
        svc.pump();
        if (!app) engine_.ReportWriterApp = svc.createObject(text(kTextAssociatedServer));
        if (engine_.ReportWriterApp) {
            engine_.ReportWriterApp->Call("UseQueryWarnings", {automation::Variant(int16_t{0})});
            const automation::Variant built =
                engine_.ReportWriterApp->Call("BuildBatchDescription", {automation::Variant(name_.str())});
            engine_.CurrentBatchDescription = built.IsObject() ? built.ToObject() : nullptr;
        }
        if (engine_.CurrentBatchDescription) {
            const int16_t remote = engine_.CurrentBatchDescription->Get("RemoteExecutable").ToInt16();
            if (remote != 1 && execon_ == kExecServer) raise(2655);
            const std::string code = engine_.CurrentBatchDescription->Get("DatabaseCode").ToString();
            requireFits(code, 2, "The database code of the batch description");
            text(kTextDatabaseCode) = code;
            remoteExecutable_ = remote;
        }
        svc.notify(1, "");
    } catch (...) {
        svc.notify(1, "");
        throw;
    }
}

automation::ObjectRef clsSchedule::DBUserProfileDescription(const automation::ObjectRef& app) {
    Services& svc = engine_.svc;
    const std::string path = svc.newTempFile("bdo");
    try {
        svc.exportBatchDescription(id_, path);
    } catch (...) {
        std::error_code ignored;
        files::removeFile(path, ignored);
        throw;
    }
    // The rebuild removes the file on every path.
    return svc.rebuildFromBdoFile(app, path);
}

void clsSchedule::UpdateDBUserProfile(const std::string& userId, const std::string& userPwEnciphered,
                                      const automation::ObjectRef& description, bool tellServer) {
    Services& svc = engine_.svc;
    // Deleted while the login was asked for (a client's deletion, a run): it has no row, no description
    // and no server registration left to change, and nothing is stored under its Id.
    if (deleted_) return;
    if (execon_ == kExecServer) {
        if (svc.options().IgnoreServerTasks) {
            // Server tasks are switched off: nothing may change; the caller learns it was refused.
            raise(2622);
        }
        if (!rmtSchedule_) raise(2647);
        rmtSchedule_->DatabasePassword = userPwEnciphered;
        rmtSchedule_->DatabaseUserId = userId;
        rmtSchedule_->UpdateDBUserProfile(tellServer);
    }
    // The profile's save: the password goes back into the description.
    description->Let("DatabasePassword", automation::Variant(userPwEnciphered));
    svc.storeBatchDescription(id_, description, true);
    localdb::Recordset& rs = engine_.schedulesRs();
    positionOnRow(rs);
    rs.Edit();
    rs.Set("DMSVer", text(kTextDmsVer).str());
    rs.Update();
}

} // namespace taskhost::engine
