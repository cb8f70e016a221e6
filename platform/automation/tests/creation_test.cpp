// Creation by class identifier through a temporary registry: a class library registers itself, its
// classes are created by ProgID and CLSID, its own creation errors reach the caller, and classes that
// nothing serves fail with 429.
#include "automation/creation.h"

#include "automation/collection.h"
#include "registry/registry.h"

#include "error_of.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace automation;
using automation::testing::ErrorOf;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty registry in a folder of its own, named after the process id so that
// test processes running side by side do not share one. SUITE_REGISTRY_ROOT has to be set before
// the first registration or creation, since the tests write their classes there and look them up
// again.
class Creation : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("automation-creation-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left when it ended before
        // TearDown; a stale class there could make a lookup succeed.
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("SUITE_REGISTRY_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Tests also build paths below it to files that do not exist, such as missing.so.
    fs::path root_;
};


} // namespace

TEST_F(Creation, RegisteredLibraryClassesAreCreatedByProgIdAndClsid) {
    // Has to come first: the lookups and creations below find the classes through the entries this
    // writes.
    RegisterServerLibrary(TEST_CLASS_LIBRARY);
    EXPECT_EQ(ClsidFromProgId("SuiteTest.Echo"), "{0D3E3A10-5C2B-4D0B-9E55-000000000001}");
    EXPECT_EQ(registry::readString(registry::HKEY_CLASSES_ROOT,
                                   "CLSID\\{0D3E3A10-5C2B-4D0B-9E55-000000000001}\\InprocServer32", ""),
              fs::path(TEST_CLASS_LIBRARY).string());

    // The class was registered as SuiteTest.Echo, so this also shows that a ProgID is found
    // without regard to case.
    ObjectRef echo = CreateObject("suitetest.echo");
    EXPECT_EQ(echo->Call("Echo", {"hello"}), Variant("hello"));
    // The Echo class works out this folder from the address of one of its own functions, so a
    // match shows that the object's code runs from the registered library.
    EXPECT_EQ(echo->Get("Library").ToString(), fs::path(TEST_CLASS_LIBRARY).parent_path().string());
    ObjectRef again = CreateObject("{0D3E3A10-5C2B-4D0B-9E55-000000000001}");
    // The first object is still held here, so two different pointers mean that each creation made
    // a new object.
    EXPECT_NE(again, echo);
    EXPECT_EQ(ErrorOf([&] { (void)again->Get("Nope"); }), kMemberNotSupported);
}

TEST_F(Creation, ErrorsOfCreation) {
    RegisterServerLibrary(TEST_CLASS_LIBRARY);
    // The class's own error passes through unchanged.
    try {
        (void)CreateObject("SuiteTest.Failing");
        // Reached only when nothing was thrown; without it a creation that wrongly succeeded would
        // skip the checks in the handler and the test would pass.
        ADD_FAILURE() << "created";
    } catch (const AutomationError& e) {
        // Number, source and description are exactly those the factory of SuiteTest.Failing
        // throws; a general creation error in their place would hide why the class could not
        // start.
        EXPECT_EQ(e.number(), kObjectErrorBase + 7);
        EXPECT_EQ(e.source(), "Failing");
        EXPECT_EQ(e.description(), "cannot start");
    }
    // A class nothing serves: the error names it and says what to do.
    const auto unknown = automation::testing::Raise([] { (void)CreateObject("SuiteTest.Unknown"); });
    EXPECT_EQ(unknown.number, kCannotCreateObject);
    EXPECT_EQ(unknown.description,
              "The class \"SuiteTest.Unknown\" is not registered on this computer, so no object of it can be created. Run "
              "kxsetup to register the suite's classes (a program that serves classes of its own registers them when "
              "started with /regserver), then try again.");
    EXPECT_EQ(ErrorOf([] { (void)CreateObject(""); }), kCannotCreateObject);

    // A ProgID whose CLSID names a library that is gone.
    registry::writeString(registry::HKEY_CLASSES_ROOT, "SuiteTest.Gone\\CLSID", "", "{00000000-0000-0000-0000-00000000000A}");
    // The path lies in the fixture's own folder, where no such file is made, so both registry
    // steps succeed and the failure comes from the library itself.
    registry::writeString(registry::HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-00000000000A}\\InprocServer32",
                          "", (root_ / "missing.so").string());
    const auto gone = automation::testing::Raise([] { (void)CreateObject("SuiteTest.Gone"); });
    EXPECT_EQ(gone.number, kCannotCreateObject);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this sentence. The reason after it is not compared in full, only searched for the
    // library's name.
    EXPECT_EQ(gone.description.rfind("No object of the class \"SuiteTest.Gone\" can be created: ", 0), 0u) << gone.description;
    EXPECT_NE(gone.description.find("missing.so"), std::string::npos) << gone.description;

    // A library that exists but does not serve the CLSID it is registered for.
    registry::writeString(registry::HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-00000000000B}\\InprocServer32",
                          "", TEST_CLASS_LIBRARY);
    // The library loads, but its class table holds only the identifiers ending in 01 and 02.
    EXPECT_EQ(ErrorOf([] { (void)CreateObject("{00000000-0000-0000-0000-00000000000B}"); }), kCannotCreateObject);

    // A class served only by another process.
    registry::writeString(registry::HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-00000000000C}\\LocalServer32",
                          "", "org.example.Server");
    EXPECT_EQ(ErrorOf([] { (void)CreateObject("{00000000-0000-0000-0000-00000000000C}"); }), kCannotCreateObject);

    // Registering a library that is not there reports the missing file, not the creation error the
    // cases above expect.
    EXPECT_EQ(ErrorOf([&] { RegisterServerLibrary((root_ / "missing.so").string()); }), kFileNotFound);
}

