// The table of the Graphs, draw environments, selection lists and 3-D objects the engine has made
// and not yet freed (the hit-test lists keep their own, beside their node index). Hosts hold them as
// bare pointers; every export that takes one asks here first, so a pointer that was freed, freed twice
// or never made by the engine is refused instead of read.
// The last pointer of each kind found in the table is kept where live() asks it first.
#include "engine_private.h"

#include <new>
#include <unordered_set>

const Graph *hbw::g_lastLiveGraph = nullptr;
const DrawEnvironment *hbw::g_lastLiveEnv = nullptr;

namespace {
const SelList *g_lastLiveList = nullptr;
const Object3D *g_lastLiveObject3D = nullptr;

template <class T> struct LiveSet {
    std::unordered_set<const T *> members;
    const T *&last;

    explicit LiveSet(const T *&lastFound) : last(lastFound) {}
    bool add(const T *p) {
        if (!p) return false;
        try {
            members.insert(p);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    void drop(const T *p) {
        members.erase(p);
        if (last == p) last = nullptr;
    }
    bool has(const T *p) {
        if (!members.count(p)) return false;
        last = p;
        return true;
    }
};

// Made on first use and never destroyed, so a host that frees its objects from its own static
// destructors still finds the table.
LiveSet<Graph> &graphs() {
    static auto *s = new LiveSet<Graph>(hbw::g_lastLiveGraph);
    return *s;
}
LiveSet<DrawEnvironment> &envs() {
    static auto *s = new LiveSet<DrawEnvironment>(hbw::g_lastLiveEnv);
    return *s;
}
LiveSet<SelList> &lists() {
    static auto *s = new LiveSet<SelList>(g_lastLiveList);
    return *s;
}

LiveSet<Object3D> &objects3D() {
    static auto *s = new LiveSet<Object3D>(g_lastLiveObject3D);
    return *s;
}

bool inside(const void *p, const Graph *g) {
    auto *b = reinterpret_cast<const char *>(g);
    auto *q = static_cast<const char *>(p);
    return q >= b && q < b + sizeof(Graph);
}
}  // namespace

namespace hbw {
bool enlist(const Graph *g) { return graphs().add(g); }
bool enlist(const DrawEnvironment *e) { return envs().add(e); }
void delist(const Graph *g) { graphs().drop(g); }
void delist(const DrawEnvironment *e) { envs().drop(e); }
bool liveLookup(const Graph *g) { return graphs().has(g); }
bool liveLookup(const DrawEnvironment *e) { return envs().has(e); }
bool enlist(const Object3D *o) { return objects3D().add(o); }
void delist(const Object3D *o) { objects3D().drop(o); }
bool live(const Object3D *o) { return o && (o == g_lastLiveObject3D || objects3D().has(o)); }
bool enlist(const SelList *l) { return lists().add(l); }
void delist(const SelList *l) { lists().drop(l); }
bool live(const SelList *l) { return l && (l == g_lastLiveList || lists().has(l)); }

// An environment borrows the Graph it draws, its font master and the slot of its hit-test list;
// when the Graph goes, the environment keeps none of them, so a later drawing through it records
// no node and measures with no face instead of writing into freed memory.
void forgetGraphInEnvironments(const Graph *g) {
    for (const DrawEnvironment *c : envs().members) {
        auto *e = const_cast<DrawEnvironment *>(c);
        if (e->pGraph == g) e->pGraph = nullptr;
        if (e->pFontMaster && inside(e->pFontMaster, g)) e->pFontMaster = nullptr;
        if (e->pDetList && inside(e->pDetList, g)) e->pDetList = nullptr;
    }
}
}  // namespace hbw
