// The factory pool. Objects are given back by identity and reset before they are pooled; a pooled object
// is handed out again only for a request of its exact class.
#include "PDFFactory.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>

#include "PDFAction.h"
#include "PDFBookmarker.h"
#include "PDFDocument.h"
#include "PDFElement.h"
#include "PDFErrors.h"
#include "PDFPage.h"
#include "PDFPath.h"

namespace {
struct KindBinding {
    const std::type_info* type = nullptr;
    PDFFactory::Maker maker = nullptr;
};

KindBinding* bindings() {
    static KindBinding table[23];
    return table;
}

std::string localMachine() {
    char host[256] = {0};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    return host;
}

const char* kindName(int kind) {
    static const char* names[] = {"PDFText", "PDFLinkAnnotation", "PDFPath", "PDFImage", "PDFPattern",
                                  "PDFUriAction", "PDFClip", "PDFSubmitFormAction", "PDFTextField",
                                  "PDFPushButton", "PDFCheckBox", "PDFRadioButton", "PDFSharedElement",
                                  "PDFSharedImage", "PDFSharedForm", "PDFListBox", "PDFComboBox",
                                  "PDFFieldText", "PDFGotoAction", "PDFJavaScriptAction",
                                  "PDFResetFormAction", "PDFField", "PDFBookmarker"};
    return kind >= 0 && kind <= 22 ? names[kind] : "PDFObject";
}

// What an object is, in the words of the message that refuses giving it back.
std::string kindWord(const PDFObject* object) {
    static const char* words[] = {"text", "link annotation", "path", "image", "pattern", "URI action", "clip",
                                  "submit-form action", "text field", "push button", "check box", "radio button",
                                  "placement of a shared resource", "shared picture", "shared form", "list box",
                                  "combo box", "field text", "go-to action", "JavaScript action",
                                  "reset-form action", "field", "bookmarker"};
    const std::type_info& type = typeid(*object);
    for (int kind = 0; kind <= 22; ++kind)
        if (bindings()[kind].type && *bindings()[kind].type == type) return words[kind];
    return "object";
}

// Runs an object's reset; an object whose reset fails is deleted, and the failure goes no further. A reset
// object is held by nothing.
bool resetQuietly(PDFObject* object) {
    try {
        object->reset();
        PDFHolding::forget(object);
        return true;
    } catch (EFError* e) {
        if (e != ExMemory::instance()) {
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
    } catch (...) {
    }
    delete object;
    return false;
}
}  // namespace

bool PDFFactory::bindKind(int kind, const std::type_info& type, Maker maker) {
    if (kind < 0 || kind > 22 || bindings()[kind].maker) return false;
    bindings()[kind] = {&type, maker};
    return true;
}

const std::type_info& PDFFactory::MapType(int kind) {
    if (kind < 0 || kind > 22 || !bindings()[kind].type) return typeid(PDFObject);
    return *bindings()[kind].type;
}

PDFFactory::PDFFactory() : alias_(localMachine()), watcherHost_(alias_), serverHost_(alias_) {}

PDFFactory::~PDFFactory() {
    // Everything handed out is given back (and so reset) while the document and page still exist, so no
    // reset or destructor touches an object that is already gone; then the pool, page and document go.
    if (document_ && document_->getPage()) resetQuietly(document_->getPage());
    recycleObjects(false);
    {
        TFGuard g(poolMutex_);
        for (PDFObject* o : available_) delete o;
        available_.clear();
        for (PDFObject* o : inUse_) delete o;
        inUse_.clear();
    }
    dropDocument();
}

namespace {
// Takes a pooled object of exactly this class off the pool, or gives null; the caller holds the pool's lock.
// From the end: the object given back last is the one at hand (and the pool's order means nothing).
inline PDFObject* takePooled(std::vector<PDFObject*>& available, const std::type_info& type) {
    for (size_t i = available.size(); i-- > 0;) {
        PDFObject* o = available[i];
        const std::type_info& t = typeid(*o);
        if (&t == &type || t == type) {
            available[i] = available.back();
            available.pop_back();
            return o;
        }
    }
    return nullptr;
}
}  // namespace

PDFObject* PDFFactory::nextAvaliable(objectType kind) {
    const std::type_info& type = MapType(kind);
    TFGuard g(poolMutex_);
    return takePooled(available_, type);
}

void PDFFactory::makeInuse(PDFObject* object) {
    TFGuard g(poolMutex_);
    inUse_.push_back(object);
}

void PDFFactory::makeAvaliable(PDFObject* object) {
    object->setDocument(nullptr);
    TFGuard g(poolMutex_);
    available_.push_back(object);
}

PDFObject* PDFFactory::requestObject(objectType kind) {
    if (kind < 0 || kind > 22) return nullptr;
    const KindBinding& binding = bindings()[kind];
    if (!binding.maker) pdfNotBuilt(std::string("object kind ") + kindName(kind), __FILE__, __LINE__);
    if (!document_) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    {
        // A pooled object is taken and listed as handed out under one take of the lock.
        TFGuard g(poolMutex_);
        if (PDFObject* object = takePooled(available_, *binding.type)) {
            object->setDocument(document_);
            inUse_.push_back(object);
            return object;
        }
    }
    PDFObject* object;
    try {
        object = binding.maker();
    } catch (const std::bad_alloc&) {
        throw ExMemory::instance();
    }
    object->setDocument(document_);
    makeInuse(object);
    return object;
}

PDFPath* PDFFactory::requestPath() { return static_cast<PDFPath*>(requestObject(path)); }
PDFClip* PDFFactory::requestClip() { return static_cast<PDFClip*>(requestObject(clip)); }
PDFUriAction* PDFFactory::requestUriAction() { return static_cast<PDFUriAction*>(requestObject(uriAction)); }
PDFSubmitFormAction* PDFFactory::requestSubmitFormAction() {
    return static_cast<PDFSubmitFormAction*>(requestObject(submitFormAction));
}
PDFGotoAction* PDFFactory::requestGotoAction() { return static_cast<PDFGotoAction*>(requestObject(gotoAction)); }
PDFJavaScriptAction* PDFFactory::requestJavaScriptAction() {
    return static_cast<PDFJavaScriptAction*>(requestObject(javaScriptAction));
}
PDFResetFormAction* PDFFactory::requestResetFormAction() {
    return static_cast<PDFResetFormAction*>(requestObject(resetFormAction));
}
PDFBookmarker* PDFFactory::requestBookmarker() { return static_cast<PDFBookmarker*>(requestObject(bookmarker)); }

void PDFFactory::giveBack(PDFObject* object) {
    if (resetQuietly(object)) makeAvaliable(object);
}

namespace {
// A held object stays with its holder: given back now, it would be reset and handed out again while the
// holder still draws it (or names it as a resource of its page), or gives it back once more itself.
void refuseHeld(const PDFObject* object, int line) {
    if (object && object->getReuse() && object->isHeld())
        pdfRaise(pdfmsg::stillHeld, __FILE__, line, {kindWord(object), object->heldBy()});
}
}  // namespace

void PDFFactory::giveBackHeld(PDFObject* object) {
    if (PDFHolding::letGo(object)) reuseObject(object);
}

void PDFFactory::reuseObject(PDFObject* object) {
    if (!object || !object->getReuse()) return;
    refuseHeld(object, __LINE__);
    {
        TFGuard g(poolMutex_);
        // From the end: the object handed out last is the likeliest to come back first.
        auto it = std::find(inUse_.rbegin(), inUse_.rend(), object);
        if (it == inUse_.rend()) return;
        inUse_.erase(std::next(it).base());
    }
    giveBack(object);
}

void PDFFactory::reuseObjects(const std::vector<PDFObject*>& objects) {
    // Those handed out by this factory and reusable are taken off the handed-out list in one pass; each
    // is then reset in the order given (a reset may give further objects back one by one), and the reset
    // ones join the pool under one lock.
    for (PDFObject* o : objects) refuseHeld(o, __LINE__);
    std::vector<PDFObject*> wanted;
    wanted.reserve(objects.size());
    for (PDFObject* o : objects)
        if (o && o->getReuse()) wanted.push_back(o);
    if (wanted.empty()) return;
    {
        // A page gives back what it was handed, in the order it was handed out: those are the last ones
        // on the handed-out list, and they come off it at its end without a search.
        TFGuard g(poolMutex_);
        if (inUse_.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), inUse_.end() - wanted.size())) {
            inUse_.resize(inUse_.size() - wanted.size());
        } else {
            wanted.clear();
        }
    }
    if (!wanted.empty()) {
        // Those whose reset failed are gone (deleted); the others close up in place and join the pool.
        size_t kept = 0;
        for (PDFObject* o : wanted)
            if (resetQuietly(o)) wanted[kept++] = o;
        for (size_t i = 0; i < kept; ++i) wanted[i]->setDocument(nullptr);
        TFGuard g(poolMutex_);
        available_.insert(available_.end(), wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(kept));
        return;
    }
    for (PDFObject* o : objects)
        if (o && o->getReuse()) wanted.push_back(o);
    std::vector<PDFObject*> sorted(wanted);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<PDFObject*> found;
    found.reserve(sorted.size());
    {
        TFGuard g(poolMutex_);
        auto kept = std::remove_if(inUse_.begin(), inUse_.end(), [&](PDFObject* o) {
            if (!std::binary_search(sorted.begin(), sorted.end(), o)) return false;
            found.push_back(o);
            return true;
        });
        inUse_.erase(kept, inUse_.end());
    }
    if (found.empty()) return;
    std::sort(found.begin(), found.end());
    std::vector<bool> done(found.size());
    std::vector<PDFObject*> reset;
    reset.reserve(found.size());
    for (PDFObject* o : wanted) {
        auto at = std::lower_bound(found.begin(), found.end(), o);
        if (at == found.end() || *at != o) continue;  // not handed out by this factory
        size_t i = static_cast<size_t>(at - found.begin());
        if (done[i]) continue;  // given twice
        done[i] = true;
        if (resetQuietly(o)) reset.push_back(o);
    }
    TFGuard g(poolMutex_);
    for (PDFObject* o : reset) {
        o->setDocument(nullptr);
        available_.push_back(o);
    }
}

