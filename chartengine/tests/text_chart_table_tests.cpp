// The text-chart tables of a Graph: texts and boxes made and deleted with their cross references
// kept, the box-kind tests, the frame record and the completion of the texts, and everything freed
// with the Graph.
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwraster.h"
#include "chartengine/hbwsfx.h"

#include "chart_data.h"
#include "picture_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct TCTables : ::testing::Test {
    Graph *g = AllocGraphPtr();
    ~TCTables() override {
        SetErrorCallBack(nullptr);
        FreeGraphPtr(g);
    }
    // A box of a kind with every owned part it can have.
    int16_t addBox(int16_t kind, int16_t textIndex) {
        TCBox b{};
        b.kind = kind;
        b.textIndex = textIndex;
        b.area = AllocAreaInst();
        b.line = AllocLineInst();
        b.area2 = AllocAreaInst();
        b.line2 = AllocLineInst();
        b.area3 = AllocAreaInst();
        b.handle = _AllocHandleClear(16, __FILE__, __LINE__);
        b.block1 = _AllocPtrClear(8, __FILE__, __LINE__);
        b.block2 = _AllocPtrClear(8, __FILE__, __LINE__);
        return AddTCBox(g, &b);
    }
    // A text box that owns a new text.
    int16_t addTextBox(const char *s) {
        int16_t t = AddTCText(g, s, GetTCBoxCount(g));
        return addBox(12, t);
    }
    std::vector<int16_t> owners() {
        std::vector<int16_t> v;
        for (int16_t i = 0; i < GetTCTextCount(g); ++i) v.push_back(GetTCText(g, i)->owner);
        return v;
    }
    std::vector<int16_t> textRefs() {
        std::vector<int16_t> v;
        for (int16_t i = 0; i < GetTCBoxCount(g); ++i) v.push_back(GetTCBox(g, i)->textIndex);
        return v;
    }
    const char *textOf(int16_t box) {
        TCText *t = GetTCBoxText(g, GetTCBox(g, box));
        return t ? static_cast<const char *>(t->hText) : nullptr;
    }
};

TEST_F(TCTables, DeletingTheOnlyTextBoxEmptiesBothTables) {
    ASSERT_EQ(addTextBox("only"), 0);
    EXPECT_EQ(GetTCTextCount(g), 1);
    EXPECT_STREQ(textOf(0), "only");
    EXPECT_EQ(DeleteTCBox(g, 0), 0);
    EXPECT_EQ(GetTCTextCount(g), 0);
    EXPECT_EQ(GetTCBoxCount(g), 0);
}

TEST_F(TCTables, DeletionsKeepTheCrossReferences) {
    ASSERT_EQ(addTextBox("A"), 0);
    ASSERT_EQ(addTextBox("B"), 1);
    ASSERT_EQ(addTextBox("C"), 2);
    // A linked box showing C's text without owning it.
    ASSERT_EQ(addBox(3, 2), 3);
    EXPECT_EQ(textRefs(), (std::vector<int16_t>{0, 1, 2, 2}));
    EXPECT_EQ(owners(), (std::vector<int16_t>{0, 1, 2}));

    // Box 0 goes with its text: the later text boxes store their new own indexes, texts follow.
    EXPECT_EQ(DeleteTCBox(g, 0), 0);
    ASSERT_EQ(GetTCBoxCount(g), 3);
    EXPECT_EQ(GetTCBox(g, 0)->selfIndex, 0);
    EXPECT_EQ(GetTCBox(g, 1)->selfIndex, 1);
    EXPECT_EQ(textRefs(), (std::vector<int16_t>{0, 1, 1}));
    EXPECT_EQ(owners(), (std::vector<int16_t>{0, 1}));
    EXPECT_STREQ(textOf(0), "B");
    EXPECT_STREQ(textOf(2), "C");

    // Deleting the linked box leaves the text it showed to nobody.
    EXPECT_EQ(DeleteTCBox(g, 2), 0);
    EXPECT_EQ(owners(), (std::vector<int16_t>{0, -1}));
    // Deleting a text directly: a box that named it names none, later ones move down.
    ASSERT_EQ(addBox(5, 1), 2);
    EXPECT_EQ(DeleteTCText(g, 0), 0);
    EXPECT_EQ(textRefs(), (std::vector<int16_t>{-1, 0, 0}));
    EXPECT_STREQ(textOf(1), "C");
    EXPECT_EQ(textOf(0), nullptr);
}

