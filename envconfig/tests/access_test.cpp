// The private registry and profile access parts: the rules for defaults, missing keys and values and
// value kinds, the number rule of entries, and the error identity of each failure.
#include "BatcherEnv.h"
#include "ConfigFileAccess.h"
#include "RegAccess.h"
#include "error_of.h"
#include "fixture.h"

#include "automation/error.h"

#include <functional>

using namespace envconfig;
namespace fs = std::filesystem;
using automation::AutomationError;
using automation::kObjectErrorBase;
using automation::Variant;

namespace {

using automation::testing::Raised;

Raised ErrorOf(const std::function<void()>& f) { return automation::testing::Raise(f); }

class Access : public envtest::Installation {};

const std::string kKey = "SOFTWARE\\Talvex\\Test";

} // namespace

TEST_F(Access, QueryValueDefaultsMissingKeysAndValueKinds) {
    SetText(kKey, "Text", "hello");
    SetText(kKey, "Empty", "");
    // A REG_DWORD is read back as a signed 32-bit integer, so the stored 0xFFFFFFFE comes out as
    // -2.
    SetDword(kKey, "Number", 0xFFFFFFFEu);
    SetText(kKey, "Expand", "%TEMP%", registry::REG_EXPAND_SZ);
    RegAccess reg;
    Variant v;
    reg.QueryValue(kKey, "Text", v);
    EXPECT_EQ(v, Variant("hello"));
    reg.QueryValue(kKey, "Empty", v);
    EXPECT_EQ(v, Variant(""));
    reg.QueryValue(kKey, "Number", v);
    EXPECT_EQ(v, Variant(-2));
    // REG_EXPAND_SZ is neither text nor number to QueryValue, so the read fails; the default
    // replaces the error that the same read raises in the table below.
    reg.QueryValue(kKey, "Expand", v, Variant("dflt"));
    EXPECT_EQ(v, Variant("dflt"));
    reg.QueryValue(kKey, "Missing", v);
    EXPECT_TRUE(v.IsNull()) << "a missing value without default is Null, not an error";
    reg.QueryValue(kKey + "\\Nowhere", "Text", v, Variant(""));
    EXPECT_EQ(v, Variant(""));

    // A number is the object-error base plus an id plus a status: the other value kind gives 410 -
    // 1 = 409, the missing key 403 + 2 = 405 for reading and writing alike.
    const struct {
        const char* what;
        std::function<void()> call;
        int32_t number;
        const char* text;
    } errors[] = {
        {"other value kind", [&] { reg.QueryValue(kKey, "Expand", v); }, kObjectErrorBase + 409,
         "Unable to query the specify registry value."},
        {"missing key", [&] { reg.QueryValue(kKey + "\\Nowhere", "Text", v); }, kObjectErrorBase + 405,
         "The specified registy key is invalid."},
        {"set on a missing key", [&] { reg.SetValue(kKey + "\\Nowhere", "X", Variant(1)); },
         kObjectErrorBase + 405, "The specified registy key is invalid."},
        {"delete a missing value", [&] { reg.DeleteValue(kKey, "Missing"); }, kObjectErrorBase + 408,
         "Unable to delete the selected registry value."},
        {"unknown computer", [&] { reg.ConnectComputer("NOSUCHHOST"); }, kObjectErrorBase + 401 + 53,
         "Can not connect to the specified computer."},
    };
    for (const auto& e : errors) {
        v = Variant("unchanged");
        const Raised r = ErrorOf(e.call);
        EXPECT_EQ(r.number, e.number) << e.what;
        EXPECT_EQ(r.source, "400") << e.what;
        EXPECT_EQ(r.description, e.text) << e.what;
    }
    // Without a default the result is Null before the outcome is known.
    v = Variant("unchanged");
    ErrorOf([&] { reg.QueryValue(kKey, "Expand", v); });
    EXPECT_TRUE(v.IsNull());
}

