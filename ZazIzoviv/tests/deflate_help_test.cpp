// The help jobs that share a large cached part's deflate: one run of their task on a worker, and nothing
// else. Nobody waits for them, so a help job the pool cannot take or discards only goes away: it must not
// record an error that a later save would take for a failed page.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "PDFSrvDocumentProxy.h"
#include "PDFSrvJob.h"
#include "PDFSrvResourceCache.h"
#include "pipeline_support.h"
#include "registry/registry.h"
#include "talsp/errors.h"

using namespace pipeline_test;

namespace {
PDFSrvJob* helpJob(const std::shared_ptr<std::atomic<int>>& runs) {
    auto* job = new PDFSrvJob(PDFSrvJob::deflateHelp, nullptr, nullptr, 0);
    job->task = [runs] { ++*runs; };
    return job;
}
}  // namespace

TEST(DeflateHelp, AJobRunsItsTaskOnceAndOneThatCannotRunLeavesNoError) {
    Environment env;
    auto runs = std::make_shared<std::atomic<int>>(0);
    PDFApplication::run(nullptr);
    PDFSrvRunJob(helpJob(runs));
    EXPECT_EQ(*runs, 1);
    for (int i = 0; i < 50; ++i) PDFSrvPostJob(helpJob(runs));
    // Queued ones still waiting at the stop are discarded, the others ran once each.
    PDFApplication::terminate();
    EXPECT_LE(*runs, 51);
    PDFSrvPostJob(helpJob(runs));  // no pool: the job is dropped
    PDFSrvRunJob(helpJob(runs));
    EXPECT_LE(*runs, 51);
    EXPECT_EQ(ExManager::instance()->count(), 0u) << "a help job recorded an error";
    EXPECT_EQ(runs.use_count(), 1) << "every job let go of its task";
}

TEST(DeflateHelp, APartAddedOnThePoolsOnlyWorkerIsDeflatedThereWithoutWaitingForItself) {
    // The help jobs it posts queue behind the job that adds the part: the worker does every chunk itself.
    Environment env;
    registry::writeDword(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Threads",
                         "Concurrent Count", 1);
    PDFApplication::run(nullptr);
    std::string pixels(3 * kSvsDeflateChunkedAbove + 17, '\0');
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = char(i / 3 % 251 + i % 3 * 60);
    {
        PDFFactory f;
        PDFDocument* d = f.createDocument();
        std::promise<void> added;
        auto* job = new PDFSrvJob(PDFSrvJob::deflateHelp, nullptr, nullptr, 0);
        job->task = [&] {
            std::string name;
            d->getServerProxy()->addResource(0x5EED, kPdfImageData, "", pixels, 0, name);
            added.set_value();
        };
        PDFSrvPostJob(job);
        added.get_future().get();
    }
    PDFSrvCacheResource* r = PDFSrvCacheBroker::instance()->findResource(0x5EED, kPdfImageData);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->part2Compressed);
    std::string out(pixels.size() + 1, '\0');
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(r->part2.data()),
                         uLong(r->part2.size())),
              Z_OK);
    EXPECT_TRUE(out.substr(0, n) == pixels);
    r->release();
    PDFApplication::terminate();
}

TEST(DeflateHelp, AHelpJobPostedFromAWorkerWakesASleepingOne) {
    // A worker that adds a large part is awake while the others sleep: the help it posts must wake one of
    // them, not wait in the queue until the poster itself is free to take it.
    Environment env;
    registry::writeDword(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Threads",
                         "Concurrent Count", 2);
    PDFApplication::run(nullptr);
    // Both workers asleep first: a worker still starting would find the help job without being woken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::promise<bool> helped;
    auto* job = new PDFSrvJob(PDFSrvJob::deflateHelp, nullptr, nullptr, 0);
    job->task = [&] {
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        auto* help = new PDFSrvJob(PDFSrvJob::deflateHelp, nullptr, nullptr, 0);
        help->task = [ran] { ran->set_value(); };
        PDFSrvPostHelpJob(help);
        helped.set_value(done.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    };
    PDFSrvPostJob(job);
    EXPECT_TRUE(helped.get_future().get()) << "the help job stayed queued while its poster waited";
    PDFApplication::terminate();
}