TEST_F(TCTables, BadIndexesAndKinds) {
    static std::vector<std::pair<int16_t, int16_t>> seen;
    seen.clear();
    SetErrorCallBack([](void *, int16_t c, int16_t id, int32_t, const char *, int32_t) -> int32_t {
        seen.push_back({c, id});
        return 0;
    });
    addTextBox("x");
    EXPECT_EQ(DeleteTCBox(g, 1), HBW_TCBOXINDEX);
    EXPECT_EQ(DeleteTCBox(g, -1), HBW_TCBOXINDEX);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<int16_t, int16_t>{2309, 1}));
    EXPECT_EQ(GetTCBoxCount(g), 1);
    EXPECT_EQ(DeleteTCText(g, 5), 0);
    EXPECT_EQ(GetTCTextCount(g), 1);
    EXPECT_EQ(IsBoxInRange(g, 0), 1);
    EXPECT_EQ(IsBoxInRange(g, 1), 0);

    // Text index 0 passes the index test on an empty table; nothing is there to delete or find.
    DeleteTCBox(g, 0);
    EXPECT_EQ(IsValidTCTextIndex(g, 0), 1);
    EXPECT_EQ(DeleteTCText(g, 0), 0);
    TCBox ref{};
    ref.kind = 3;
    EXPECT_EQ(GetTCBoxText(g, &ref), nullptr);

    struct Kind {
        int16_t kind, graph, text, linked;
    };
    const Kind kinds[] = {{0, 0, 0, 1}, {11, 0, 0, 1}, {12, 0, 1, 0}, {13, 1, 0, 0}, {21, 1, 0, 0}, {22, 0, 0, 0}};
    for (const Kind &k : kinds) {
        TCBox b{};
        b.kind = k.kind;
        EXPECT_EQ(IsGraphBox(&b), k.graph) << k.kind;
        EXPECT_EQ(IsTCTextBox(&b), k.text) << k.kind;
        EXPECT_EQ(IsTCLinkedBox(&b), k.linked) << k.kind;
    }
}