TEST_F(Creation, AMissingClassIsNamedInTheWordsOfItsRole) {
    // The role a caller names, and the role in force on the thread for creations made by code that does
    // not know it; the innermost scope holds, and none is left behind.
    const ClassRole writer{"report writer for \".rpt\" files", "Install the report writer"};
    struct Case {
        std::string classId;
        std::string description;
    } cases[] = {
        {"", "No report writer for \".rpt\" files is registered on this computer. Install the report writer."},
        {"Writer.Application", "The report writer for \".rpt\" files (class \"Writer.Application\") is not registered on "
                               "this computer. Install the report writer."},
    };
    // Each case is checked twice, first with the role passed as an argument and then with the role
    // taken from the scope in force; both ways must give the same description.
    for (const auto& c : cases) {
        EXPECT_EQ(automation::testing::Raise([&] { (void)CreateObject(c.classId, writer); }).description, c.description);
        const CreationRole outer(ClassRole{"macro runner", "x"});
        {
            // The outer scope names another role, so the text would speak of a macro runner if the
            // inner one did not win. The inner role ends with this block.
            const CreationRole inner(writer);
            const auto raised = automation::testing::Raise([&] { (void)CreateObject(c.classId); });
            EXPECT_EQ(raised.number, kCannotCreateObject);
            // The source is the class identifier as the caller gave it, which for the first case
            // is empty.
            EXPECT_EQ(raised.source, c.classId);
            EXPECT_EQ(raised.description, c.description);
        }
        // With the inner scope gone the outer role must be in force again. It ends in turn with
        // this pass of the loop, so the next case starts without a role.
        EXPECT_EQ(automation::testing::Raise([&] { (void)CreateObject(""); }).description.rfind("No macro runner is", 0), 0u);
    }
    // Every scope has ended by now, so the general wording appears; a role left behind on the
    // thread would show up here.
    EXPECT_EQ(automation::testing::Raise([] { (void)CreateObject(""); }).description,
              "No object can be created: no class was named for it (the setting that names its program is empty). Run "
              "kxsetup to write the settings an installation needs, then try again.");
}

// Covers both ends of a lookup: a ProgID whose entries were removed no longer resolves, and a
// class that was never registered can still be created through an added resolver.
TEST_F(Creation, UnregisteringRemovesTheClassesAndResolversCanBeAdded) {
    RegisterServerLibrary(TEST_CLASS_LIBRARY);
    UnregisterServerLibrary(TEST_CLASS_LIBRARY);
    EXPECT_EQ(ClsidFromProgId("SuiteTest.Echo"), "");
    EXPECT_EQ(ErrorOf([] { (void)CreateObject("SuiteTest.Echo"); }), kCannotCreateObject);

    // Answers a single CLSID and returns null for others. The object it hands out is a plain
    // Collection, which makes its origin easy to recognise.
    struct Fixed : ClassResolver {
        ObjectRef TryCreate(const std::string& clsid) override {
            return clsid == "{00000000-0000-0000-0000-0000000000FF}" ? std::make_shared<Collection>() : nullptr;
        }
    };
    // The CLSID asked for next has no registry entry, so an object of class Collection can only
    // have come from this resolver.
    AddClassResolver(std::make_shared<Fixed>(), true);
    EXPECT_EQ(CreateObject("{00000000-0000-0000-0000-0000000000FF}")->ClassName(), "Collection");
}
