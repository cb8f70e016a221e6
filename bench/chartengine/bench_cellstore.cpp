// The cell store: a million values written and read back through four cached chunks and the temporary
// file, side by side with the same cells held in one plain array (no paging: the memory-bound peer).
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int16_t N = 1000;

// Fills the page in bands of 16 rows, going through every column of a band before the next one.
// The last band starts at row 992, where the test against N cuts it to 8 rows. Each cell gets its
// own value: row 2, column 3 holds 2003.
void writeBlocks(int16_t page) {
    for (int16_t r0 = 0; r0 < N; r0 += 16)
        for (int16_t c = 0; c < N; ++c)
            for (int16_t r = r0; r < r0 + 16 && r < N; ++r) AssignReal(page, r, c, r * 1000.0 + c, 0, 0);
}
}  // namespace

static void BM_CellStoreMillionWriteRead(benchmark::State &state) {
    InitHBWLIB();
    // The writes are the same for both arguments, so the two results differ by read order alone: 0
    // reads back in the bands of writeBlocks, 1 reads row by row.
    bool rowOrder = state.range(0) == 1;
    for (auto _ : state) {
        int16_t page = NewPage(nullptr);
        writeBlocks(page);
        double sum = 0;
        CellRecord cell;
        if (rowOrder) {
            for (int16_t r = 0; r < N; ++r)
                for (int16_t c = 0; c < N; ++c) GetCellRecord(page, r, c, &cell), sum += cell.data.r;
        } else {
            for (int16_t r0 = 0; r0 < N; r0 += 16)
                for (int16_t c = 0; c < N; ++c)
                    for (int16_t r = r0; r < r0 + 16 && r < N; ++r) GetCellRecord(page, r, c, &cell), sum += cell.data.r;
        }
        benchmark::DoNotOptimize(sum);
        VDMStats s;
        // Read while the page still exists. Each pass overwrites the counters, so the report shows
        // those of the last pass.
        VDM_GetStats(&s);
        state.counters["pageIns"] = double(s.pageIns);
        state.counters["cacheKiB"] = s.cacheBytes / 1024.0;
        state.counters["fileMiB"] = double(s.fileBytes) / (1 << 20);
        DisposePage(page);
    }
    // The factor 2 counts a write and a read for each cell, 2,000,000 items a pass.
    state.SetItemsProcessed(state.iterations() * int64_t(N) * N * 2);
    FiniHBWLIB();
}
BENCHMARK(BM_CellStoreMillionWriteRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_PlainArrayMillionWriteRead(benchmark::State &state) {
    for (auto _ : state) {
        // Built inside the timed loop, so allocating and zeroing the array is part of the cost, as
        // NewPage is for the store.
        std::vector<CellRecord> cells(size_t(N) * N);
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                CellRecord &cell = cells[size_t(r) * N + size_t(c)];
                cell.kind = CELL_REAL;
                cell.data.r = r * 1000.0 + c;
            }
        double sum = 0;
        for (const CellRecord &cell : cells) sum += cell.data.r;
        benchmark::DoNotOptimize(sum);
        state.counters["memMiB"] = double(cells.size() * sizeof(CellRecord)) / (1 << 20);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(N) * N * 2);
}
BENCHMARK(BM_PlainArrayMillionWriteRead)->Unit(benchmark::kMillisecond);
