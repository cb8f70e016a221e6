// The job pipeline: one step per dispatch on the server's worker pool, with one error path that always
// reaches the job's document.
#include "PDFSrvJob.h"

#include "PDFErrors.h"
#include "PDFSrvApplication.h"
#include "PDFSrvDocument.h"
#include "PDFSrvHooks.h"
#include "PDFSrvPageBuffer.h"

namespace {
constexpr const char* kSource = "ZazIzoviv/Server/PDFSrvWorkerThread";

// PDFSrvFileWriter() is read once into w, so the pointer tested is the one returned. The
// dereference counts on pdfNotBuilt not returning. Steps use this accessor, so an absent writer
// fails the job, while failJob reads the hook directly and goes on without one.
PDFSrvFileWriterApi& writer() {
    PDFSrvFileWriterApi* w = PDFSrvFileWriter();
    if (!w) pdfNotBuilt("the PDF file writer", kSource, __LINE__);
    return *w;
}

PDFSrvResourceApi& resources() {
    PDFSrvResourceApi* r = PDFSrvResources();
    if (!r) pdfNotBuilt("the resource cache", kSource, __LINE__);
    return *r;
}
}  // namespace

// jobStarted here and jobEnded in the destructor form a pair, so the document's count of jobs
// balances however the job ends, as long as it is deleted exactly once.
PDFSrvJob::PDFSrvJob(int32_t kind, PDFSrvDocument* document, PDFSrvPageRecord* page, int32_t value)
    : kind(kind), value(value), page(page), document(document) {
    if (document) document->jobStarted();
}

// The page's content goes back to the document before the page is dropped, and jobEnded comes
// last, after this job's final use of both.
PDFSrvJob::~PDFSrvJob() {
    if (page && document) document->recycleContent(std::move(page->content));
    page.reset();
    if (document) document->jobEnded();
}

// Picks the step that follows the one just done. runStep calls it only after the step returned
// normally, so after a throw kind still names the step that failed.
void PDFSrvJob::advance() {
    switch (kind) {
        case purgeMemoryCache:
        case purgeDiskCache:
            // A purge repeats under the same kind: each step's result is the argument of the next
            // one, and a negative result ends it.
            if (value < 0) {
                if (PDFSrvResources()) PDFSrvResources()->purgeFinished(kind);
                kind = none;
            }
            break;
        case compressPage: kind = page ? spoolPage : none; break;
        case spoolPage: kind = page ? pageSpooled : none; break;
        case writeDocumentHead:
            // value is the index of the next page to write, and the head step has set it to 1, so
            // the page steps begin at index 1. With 3 spooled pages writePage runs for 1 and 2,
            // then value is 3 and the shared objects follow; with 1 page no writePage step runs.
            kind = !document ? none : value < document->spooledPages() ? writePage : writeSharedObjects;
            break;
        case writePage:
            if (!document)
                kind = none;
            else if (value >= document->spooledPages())
                kind = writeSharedObjects;
            break;
        case writeSharedObjects: kind = document ? writeDocumentTail : none; break;
        case writeDocumentTail: kind = document ? documentWritten : none; break;
        default: kind = none; break;
    }
}

// Ends a job that can't go on and deletes it, so the caller must not touch it afterwards. A null
// job is reported as kind -1.
void PDFSrvWorkerThread::failJob(PDFSrvJob* job) {
    if (job && job->kind == PDFSrvJob::deflateHelp) {
        // Nobody waits for a help job: the part's own thread does the chunks it leaves.
        delete job;
        return;
    }
    int32_t kind = job ? job->kind : -1;
    ExGeneric* e = talspMakeError(0, pdfMessage(pdfmsg::threadError, {std::to_string(kind)}), kSource, 192);
    delete e;  // the manager keeps its record for the waiting save and for the report
    if (job && job->document) {
        // These comparisons rest on the order of the kinds: the page kinds lie together from
        // compressPage to pageSpooled, and those of the file job come from writeDocumentHead on. A
        // new kind has to be placed with that in mind.
        if (kind >= PDFSrvJob::compressPage && kind <= PDFSrvJob::pageSpooled)
            job->document->pageFailed();
        else if (kind >= PDFSrvJob::writeDocumentHead) {
            if (PDFSrvFileWriterApi* w = PDFSrvFileWriter()) {
                try {
                    // An error while discarding is swallowed, because fileJobEnded(false) below
                    // must still reach the document.
                    w->discardDocument(*job->document);
                } catch (...) {
                }
            }
            job->document->fileJobEnded(false);
        }
    }
    if (job && (kind == PDFSrvJob::purgeMemoryCache || kind == PDFSrvJob::purgeDiskCache) && PDFSrvResources())
        PDFSrvResources()->purgeFinished(kind);
    delete job;
}