TEST_F(TCTables, FrameRecordAndCompletion) {
    int16_t valid = -1;
    Rect r{};
    EXPECT_NE(GetTCFrame(g, &valid, &r), 0);  // made by the completion only
    PostInitLook(g);
    ASSERT_EQ(GetTCFrame(g, &valid, &r), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(r.left, -16383);
    EXPECT_EQ(r.top, 16383);

    AddTCText(g, "a", -1);
    AddTCText(g, "b", -1);
    TCText *t = GetTCText(g, 1);
    ASSERT_EQ(SetvarHdlSize(&t->hSecond, nullptr, 2, 3), 0);
    t->locked = nullptr;
    EXPECT_EQ(PostInitText3D3(g), 0);
    EXPECT_EQ(GetTCText(g, 1)->locked, LockHandle(GetTCText(g, 1)->hSecond));
    int32_t count;
    std::memcpy(&count, GetTCText(g, 1)->hSecond, 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(PostInitText3DL(g), 0);
    std::memcpy(&count, GetTCText(g, 1)->hSecond, 4);
    EXPECT_EQ(count, 0);
    GetTCFrame(g, &valid, &r);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(r.bottom, -16383);
}

TEST_F(TCTables, EverythingGoesWithTheGraph) {
    int32_t h0, p0, h1, p1;
    FreeGraphPtr(g);
    GetLiveBlockCounts(&h0, &p0);
    g = AllocGraphPtr();
    PostInitLook(g);
    addTextBox("one");
    addTextBox("two");
    addBox(4, 0);
    addBox(15, -1);
    AddTCText(g, "loose", -1);
    FreeGraphPtr(g);
    GetLiveBlockCounts(&h1, &p1);
    EXPECT_EQ(h1, h0);
    EXPECT_EQ(p1, p0);
    g = AllocGraphPtr();
}

// Box looks carrying effects (one with its picture loaded) are released with the Graph, and when the
// look is made anew; an effect the look only shares stays with its owner. Font walks reach every look.
TEST_F(TCTables, BoxLooksReleaseTheirEffects) {
    const std::filesystem::path bmp = hbwtest::pictureFolder() / "BOXLOOK.BMP";
    {
        // A 2 x 1 BMP of 8 bits a pixel, two colours.
        uint8_t f[14 + 40 + 8 + 4] = {'B', 'M', sizeof f, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                                      1, 0, 0, 0, 1, 0, 8, 0};
        f[46] = 2;
        std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char *>(f), sizeof f);
    }
    auto effect = [](const char *picture) {
        SFXHandle *h = NewSFXHandle(nullptr);
        h->layers[0].nLayerKind = picture ? SFX_LAYER_PICTFILE : 3;
        if (picture) std::strncpy(h->layers[0].u.pict.szPictName, picture, sizeof h->layers[0].u.pict.szPictName - 1);
        return h;
    };
    auto look = [](SFXHandle *h, int16_t owned) {
        FontInst f{};
        f.size = 240;
        f.color.sfxOwned = owned;
        f.color.hSFX = h;
        return f;
    };
    int32_t h0, p0, h1, p1;
    FreeGraphPtr(g);
    GetLiveBlockCounts(&h0, &p0);
    g = AllocGraphPtr();
    EXPECT_EQ(GetTCBoxLookCount(g), 0);
    EXPECT_EQ(GetTCBoxLook(g, 0), nullptr);
    SFXHandle *picture = effect(bmp.c_str()), *shared = effect(nullptr);
    Rect bounds{};
    ASSERT_EQ(GetSFXPictBounds(&bounds, picture), 0);  // loads the picture into the effect
    EXPECT_EQ(bounds.right, 2);
    FontInst looks[] = {look(effect(nullptr), 1), look(picture, 1), look(shared, 0), look(nullptr, 0)};
    for (int16_t i = 0; i < 4; ++i) ASSERT_EQ(AddTCBoxLook(g, &looks[i]), i);
    EXPECT_EQ(GetTCBoxLookCount(g), 4);
    EXPECT_EQ(GetTCBoxLook(g, 1)->color.hSFX, picture);
    EXPECT_EQ(AddTCBoxLook(g, nullptr), -1);
    EXPECT_EQ(AddTCBoxLook(nullptr, &looks[3]), -1);

    std::vector<void *> walked;
    WalkFonts(g, [](Graph *, void *inst, void *data, int32_t) -> int32_t {
        static_cast<std::vector<void *> *>(data)->push_back(inst);
        return 1;
    }, &walked);
    for (int16_t i = 0; i < 4; ++i)
        EXPECT_NE(std::find(walked.begin(), walked.end(), GetTCBoxLook(g, i)), walked.end()) << i;

    FreeGraphPtr(g);
    EXPECT_EQ(SFXValid(shared), 1);  // still its owner's
    DisposeSFXHandle(shared);
    GetLiveBlockCounts(&h1, &p1);
    EXPECT_EQ(h1, h0);
    EXPECT_EQ(p1, p0);

    // Making the look anew releases them too.
    g = AllocGraphPtr();
    GetLiveBlockCounts(&h0, &p0);
    FontInst again = look(effect(nullptr), 1);
    ASSERT_EQ(AddTCBoxLook(g, &again), 0);
    InitLook(g, 0);
    EXPECT_EQ(GetTCBoxLookCount(g), 0);
    GetLiveBlockCounts(&h1, &p1);
    EXPECT_EQ(h1, h0);
    EXPECT_EQ(p1, p0);
}

TEST_F(TCTables, DataRangeOfLoadedData) {
    hbwtest::fillCells(g, 4, 6, [](int16_t s, int16_t gr) { return double(s + gr); });
    int16_t fc = 0, fr = 0, lc = 0, lr = 0;
    EXPECT_EQ(DLGetDataRange(g, &fc, &fr, &lc, &lr), 39);
    EXPECT_EQ(fc, 3);
    EXPECT_EQ(fr, 36);
    EXPECT_EQ(lc, 8);
    EXPECT_EQ(lr, 39);
}

}  // namespace