void PDFFactory::recycleObjects(bool onlyReusable) {
    TFGuard g(poolMutex_);
    // Resets give further objects back through reuseObject, which changes the list under this walk, so the
    // walk starts again from the front after each object it takes.
    for (;;) {
        auto it = std::find_if(inUse_.begin(), inUse_.end(),
                               [&](PDFObject* o) { return !onlyReusable || (o->getReuse() && !o->isHeld()); });
        if (it == inUse_.end()) break;
        PDFObject* o = *it;
        inUse_.erase(it);
        giveBack(o);
    }
}

void PDFFactory::dropDocument() {
    if (!document_) return;
    delete document_->getPage();
    document_->setPage(nullptr);
    delete document_;
    document_ = nullptr;
}

PDFDocument* PDFFactory::install(PDFDocument* doc) {
    // Everything still handed out points to the old document: it is taken back while that document
    // exists, and only then is the old document deleted.
    if (document_ && document_->getPage()) resetQuietly(document_->getPage());
    recycleObjects(false);
    dropDocument();
    document_ = doc;
    try {
        auto* page = new PDFPage();
        page->setDocument(doc);
        doc->setPage(page);
    } catch (const std::bad_alloc&) {
        throw ExMemory::instance();
    }
    return doc;
}

PDFDocument* PDFFactory::createDocument() {
    PDFDocument* doc;
    try {
        doc = new PDFDocument(this);
    } catch (const std::bad_alloc&) {
        throw ExMemory::instance();
    }
    return install(doc);
}

PDFDocument* PDFFactory::createDocument(bool linearized, bool useFontEmbeded, bool simulatePatterns, double red,
                                        double green, double blue) {
    PDFDocument* doc;
    try {
        doc = new PDFDocument(linearized, useFontEmbeded, simulatePatterns, red, green, blue, this);
    } catch (const std::bad_alloc&) {
        throw ExMemory::instance();
    }
    return install(doc);
}

void PDFFactory::setServer(const char* host, uint16_t port) {
    serverHost_ = host ? host : "";
    serverPort_ = port;
}

void PDFFactory::setWatcher(const char* host, uint16_t port) {
    watcherHost_ = host ? host : "";
    watcherPort_ = port;
}

void PDFFactory::setZazIzovivAliasTag(const char* tag) { alias_ = std::string("zazizoviv4_release") + (tag ? tag : ""); }

size_t PDFFactory::inUseCount() {
    TFGuard g(poolMutex_);
    return inUse_.size();
}

size_t PDFFactory::availableCount() {
    TFGuard g(poolMutex_);
    return available_.size();
}
