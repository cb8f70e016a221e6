// Start and stop of the PDF builder for a host.
#include "PDFApplication.h"

#include "PDFErrors.h"
#include "PDFSrvApplication.h"
#include "talsp/RegistryManager.h"
#include "talsp/services.h"

std::string PDFApplication::m_pdfClientRootKey;

namespace {
// Each run takes a services start and a message-set reference; terminate gives back all of them.
int g_clientRuns = 0;
}  // namespace

void PDFApplication::run(const char* rootKey) {
    // An empty root has no last character to test; it is a missing argument, not a key.
    if (rootKey && !*rootKey) pdfRaiseMissing("the root key (it is empty; pass null for the default)", __FILE__, __LINE__);
    SPInit::initTalServices("", "", "", "talvex.ini");
    ++g_clientRuns;
    std::string key = rootKey ? rootKey : "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\";
    if (key.back() != '\\') key += "\\";
    key += "Client";
    m_pdfClientRootKey = key;
    std::string path;
    RegistryManager reg(registry::HKEY_LOCAL_MACHINE, key, false, false);
    reg.getValue("MessageFilePath", &path);
    SvsMessage::acquire(path.c_str());
    if (rootKey) {
        std::string a0 = "PDFApplication", a1 = "-k", a2 = rootKey;
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        PDFSrvApplication::run(3, argv);
    } else {
        PDFSrvApplication::run(0, nullptr);
    }
}

void PDFApplication::terminate() {
    PDFSrvApplication::terminate();
    for (; g_clientRuns > 0; --g_clientRuns) {
        SvsMessage::release();
        SPInit::termTalServices();
    }
    ExManager::destroyInstance();
    m_pdfClientRootKey.clear();
}

const std::string& PDFApplication::getPdfClientRootKey() { return m_pdfClientRootKey; }
