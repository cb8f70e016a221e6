// The help jobs that share a large cached part's deflate: one run of their task on a worker, and nothing
// else. Nobody waits for them, so a help job the pool cannot take or discards only goes away: it must not
// record an error that a later save would take for a failed page.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "PDFSrvJob.h"
#include "pipeline_support.h"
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
