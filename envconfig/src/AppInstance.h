// The creatable root of the configuration service: finds its installation from "Rendition.cfg" beside
// the library, builds the registry base and the configuration file names from it, reads the registered
// user, company and document folder, and owns the scheduler settings object it hands out.
#pragma once

#include "BatcherEnv.h"
#include "BatcherRes.h"

#include "automation/dispatch.h"

#include <memory>
#include <span>
#include <string>

namespace envconfig {

class AppInstance : public automation::DispatchImpl<AppInstance> {
public:
    static constexpr std::string_view kClassName = "AppInstance";
    static std::span<const automation::Member<AppInstance>> MemberTable();

    // libraryFolder: the folder of the library file, which holds "Rendition.cfg" and the product file.
    explicit AppInstance(std::string libraryFolder);

    void Refresh();
    std::string DocumentLocation() const;

private:
    std::string ReadRegistration(const std::string& name);

    std::string libraryFolder_;
    std::string base_;
    std::string company_, product_;
    std::string registeredUser_, registeredCompany_, documentLocation_;
    std::shared_ptr<BatcherEnv> env_;
    BatcherRes res_;
};

} // namespace envconfig
