// The factory: makes and pools every object a host puts on a page, and owns the one current document with
// its page. A kind is bound to exactly one class; the pool matches kinds by the exact dynamic class. Each
// class binds itself to its kind from its own source file (PDF_FACTORY_KIND), so that a kind whose class
// is not built yet fails with a clear error instead of handing out something else.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <typeinfo>
#include <vector>

#include "PDFObject.h"
#include "talsp/containers.h"
#include "talsp/sync.h"

class PDFText;
class PDFImage;
class PDFPattern;
class PDFSharedImage;
class PDFSharedElement;
class PDFPath;
class PDFClip;
class PDFUriAction;
class PDFSubmitFormAction;
class PDFGotoAction;
class PDFJavaScriptAction;
class PDFResetFormAction;
class PDFFieldText;
class PDFBookmarker;
class PDFPage;
class PDFLinkAnnotation;
class PDFField;
class PDFTextField;
class PDFPushButton;
class PDFCheckBox;
class PDFRadioButton;
class PDFComboBox;
class PDFListBox;
class PDFSharedForm;

class PDFFactory {
public:
    enum objectType {
        text = 0,
        linkAnnotation = 1,
        path = 2,
        image = 3,
        pattern = 4,
        uriAction = 5,
        clip = 6,
        submitFormAction = 7,
        textField = 8,
        pushButton = 9,
        checkBox = 10,
        radioButton = 11,
        sharedElement = 12,
        sharedImage = 13,
        sharedForm = 14,
        listBox = 15,
        comboBox = 16,
        fieldText = 17,
        gotoAction = 18,
        javaScriptAction = 19,
        resetFormAction = 20,
        field = 21,
        bookmarker = 22,
    };

    PDFFactory();
    ~PDFFactory();
    PDFFactory(const PDFFactory&) = delete;
    PDFFactory& operator=(const PDFFactory&) = delete;

    // An object of the kind, pooled or new; null for a kind outside 0 to 22.
    PDFObject* requestObject(objectType kind);
    template <class T>
    T* request(objectType kind) {
        return dynamic_cast<T*>(requestObject(kind));
    }
    PDFPath* requestPath();
    PDFClip* requestClip();
    PDFUriAction* requestUriAction();
    PDFSubmitFormAction* requestSubmitFormAction();
    PDFGotoAction* requestGotoAction();
    PDFJavaScriptAction* requestJavaScriptAction();
    PDFResetFormAction* requestResetFormAction();
    PDFBookmarker* requestBookmarker();
    // Defined beside the image, pattern and placement classes.
    PDFImage* requestImage();
    PDFPattern* requestPattern();
    PDFSharedImage* requestSharedImage();
    PDFSharedElement* requestSharedElement();
    // Defined beside the text classes.
    PDFText* requestText();
    PDFFieldText* requestFieldText();
    // Defined beside the annotation, field and shared-resource classes.
    PDFLinkAnnotation* requestLinkAnnotation();
    PDFField* requestField();
    PDFTextField* requestTextField();
    PDFPushButton* requestPushButton();
    PDFCheckBox* requestCheckBox();
    PDFRadioButton* requestRadioButton();
    PDFComboBox* requestComboBox();
    PDFListBox* requestListBox();
    PDFSharedForm* requestSharedForm();

    // Gives an object back: it is reset and pooled. An object that a page not yet committed, a form, a
    // field, an annotation, an element or a placement holds is refused (message 0x7D48F109): its holder
    // draws or names it still, and gives it back itself.
    void reuseObject(PDFObject* object);
    // Gives back many at once, in their order, as reuseObject would one by one (refused, before any is
    // given back, when one of them is held).
    void reuseObjects(const std::vector<PDFObject*>& objects);
    // Gives back every object handed out (with onlyReusable, those whose reuse flag is set) that nothing
    // holds; with onlyReusable false, held ones too (the document goes, and its holders with it).
    void recycleObjects(bool onlyReusable);
    // A holder's own give-back: lets go of its hold on the object and gives the object back once nothing
    // holds it any more.
    void giveBackHeld(PDFObject* object);