namespace {
// ExMemory::instance() is one shared object and not the catcher's to delete; other errors are
// thrown by pointer and are freed here.
void forget(EFError* e) {
    if (e && e != ExMemory::instance()) delete e;  // registered errors stay recorded by the manager
}
}  // namespace

// Runs one step and hands the job back to the pool if more remain, so a long document doesn't hold
// a worker from head to tail.
void PDFSrvWorkerThread::processJob(uint32_t, uint32_t, void* raw) {
    auto* job = static_cast<PDFSrvJob*>(raw);
    if (job && runStep(job)) PDFSrvPostJob(job);
}

// Returns true when the job has another step, and the caller then still owns it. On false the job
// is already deleted, either here or by failJob.
bool PDFSrvWorkerThread::runStep(PDFSrvJob* job) {
    try {
        switch (job->kind) {
            case PDFSrvJob::purgeMemoryCache: job->value = resources().purgeMemory(job->value); break;
            case PDFSrvJob::purgeDiskCache: job->value = resources().purgeDisk(job->value); break;
            case PDFSrvJob::compressPage:
                if (job->page) job->page->compressPage();
                break;
            case PDFSrvJob::spoolPage:
                if (job->page) job->page->spoolPage();
                break;
            case PDFSrvJob::writeDocumentHead:
                writer().writeDocumentHead(*job->document);
                job->value = 1;
                break;
            case PDFSrvJob::writePage:
                writer().writePage(*job->document, job->value);
                job->value += 1;
                break;
            case PDFSrvJob::writeSharedObjects: writer().writeSharedObjects(*job->document); break;
            case PDFSrvJob::writeDocumentTail: writer().writeDocumentTail(*job->document); break;
            case PDFSrvJob::deflateHelp:
                if (job->task) job->task();
                break;
            default: break;
        }
        job->advance();
        // pageSpooled and documentWritten are not work steps: the document is told at once, and
        // the second advance turns the kind into none, so the job is deleted below instead of
        // being posted again.
        if (job->kind == PDFSrvJob::pageSpooled) {
            job->document->pageSpooled();
            job->advance();
        } else if (job->kind == PDFSrvJob::documentWritten) {
            job->document->fileJobEnded(true);
            job->advance();
        }
        if (job->kind != PDFSrvJob::none) return true;
        delete job;
    } catch (EFError* e) {
        if (e != ExMemory::instance()) ExManager::instance()->addException(e);
        forget(e);
        failJob(job);
    } catch (const std::exception& e) {
        delete talspMakeError(0, e.what(), kSource, __LINE__);
        failJob(job);
    } catch (...) {
        failJob(job);
    }
    return false;
}

PDFSrvThreadPool::~PDFSrvThreadPool() {
    // Stopped here, while discardJob still reaches this class, so queued jobs fail their documents.
    stop();
}

void PDFSrvThreadPool::discardJob(void* job) { PDFSrvWorkerThread::failJob(static_cast<PDFSrvJob*>(job)); }

// Runs all steps of the job on the calling thread, without posting between them. It still asks for
// a running pool and fails the job without one.
void PDFSrvRunJob(PDFSrvJob* job) {
    PDFSrvApplication* app = PDFSrvApplication::existing();
    PDFSrvThreadPool* pool = app ? app->threadPool() : nullptr;
    if (!pool || !pool->isRunning()) {
        PDFSrvWorkerThread::failJob(job);
        return;
    }
    while (PDFSrvWorkerThread::runStep(job)) {
    }
}

namespace {
// Takes over the job in either case: a job that can't be posted goes to failJob, so its document
// hears of it and the poster has nothing to free.
void post(PDFSrvJob* job, bool wake) {
    PDFSrvApplication* app = PDFSrvApplication::existing();
    PDFSrvThreadPool* pool = app ? app->threadPool() : nullptr;
    bool posted = pool && (wake ? pool->postAndWake(job) : pool->postQueuedCompletionStatus(job, 0));
    if (!posted) PDFSrvWorkerThread::failJob(job);
}
}  // namespace

void PDFSrvPostJob(PDFSrvJob* job) { post(job, false); }

void PDFSrvPostHelpJob(PDFSrvJob* job) { post(job, true); }
