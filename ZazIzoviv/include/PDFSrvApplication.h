// The in-process server of the process: its settings and its worker pool, started by PDFApplication::run
// and stopped by PDFApplication::terminate.
#pragma once

#include <atomic>
#include <memory>

#include "PDFSrvAdmin.h"
#include "PDFSrvJob.h"

class PDFSrvApplication {
public:
    // The instance, made on first use.
    static PDFSrvApplication* instance();
    // The instance when one exists, else null (never makes one).
    static PDFSrvApplication* existing();
    // Options "Mmw:W:k:s:". Returns 0; does nothing when the server already exists. A failed start is
    // undone whole, so a later run may try again.
    static int run(int argc, char** argv);
    static void terminate();

    PDFSrvAdmin settings;
    PDFSrvThreadPool* threadPool() const { return threadPool_.get(); }
    bool isRunning() const { return running_; }

private:
    PDFSrvApplication();
    ~PDFSrvApplication();
    void stopPool();
    std::unique_ptr<PDFSrvThreadPool> threadPool_;
    std::atomic<bool> running_{false};
};