TEST_F(Access, SetValueStoresTextsAndNumbersOnly) {
    RegAccess reg;
    reg.CreateKey(kKey);
    reg.SetValue(kKey, "Text", Variant("abc"));
    // Halves go to the even neighbour, so 2.5 is stored as 2; rounding up would store 3.
    reg.SetValue(kKey, "Half", Variant(2.5));
    // A negative number keeps its 32-bit two's complement pattern in the unsigned REG_DWORD: -3 is
    // stored as 0xFFFFFFFD.
    reg.SetValue(kKey, "Short", Variant(int16_t{-3}));
    // SetValue passes over booleans and dates without an error. The reads below then meet an
    // existing key without the value, which gives Null; a missing key would raise instead.
    reg.SetValue(kKey, "Flag", Variant(true));
    reg.SetValue(kKey, "When", Variant::Date(36585.0));
    EXPECT_EQ(registry::readString(registry::HKEY_LOCAL_MACHINE, kKey, "Text"), "abc");
    EXPECT_EQ(registry::readDword(registry::HKEY_LOCAL_MACHINE, kKey, "Half"), 2u);
    EXPECT_EQ(registry::readDword(registry::HKEY_LOCAL_MACHINE, kKey, "Short"), 0xFFFFFFFDu);
    Variant v;
    reg.QueryValue(kKey, "Flag", v);
    EXPECT_TRUE(v.IsNull()) << "booleans are not stored";
    reg.QueryValue(kKey, "When", v);
    EXPECT_TRUE(v.IsNull()) << "dates are not stored";
    // 3,000,000,000 would fit an unsigned 32-bit value, but the limit is the signed one,
    // 2,147,483,647, so the write raises an overflow instead of wrapping.
    EXPECT_EQ(ErrorOf([&] { reg.SetValue(kKey, "Big", Variant(3e9)); }).number, automation::kOverflow);
}

