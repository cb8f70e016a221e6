// The library's flat interface as a host that binds by name sees it: the start and stop steps, the
// plain-shape hit tests and the entry points kept for older hosts are all exported.
#include "chartengine/hbwcore.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(Exports, EntryPointsAreFoundByName) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&InitHBWLIB), &info), 0);
    void *library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << info.dli_fname;
    for (const char *name : {"InitUtil", "InitDraw", "FiniUtil", "PtInEllipseBox", "PtInWedgeBox", "PtInSliceBox",
                             "PtInPolyHandle", "AddToLL", "FreeLL", "DumpCell", "DumpCellMatrix", "DumpDevCapsInfo",
                             "DumpRasterCaps", "DumpStdMemDiags", "DumpTextCaps", "Open_Mac_SFX_PICT",
                             "_CheckHandleLockCount"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    dlclose(library);
    // The start steps on their own answer 0, and may run again; the kept entry points do nothing.
    EXPECT_EQ(InitUtil(), 0);
    EXPECT_EQ(InitDraw(), 0);
    FiniUtil();
    EXPECT_EQ(InitUtil(), 0);
    FiniUtil();
    AddToLL();
    DumpStdMemDiags();
    _CheckHandleLockCount();
}
