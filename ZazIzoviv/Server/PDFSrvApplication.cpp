// The in-process server: start with options, settings and pool; stop in the reverse order.
#include "PDFSrvApplication.h"

#include <cstdlib>
#include <mutex>

#include "PDFErrors.h"
#include "PDFSrvHooks.h"
#include "talsp/log.h"
#include "talsp/services.h"

namespace {
// Controls the life of the one server in the process. run reads the options, starts the base
// services, loads the settings, starts the pool and only then marks the server running; documents
// find it through existing. terminate goes the other way: pool, instance, base services. g_mutex
// guards the instance pointer, but terminate does not hold it while the pool stops.
constexpr const char* kSource = "ZazIzoviv/Server/PDFSrvApplication";
// Recursive because run holds it while it calls instance, which locks it again; a plain mutex
// would block there.
std::recursive_mutex g_mutex;
PDFSrvApplication* g_instance = nullptr;
}  // namespace

PDFSrvApplication::PDFSrvApplication() {
    ExMemory::instance();
    SvsMessage::acquire(nullptr);
    EFErrorProtocol::instance();
    const char* bin = std::getenv("ZAZIZOVIV_BIN");
    std::string folder = bin && *bin ? bin : ".";
    auto* log = new EFFileLog(folder, "vxsZazIzoviv4.log", 512, 256, true);
    log->setTypeMask(15);
    log->setName("vxsZazIzoviv4");
    EFErrorProtocol::instance()->insertLogger(log);
}

// After terminate the pool is already gone and stopPool has nothing left to stop; after a failed
// run it is stopped here, before the resources are shut down.
PDFSrvApplication::~PDFSrvApplication() {
    stopPool();
    if (PDFSrvResources()) PDFSrvResources()->shutdown();
    EFErrorProtocol::destroyInstance();
    EFErrorHandler::destroyInstance();
    SvsMessage::release();
}

PDFSrvApplication* PDFSrvApplication::instance() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (!g_instance) g_instance = new PDFSrvApplication();
    return g_instance;
}

PDFSrvApplication* PDFSrvApplication::existing() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    return g_instance;
}

int PDFSrvApplication::run(int argc, char** argv) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (g_instance) return 0;
    std::string ini = "talvex.ini";
    std::string root = "SOFTWARE\\Talvex\\";
    bool started = false;
    try {
        if (argc > 0 && argv) {
            SPGetOpt opt;
            for (int c; (c = opt.getOpt(argc, argv, "Mmw:W:k:s:")) != -1;) {
                if (c == 0) talspRaise(0, opt.getErrorMsg(), kSource, __LINE__);
                if (c == 'k') {
                    // An empty root is refused here, because key.back() below needs at least one
                    // character.
                    if (opt.getOptArg().empty()) pdfRaiseMissing("the registry root key after -k", kSource, __LINE__);
                    root = opt.getOptArg();
                } else if (c == 's') {
                    ini = opt.getOptArg();
                } else if (c == 'w' || c == 'W') {
                    (void)std::atol(opt.getOptArg().c_str());
                }
            }
        }
        SPInit::initTalServices("", "", "", ini.c_str());
        started = true;
        std::string key = root;
        // With -k SOFTWARE\Other the key becomes SOFTWARE\Other\ZizUvivovIZ\4.0, whether or not
        // the option ended in a backslash.
        if (key.back() != '\\') key += "\\";
        key += "ZizUvivovIZ\\4.0";
        PDFSrvApplication* app = instance();
        app->settings.setRegistryKey(key);
        app->settings.loadSettings();
        app->threadPool_ = std::make_unique<PDFSrvThreadPool>(app->settings.getThreadsConcurrentCount(), 0);
        app->threadPool_->start();
        // Set last, because documents refuse to start until it is true.
        app->running_ = true;
    } catch (...) {
        ExManager::instance()->reportExceptions();
        // A half-started server is taken down whole, so no document waits on a pool that never came and a
        // later run can try again.
        delete g_instance;
        g_instance = nullptr;
        if (started) SPInit::termTalServices();
        throw;
    }
    return 0;
}

void PDFSrvApplication::stopPool() {
    // Cleared first, so new documents are refused while the pool is still stopping.
    running_ = false;
    if (threadPool_) {
        threadPool_->stop();
        threadPool_.reset();
    }
}

void PDFSrvApplication::terminate() {
    PDFSrvApplication* app;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        app = g_instance;
    }
    if (!app) return;
    // The pool is stopped without the lock: a running job may still ask for the instance meanwhile.
    app->stopPool();
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        // Cleared before the delete, so existing cannot hand out a server that is being destroyed.
        g_instance = nullptr;
    }
    delete app;
    SPInit::termTalServices();
}
