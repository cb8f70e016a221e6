// AppInstance: its member table and the refresh that reads "Rendition.cfg", the registration and the
// document folder before it configures and refreshes its BatcherEnv.
#include "AppInstance.h"

#include "envconfig/envconfig.h"

namespace envconfig {

using automation::Args;
using automation::CallKind;
using automation::Member;
using automation::Variant;
using registry::HKEY_CURRENT_USER;
using registry::HKEY_LOCAL_MACHINE;

// Late-bound callers reach the object through these entries. The getters read what the last
// Refresh() stored, except the two configuration file names, which are asked of env_ on each call.
std::span<const Member<AppInstance>> AppInstance::MemberTable() {
    constexpr CallKind kGet = CallKind::PropertyGet;
    // Static because the returned span only points at the array, which has to outlive the call.
    static const Member<AppInstance> table[] = {
        {{"BatcherEnv", kGet, 0x68030006, 0, 0, 0},
         [](AppInstance& a, Args&) { return Variant(automation::ObjectRef(a.env_)); }},
        {{"CorporatedConfigurationFile", kGet, 0x68030005, 0, 0, 0},
         [](AppInstance& a, Args&) { return Variant(a.env_->CorporateConfigFile()); }},
        {{"DocumentLocation", kGet, 0x68030004, 0, 0, 0},
         [](AppInstance& a, Args&) { return Variant(a.DocumentLocation()); }},
        {{"Refresh", CallKind::Method, 0x60030008, 0, 0, 0},
         [](AppInstance& a, Args&) {
             a.Refresh();
             return Variant();
         }},
        {{"RegisteredCompany", kGet, 0x68030003, 0, 0, 0},
         [](AppInstance& a, Args&) { return Variant(a.registeredCompany_); }},
        {{"RegisteredUser", kGet, 0x68030002, 0, 0, 0},
         [](AppInstance& a, Args&) { return Variant(a.registeredUser_); }},
        {{"RenditionConfigurationFile", kGet, 0x68030000, 0, 0, 0},
         [](AppInstance& a, Args&) { return Variant(a.env_->ProductConfigFile()); }},
    };
    return table;
}

// Members are initialised in declaration order, so libraryFolder_ must stay declared ahead of
// env_, which is built from it. The constructor does not call Refresh() itself.
AppInstance::AppInstance(std::string libraryFolder)
    : libraryFolder_(std::move(libraryFolder)), env_(std::make_shared<BatcherEnv>(libraryFolder_)) {}

// Either separator counts as an ending: "C:\Docs\" comes back unchanged, while "/srv/docs" becomes
// "/srv/docs/". The stored text is left as it was read.
std::string AppInstance::DocumentLocation() const {
    // A folder is handed out with its separator, so that clients can append file names directly.
    if (!documentLocation_.empty() && (documentLocation_.back() == '/' || documentLocation_.back() == '\\'))
        return documentLocation_;
    return documentLocation_ + "/";
}

// The name forms the last part of the key, not a value name. Needs base_ to be complete.
std::string AppInstance::ReadRegistration(const std::string& name) {
    const std::string key = base_ + "UserRegistration\\" + name;
    Variant v;
    env_->Registry().QueryValue(key, "", v, Variant(""), HKEY_CURRENT_USER);
    // An empty text under the user's hive counts as missing, so the machine-wide entry then
    // decides.
    if (v.ToString().empty()) env_->Registry().QueryValue(key, "", v, Variant(""), HKEY_LOCAL_MACHINE);
    return v.ToString();
}

void AppInstance::Refresh() {
    // Assigned afresh, so repeated refreshes do not pile up key parts.
    base_ = TrimBlanks(res_.LoadResourceText(kIdSoftware));
    if (base_.empty() || base_.back() != '\\') base_ += '\\';

    std::string folder = libraryFolder_;
    if (folder.empty() || folder.back() != '/') folder += '/';
    ConfigFileAccess rendition;
    rendition.FileName(folder + res_.LoadResourceText(kIdRenditionFile));
    const std::string section = res_.LoadResourceText(kIdRenditionSection);
    company_ = rendition.ReadText(section, res_.LoadResourceText(kIdBaseCompany));
    product_ = rendition.ReadText(section, res_.LoadResourceText(kIdBaseName));
    // With root SOFTWARE, company A and product B this gives SOFTWARE\A\B\; the trailing backslash
    // lets the reads below append their subkey directly.
    base_ += company_ + "\\" + product_ + "\\";

    registeredUser_ = ReadRegistration("User");
    registeredCompany_ = ReadRegistration("Company");
    Variant doc;
    env_->Registry().QueryValue(base_ + "Rendition Locations", "Documentation", doc, Variant(""));
    documentLocation_ = doc.ToString();

    // env_ gets all of these before its own refresh, so that it never runs with the values of an
    // earlier round.
    env_->SetRegistryBase(base_);
    env_->SetCompany(company_);
    env_->SetProductName(product_);
    env_->SetRegistration(registeredUser_, registeredCompany_);
    env_->Refresh();
}

} // namespace envconfig
