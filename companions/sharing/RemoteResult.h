// RemoteResult: opens a shared result set in the report writer. It loads the result description of a
// ".rss" file, lets a client replace some of its fields, and has the report writer registered for the
// report's file extension rebuild the ".bdo" batch description, take the result fields and show the
// report on the stored result tables. Created by class identifier, in sharing's own process or by a
// client over the bus.
#pragma once

#include "automation/dispatch.h"
#include "automation/server.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sharing {

inline constexpr const char* kLibraryName = "TalvexKXBatcher60";
inline constexpr const char* kServiceName = "org.talvex.Sharing";
inline constexpr automation::ClassEntry kRemoteResultClass{
    "TalvexKXBatcher60.RemoteResult", "{5C1E7A20-3B9D-4F61-8E2A-7D0B6A9C4E11}", "Shared result set opener"};
inline constexpr const char* kAppInstanceClass = "TalvexKXInstMgr60.AppInstance";

class RemoteResult : public automation::DispatchImpl<RemoteResult> {
public:
    static constexpr std::string_view kClassName = "RemoteResult";
    static std::span<const automation::Member<RemoteResult>> MemberTable();

    // Creates the configuration service's AppInstance, held for the object's life.
    RemoteResult();
    ~RemoteResult() override;

    // Takes the base name of either file of the set and reads the ".rss" file. The name comes back
    // without the double quotes around it.
    void LoadBDO(std::string& fileName);
    // Opens the report in the report writer; any failure is raised with the report writer's query
    // errors, one a line, after the description.
    void ProcessBDO();

    // Replacements of fields of the loaded description (9 before a load).
    void SetExecutionLimit(const std::string& flag) { SetFlag(7, flag); }
    void SetRowLimit(const std::string& flag) { SetFlag(5, flag); }
    void SetTextLimit(const std::string& flag) { SetFlag(6, flag); }
    void SetOverFlowMap(const std::string& text) { SetText(4, text); }
    void SetTableName(const std::string& text) { SetText(2, text); }
    void SetResultTables(int16_t count);
    void SetResultTimeStamp(double date);

    automation::ObjectRef Ravelwick() const { return ravelwick_; }
    automation::ObjectRef GetBatcherEnv() const;

    const std::string& BaseName() const { return baseName_; }
    const std::vector<automation::Variant>& Description() const;

private:
    void SetFlag(size_t element, const std::string& flag);
    void SetText(size_t element, const std::string& text);
    automation::Variant& Element(size_t index);
    void SetBatchResultProperties();
    // Hands the batch description to a member that takes it by reference, and keeps what comes back.
    void CallWithBatch(const char* member);

    automation::ObjectRef appInstance_;
    std::string baseName_;
    std::optional<std::vector<automation::Variant>> result_;
    automation::ObjectRef ravelwick_;
    automation::ObjectRef batch_;
};

// The base name of a file of a shared result set: the name up to and including the dot of its
// extension ("" when the last part of the path has none). Drops a double quote at either end of the
// name first; a name shorter than 5 characters raises object-error base + 1.
std::string GetBaseName(std::string& fileName);

// The classes this program serves.
std::span<const automation::ServerClass> SharingClasses();

} // namespace sharing