TEST_F(Access, EnumerationAndRecursiveDeletion) {
    // A has a subkey with a subkey of its own: the enumeration must list direct subkeys alone, and
    // the deletion must go down two levels.
    for (const char* k : {"\\A", "\\A\\X", "\\A\\X\\Deep", "\\B", "\\C"}) SetText(kKey + k, "v", "1");
    RegAccess reg;
    std::vector<std::string> names;
    Variant name;
    // The index must start at 0, which opens the key, and go up until Null marks the end: here 0
    // to 2 give names and 3 gives Null.
    for (int32_t i = 0;; ++i) {
        reg.EnumerateSubKey(kKey, i, name);
        if (name.IsNull()) break;
        names.push_back(name.ToString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
    // Index 0 starts over on another key; a key that does not exist looks like one without
    // subkeys, not like an error.
    reg.EnumerateSubKey(kKey + "\\Nowhere", 0, name);
    EXPECT_TRUE(name.IsNull());

    reg.DeleteKey(kKey, "A");
    EXPECT_EQ(registry::subKeyNames(registry::HKEY_LOCAL_MACHINE, kKey), (std::vector<std::string>{"B", "C"}));
    reg.DeleteValue(kKey + "\\B", "v");
    EXPECT_FALSE(registry::readString(registry::HKEY_LOCAL_MACHINE, kKey + "\\B", "v"));
    EXPECT_EQ(ErrorOf([&] { reg.DeleteKey(kKey, "Gone"); }).number, kObjectErrorBase + 404 + 2);
}

TEST_F(Access, ReadEntryTurnsNumbersIntoLongIntegers) {
    const fs::path file = root_ / "install" / "Test.ini";
    WriteFile(file, "[S]\nAnswer=  42  \nHalf=4.5\nEven=2.5\nWord=TRUE\nZeros=007\nHuge=99999999999\n"
                    "Long=" + std::string(300, 'x') + "\n");
    ConfigFileAccess cfg;
    cfg.FileName("  " + file.string() + " ");
    EXPECT_EQ(cfg.FileName(), file.string());
    // Numeric text becomes a 32-bit integer, halves to even: 4.5 gives 4, 2.5 gives 2, and 007
    // loses its zeros. Long has 300 characters and comes back with 255, one less than the entry
    // buffer of 256.
    const struct {
        const char* entry;
        Variant expected;
    } cases[] = {
        {"Answer", Variant(42)}, {"Half", Variant(4)},          {"Even", Variant(2)},
        {"Word", Variant("TRUE")}, {"Zeros", Variant(7)},       {"Missing", Variant("")},
        {"Long", Variant(std::string(255, 'x'))},
    };
    for (const auto& c : cases) EXPECT_EQ(cfg.ReadEntry("S", c.entry), c.expected) << c.entry;
    // The default goes through the same number rule as a stored entry: "3.5" becomes 4.
    EXPECT_EQ(cfg.ReadEntry("S", "Missing", Variant("3.5")), Variant(4));
    EXPECT_EQ(cfg.ReadEntry("S", "Missing", Variant("dflt")), Variant("dflt"));
    // ReadText skips the number rule, so it is the way to read an entry whose leading zeros
    // matter.
    EXPECT_EQ(cfg.ReadText("S", "Zeros"), "007");
    EXPECT_EQ(ErrorOf([&] { (void)cfg.ReadEntry("S", "Huge"); }).number, automation::kOverflow);
}

TEST_F(Access, FileNamesSectionsAndWrites) {
    const fs::path file = root_ / "install" / "Test.ini";
    WriteFile(file, "[Databases]\nMain=a;b\nSide = c\n[Empty]\n");
    ConfigFileAccess cfg;
    cfg.FileName(file.string());
    const Raised blank = ErrorOf([&] { cfg.FileName("   "); });
    EXPECT_EQ(blank.number, kObjectErrorBase + 501);
    EXPECT_EQ(blank.source, "500");
    EXPECT_EQ(blank.description, "Please provide a valid configuration file");
    EXPECT_EQ(cfg.FileName(), file.string()) << "a blank name keeps the previous file";

    // Section names match in any case. Each line comes back as written, blanks around the equals
    // sign included, and ends with a NUL: 9 + 9 = 18 bytes. Without the length the literal would
    // stop at the first NUL.
    EXPECT_EQ(cfg.GetAllSettings("databases"), std::string("Main=a;b\0Side = c\0", 18));
    EXPECT_EQ(cfg.GetAllSettings("Empty"), "");
    EXPECT_EQ(cfg.GetAllSettings("Missing"), "");

    cfg.WriteEntry("New", "Flag", Variant(true));
    cfg.WriteEntry("New", "Number", Variant(2.5));
    EXPECT_EQ(cfg.ReadEntry("New", "Flag"), Variant("True"));
    EXPECT_EQ(cfg.ReadText("New", "Number"), "2.5");

    // A file that cannot be written is reported, not passed over.
    WriteFile(root_ / "plain", "x");
    // plain is an ordinary file, so a path below it cannot be created, whatever rights the test
    // runs with.
    cfg.FileName((root_ / "plain" / "Test.ini").string());
    EXPECT_EQ(ErrorOf([&] { cfg.WriteEntry("S", "E", Variant(1)); }).number, kObjectErrorBase + 501);

    cfg.EntryBufferSize(0);
    cfg.SectionBufferSize(-5);
    EXPECT_EQ(cfg.EntryBufferSize(), 256);
    EXPECT_EQ(cfg.SectionBufferSize(), 8192);
}

TEST_F(Access, ProductFileInTheRootFolderHasOneSeparator) {
    // The folder "/" already ends in a separator; adding another would give "//KX.ini".
    BatcherEnv root("/");
    root.SetProductName("KX");
    root.SetCompany("Talvex");
    EXPECT_EQ(root.ProductConfigFile(), "/KX.ini");
    EXPECT_EQ(root.CorporateConfigFile(), "Talvex.ini");
    BatcherEnv nested("/opt/kx");
    nested.SetProductName("KX");
    EXPECT_EQ(nested.ProductConfigFile(), "/opt/kx/KX.ini");
}
