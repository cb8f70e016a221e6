// Creation of objects by class identifier, and the registration that makes a class creatable. A ProgID
// ("Library.Class") leads through the registry's classes root to a CLSID; a chain of resolvers then asks
// each way of serving a class in turn (a shared library loaded into the process, a server in another
// process) until one creates the object. A class that none of them serves raises 429.
#pragma once

#include "automation/variant.h"

#include <memory>
#include <string>
#include <string_view>

namespace automation {

// What a class stands for to the user who needs it, so that a failed creation can say which program is
// missing and what to do, rather than name a class identifier alone: `what` names the program in the
// user's words ("report writer for \".rpt\" files"), `remedy` says how to get it (one or two sentences).
struct ClassRole {
    std::string what;
    std::string remedy;
};

// Creates an object from a ProgID or a CLSID in braces. Every failure to create is error 429 with a
// description that names the class asked for (or says that none was named), why it failed and, for a
// class that is not registered, what to do; the role in force on this thread (CreationRole) words it.
ObjectRef CreateObject(std::string_view classId);
// The same, with the role named by the caller.
ObjectRef CreateObject(std::string_view classId, const ClassRole& role);

// Names the role of the creations made on this thread while it lives, for a caller that reaches the
// creation through code that does not know what the class stands for (a task stored by an editor makes
// its report writer deep inside the task's own code). Scopes nest; the innermost one holds.
class CreationRole {
public:
    explicit CreationRole(ClassRole role);
    ~CreationRole();
    CreationRole(const CreationRole&) = delete;
    CreationRole& operator=(const CreationRole&) = delete;

private:
    ClassRole role_;
    const ClassRole* outer_;
};

// The description of error 429 for a class (empty when nothing named one): what could not be created,
// why (empty for a class that is not registered) and the remedy, in the role's words when one is given.
std::string CannotCreateText(std::string_view classId, const std::string& why, const ClassRole* role = nullptr);

// The CLSID registered for a ProgID ("" when there is none); a CLSID in braces comes back as it is.
std::string ClsidFromProgId(std::string_view classId);

// One way of serving classes. TryCreate returns a null reference when the class is not served this way,
// and raises the class's own error when the class is served but creating the object fails.
class ClassResolver {
public:
    virtual ~ClassResolver() = default;
    virtual ObjectRef TryCreate(const std::string& clsid) = 0;
};

// Adds a resolver to the chain (in-process libraries and out-of-process servers are in it from the start);
// at the front it is asked first.
void AddClassResolver(std::shared_ptr<ClassResolver> resolver, bool atFront = false);

// --- registration ---

struct ClassEntry {
    std::string_view progId;       // "Library.Class"
    std::string_view clsid;        // "{...}"
    std::string_view description;  // the class's readable name
};

// Writes the keys that make a class of a shared library creatable: the ProgID with its CLSID, the CLSID
// with its ProgID and the library path under InprocServer32. Raises 5 when the registry refuses.
void RegisterInprocClass(const ClassEntry& entry, const std::string& libraryPath);
// Removes those keys (what is already missing is left alone).
void UnregisterInprocClass(const ClassEntry& entry);

// The file of the loaded module (library or program) that holds the given address, and its folder.
std::string ModulePath(const void* address);
std::string ModuleFolder(const void* address);

// Loads a class library and runs its registration (or unregistration) entry point; raises the error the
// library reports, or 53 when the library cannot be loaded.
void RegisterServerLibrary(const std::string& libraryPath);
void UnregisterServerLibrary(const std::string& libraryPath);

} // namespace automation
