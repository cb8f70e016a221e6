// Background work of the server: a job names its next step; a worker runs one step, advances the job and
// posts it again, until its kind becomes 0. Page jobs compress and spool one page; the file job writes a
// document; the purge jobs belong to the resource cache, and so do the help jobs that share the deflate of
// a large cached part with the thread that adds it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pdfservices/SvsThreadPool.h"

class PDFSrvDocument;
class PDFSrvPageRecord;

class PDFSrvJob {
public:
    enum jobKind {
        none = 0,
        purgeMemoryCache = 1,
        purgeDiskCache = 2,
        compressPage = 3,
        spoolPage = 4,
        pageSpooled = 5,
        writeDocumentHead = 6,
        writePage = 7,
        writeSharedObjects = 8,
        writeDocumentTail = 9,
        documentWritten = 10,
        // Runs task once: deflates chunks of a large part until none is left unclaimed. Discarded or
        // failed, it only goes away: the thread that adds the part does what no helper took.
        deflateHelp = 11,
    };

    // Counts itself as outstanding work of the document, so the document outlives it.
    PDFSrvJob(int32_t kind, PDFSrvDocument* document, PDFSrvPageRecord* page, int32_t value);
    ~PDFSrvJob();
    PDFSrvJob(const PDFSrvJob&) = delete;
    PDFSrvJob& operator=(const PDFSrvJob&) = delete;

    void advance();
    int32_t kind;
    int32_t value;
    std::unique_ptr<PDFSrvPageRecord> page;
    PDFSrvDocument* document;
    std::function<void()> task;  // of a help job
};

class PDFSrvWorkerThread : public SvsWorkerThread {
public:
    using SvsWorkerThread::SvsWorkerThread;
    void processJob(uint32_t, uint32_t, void* job) override;
    // Runs one step of the job and advances it: true when it goes on (the caller then posts or runs it
    // again); otherwise the job is deleted, after the error path when the step failed.
    static bool runStep(PDFSrvJob* job);
    // The error path of a failed or discarded job: registers 0x7D43F747 with the job's kind, marks the
    // document's work failed (which wakes a waiting save) and deletes the job.
    static void failJob(PDFSrvJob* job);
};

class PDFSrvThreadPool : public SvsThreadPool {
public:
    using SvsThreadPool::SvsThreadPool;
    ~PDFSrvThreadPool() override;

protected:
    SvsWorkerThread* createWorkerThread() override { return new PDFSrvWorkerThread(this); }
    void discardJob(void* job) override;
};

// Posts a job to the server's pool; a job that cannot be posted (no running pool) is failed at once.
void PDFSrvPostJob(PDFSrvJob* job);
// Posts a job its poster is waiting on now and wakes a sleeping worker for it: the poster may be the
// only worker awake (a worker that adds a large part), and then nobody else would take it.
void PDFSrvPostHelpJob(PDFSrvJob* job);
// Runs every step of a job on the calling thread, as the pool would one after another; without a running
// pool the job is failed at once, as a post would fail it.
void PDFSrvRunJob(PDFSrvJob* job);