    PDFDocument* createDocument();
    PDFDocument* createDocument(bool linearized, bool useFontEmbeded, bool simulatePatterns, double red,
                                double green, double blue);
    PDFDocument* getDocument() const { return document_; }

    void setServer(const char* host, uint16_t port);
    void setWatcher(const char* host, uint16_t port);
    void setZazIzovivAliasTag(const char* tag);
    const std::string& getZazIzovivAliasName() const { return alias_; }
    const std::string& getRvmWatcherHost() const { return watcherHost_; }
    uint16_t getRvmWatcherPort() const { return watcherPort_; }
    const std::string& getZazIzovivHost() const { return serverHost_; }
    uint16_t getZazIzovivPort() const { return serverPort_; }

    // Counts for diagnostics and tests.
    size_t inUseCount();
    size_t availableCount();

    using Maker = PDFObject* (*)();
    // Binds a kind to its class; false when the kind is taken or out of range.
    static bool bindKind(int kind, const std::type_info& type, Maker maker);
    template <class T>
    static PDFObject* make() {
        return new T();
    }

protected:
    PDFObject* nextAvaliable(objectType kind);
    void makeInuse(PDFObject* object);
    void makeAvaliable(PDFObject* object);
    static const std::type_info& MapType(int kind);

private:
    void giveBack(PDFObject* object);
    void dropDocument();
    PDFDocument* install(PDFDocument* doc);

    std::string alias_;
    std::string watcherHost_;
    uint16_t watcherPort_ = 9040;
    std::string serverHost_;
    uint16_t serverPort_ = 0;
    PDFDocument* document_ = nullptr;
    // Plain arrays of pointers under one mutex: a page of text takes and gives back an object per line,
    // and a list would allocate a node, and a second mutex cost a lock, for every one of them.
    TFMutex poolMutex_;
    std::vector<PDFObject*> inUse_;
    std::vector<PDFObject*> available_;
};

// Binds a class to its factory kind; used once in the class's source file.
#define PDF_FACTORY_KIND(kind, Class) \
    static const bool pdfFactoryKind_##Class = PDFFactory::bindKind(kind, typeid(Class), &PDFFactory::make<Class>)

// How holders take and let go of the objects they hold (see PDFObject::isHeld). A count, since an object
// may be held by several at once (a picture placed twice, a clip shared by elements).
struct PDFHolding {
    static void hold(PDFObject* object, const char* by) {
        if (!object) return;
        object->heldBy_.store(by, std::memory_order_release);
        object->holds_.fetch_add(1, std::memory_order_acq_rel);
    }
    // True when nothing holds the object any more.
    static bool letGo(PDFObject* object) {
        if (!object) return false;
        int32_t n = object->holds_.load(std::memory_order_acquire);
        while (n > 0 && !object->holds_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
        }
        return n <= 1;
    }
    // A reset object is held by nothing: a holder that lets go of it later finds it free already.
    static void forget(PDFObject* object) { object->holds_.store(0, std::memory_order_release); }
};

// Holds each object of a list the holder adds it to, by the holder's words.
inline constexpr const char* kHeldByPage = "a page not yet committed";
inline constexpr const char* kHeldByForm = "a shared form";
inline constexpr const char* kHeldByField = "a field";
inline constexpr const char* kHeldByAnnotation = "an annotation";
inline constexpr const char* kHeldByElement = "an element";
inline constexpr const char* kHeldByPlacement = "a placement";

// Empties a list of pooled objects the list's owner holds, letting go of each and giving back those nothing
// else holds (without a factory, only forgets them). They are taken off the list before they are given
// back, since their resets may give further objects back.
template <class T>
void pdfGiveBackAll(TSTValDlist<T*>& list, PDFFactory* factory) {
    std::vector<PDFObject*> taken;
    {
        TFGuard g(list.mutex());
        auto& items = list.items();
        taken.reserve(items.size());
        for (T* o : items)
            if (PDFHolding::letGo(o) && factory) taken.push_back(o);
        items.clear();
    }
    if (!taken.empty()) factory->reuseObjects(taken);
}
