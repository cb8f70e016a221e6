// The installed file writer and resource cache of the server.
#include "PDFSrvHooks.h"

#include <atomic>

namespace {
std::atomic<PDFSrvFileWriterApi*> g_writer{nullptr};
std::atomic<PDFSrvResourceApi*> g_resources{nullptr};
}  // namespace

void PDFSrvInstallFileWriter(PDFSrvFileWriterApi* writer) { g_writer = writer; }
PDFSrvFileWriterApi* PDFSrvFileWriter() { return g_writer; }
void PDFSrvInstallResources(PDFSrvResourceApi* resources) { g_resources = resources; }
PDFSrvResourceApi* PDFSrvResources() { return g_resources; }
