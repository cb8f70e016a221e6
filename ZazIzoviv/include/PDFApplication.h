// Start and stop of the PDF builder for a host: services, message set and the in-process server.
#pragma once

#include <string>

class PDFApplication {
public:
    // rootKey: a registry key below HKEY_LOCAL_MACHINE, or null for "SOFTWARE\Talvex\".
    static void run(const char* rootKey);
    static void terminate();
    static const std::string& getPdfClientRootKey();

private:
    static std::string m_pdfClientRootKey;
};
