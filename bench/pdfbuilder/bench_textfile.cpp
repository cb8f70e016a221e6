// A long plain text (a licence text repeated to about 700,000 characters, about 230 pages, and ten times
// that) laid out on A4 pages with 72-point margins in Times-Roman 10 and saved linearized by the PDF builder
// with 1, 2 and 8 worker threads, against libharu writing the same lines followed by qpdf's linearization. Each run happens
// in a child process, so its time, peak memory and file size are its own; each figure is the median of
// seven runs (the peer's at the large scale of three; the peak memory their largest), and the ratios are
// printed at the end, with the time of more workers against one, the host thread's processor time and the
// wall time of the save.
// The image workload: 100 pages, each placing one picture every page shares and one of its own, from PNG or
// JPEG files, against libharu loading the same files followed by qpdf's linearization.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "PDFApplication.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFText.h"
#include "pdfservices/SvsFontMetrics.h"
#include "registry/registry.h"
#include "talsp/errors.h"
#include "imaging_fixtures.h"
#include "bench_support.h"

namespace fs = std::filesystem;
using namespace bench_support;

namespace {
constexpr double kSize = 10, kLeading = 12;
constexpr size_t kBaseChars = 700000;

// The licence text repeated to n characters, broken into lines that fit the text width in Times-Roman 10,
// one line at a time: the writers under test then hold only what they themselves keep. The text repeats,
// and so do its lines: the line ends of each paragraph are found once and kept (a few kilobytes), so the
// breaking, which is this benchmark's work and not the writers', costs next to nothing on the thread that
// drives them.
class LineSource {
public:
    explicit LineSource(size_t chars) : left_(chars) {
        std::ifstream in("/usr/share/common-licenses/GPL-3");
        licence_.assign(std::istreambuf_iterator<char>(in), {});
        if (licence_.empty()) licence_ = "The licence text is missing; this line stands in for it.\n";
        widths_ = svsFindStandardFont("Times-Roman")->widths;
    }
    bool next(std::string& line) {
        if (lineAt_ == ends_->size()) {
            if (left_ == 0) return false;
            size_t end = licence_.find('\n', at_);
            if (end == std::string::npos) end = licence_.size();
            size_t take = std::min(end - at_, left_);
            para_ = std::string_view(licence_).substr(at_, take);
            // A whole paragraph breaks as it did before; the last one, cut short, is broken afresh.
            if (take == end - at_) {
                if (kept_.size() <= paraIndex_) kept_.resize(paraIndex_ + 1);
                std::vector<uint32_t>& kept = kept_[paraIndex_];
                if (kept.empty() && take) breakLines(kept);
                ends_ = &kept;
            } else {
                cut_.clear();
                breakLines(cut_);
                ends_ = &cut_;
            }
            left_ -= std::min(left_, take + 1);
            at_ = end + 1 >= licence_.size() ? 0 : end + 1;
            paraIndex_ = at_ == 0 ? 0 : paraIndex_ + 1;
            lineAt_ = paraAt_ = 0;
            if (para_.empty()) {
                line.clear();
                return true;
            }
        }
        size_t q = (*ends_)[lineAt_++];
        line.assign(para_.data() + paraAt_, q - paraAt_);
        paraAt_ = q;
        return true;
    }

private:
    // Greedy word wrap of the paragraph in para_: the end of each of its lines.
    void breakLines(std::vector<uint32_t>& ends) const {
        const double limit = (kPageWidth - 2 * kMargin) * 1000 / kSize;
        size_t from = 0;
        while (from < para_.size()) {
            double width = 0;
            size_t q = from, lastBlank = std::string::npos;
            while (q < para_.size() && width + widths_[static_cast<unsigned char>(para_[q])] <= limit) {
                if (para_[q] == ' ') lastBlank = q;
                width += widths_[static_cast<unsigned char>(para_[q])];
                ++q;
            }
            if (q < para_.size() && lastBlank != std::string::npos && lastBlank > from) q = lastBlank + 1;
            if (q == from) ++q;
            ends.push_back(static_cast<uint32_t>(q));
            from = q;
        }
    }

    std::string licence_;
    std::string_view para_;  // the paragraph being laid out, in licence_
    size_t left_, at_ = 0, paraAt_ = 0, lineAt_ = 0, paraIndex_ = 0;
    const uint16_t* widths_;
    std::vector<std::vector<uint32_t>> kept_;  // by the paragraph's place in the licence
    std::vector<uint32_t> cut_;
    const std::vector<uint32_t>* ends_ = &cut_;
};

int linesPerPage() { return static_cast<int>((kPageHeight - 2 * kMargin) / kLeading); }

// The peer's way to the same file: a child writes it with libharu, another linearizes it with qpdf; the two
// times add up and the larger peak counts.
template <class F>
Outcome haruThenLinearize(F write, const std::string& raw, const std::string& lin) {
    Outcome a = inChild(write);
    Outcome b = inChild([&] {
        execlp("qpdf", "qpdf", "--linearize", raw.c_str(), lin.c_str(), static_cast<char*>(nullptr));
        return 5;
    });
    Outcome both;
    both.seconds = a.seconds + b.seconds;
    both.peakKb = std::max(a.peakKb, b.peakKb);
    both.ok = a.ok && b.ok;
    return both;
}

fs::path hostCpuFile() { return workDir() / "host-cpu"; }

void readHostFigures(Outcome& o) {
    std::ifstream in(hostCpuFile());
    in >> o.hostCpu >> o.saveSeconds;
}

int writeWithBuilder(size_t chars, const std::string& path) {
    double saveSeconds = 0;
    PDFApplication::run(nullptr);
    {
        PDFFactory factory;
        PDFDocument* doc = factory.createDocument();
        doc->setPageSize(kPageWidth, kPageHeight);
        doc->setMargins(kMargin, kMargin, kMargin, kMargin);
        int perPage = linesPerPage(), onPage = 0;
        LineSource text(chars);
        std::string line;
        while (text.next(line)) {
            PDFText* t = factory.requestText();
            t->setFont("Times-Roman", static_cast<long>(kSize));
            t->insert(0, onPage * kLeading, line.c_str(), 0, 0, kLeading);
            doc->getPage()->addElement(t);
            if (++onPage == perPage) {
                doc->commitPage();
                onPage = 0;
            }
        }
        if (onPage) doc->commitPage();
        auto saveStart = std::chrono::steady_clock::now();
        doc->save(path.c_str());
        saveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
    }
    PDFApplication::terminate();
    // The host thread's own processor time: what no number of workers takes off it.
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::ofstream(hostCpuFile()) << cpu << ' ' << saveSeconds;
    return 0;
}

#ifdef HAVE_LIBHARU
int writeWithHaru(size_t chars, const std::string& path) {
    HPDF_Doc pdf = HPDF_New(haruError, nullptr);
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    HPDF_Font font = HPDF_GetFont(pdf, "Times-Roman", "WinAnsiEncoding");
    HPDF_Page page = nullptr;
    int perPage = linesPerPage(), onPage = 0;
    LineSource text(chars);
    std::string line;
    while (text.next(line)) {
        if (!page) {
            page = HPDF_AddPage(pdf);
            HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPageWidth));
            HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPageHeight));
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(kSize));
        }
        double y = kPageHeight - kMargin - (onPage + 1) * kLeading;
        HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(kMargin), static_cast<HPDF_REAL>(y), line.c_str());
        if (++onPage == perPage) {
            HPDF_Page_EndText(page);
            page = nullptr;
            onPage = 0;
        }
    }
    if (page) HPDF_Page_EndText(page);
    HPDF_STATUS st = HPDF_SaveToFile(pdf, path.c_str());
    HPDF_Free(pdf);
    return st == HPDF_OK ? 0 : 4;
}
#endif

void BM_BuilderLinearized(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0)), scale = static_cast<int>(state.range(1));
    size_t chars = kBaseChars * static_cast<size_t>(scale);
    std::string path = (workDir() / ("builder-" + std::to_string(threads) + "-" + std::to_string(scale) + ".pdf")).string();
    Outcome o;
    prepareBuilder(threads);
    for (auto _ : state) {
        o = medianOf([&] {
            Outcome one = inChild([&] { return writeWithBuilder(chars, path); });
            readHostFigures(one);
            return one;
        });
        o.bytes = sizeOf(path);
    }
    report(state, o, "builder/" + std::to_string(threads) + "/" + std::to_string(scale));
}

// The same text not linearized, for its file size against libharu's own file (one run: the bytes are the
// same every run).
void BM_BuilderPlain(benchmark::State& state) {
    int scale = static_cast<int>(state.range(0));
    std::string path = (workDir() / ("builder-plain-" + std::to_string(scale) + ".pdf")).string();
    Outcome o;
    prepareBuilder(1, "cache", false);
    for (auto _ : state) {
        o = inChild([&] { return writeWithBuilder(kBaseChars * static_cast<size_t>(scale), path); });
        o.bytes = sizeOf(path);
    }
    report(state, o, "builder-plain/" + std::to_string(scale));
}

void BM_HaruThenQpdf(benchmark::State& state) {
    int scale = static_cast<int>(state.range(0));
#ifdef HAVE_LIBHARU
    size_t chars = kBaseChars * static_cast<size_t>(scale);
    std::string raw = (workDir() / ("haru-" + std::to_string(scale) + ".pdf")).string();
    std::string lin = (workDir() / ("haru-lin-" + std::to_string(scale) + ".pdf")).string();
    Outcome o;
    for (auto _ : state) {
        // The peer takes seconds a run at the large scale (qpdf's linearization most of it, far more under a
        // loaded machine): three runs there keep the whole benchmark within minutes.
        o = medianOf([&] { return haruThenLinearize([&] { return writeWithHaru(chars, raw); }, raw, lin); },
                     scale >= 10 ? 3 : kRuns);
        o.bytes = sizeOf(lin);
    }
    report(state, o, "haru/" + std::to_string(scale));
    gResults["haru-raw/" + std::to_string(scale)].bytes = sizeOf(raw);
#else
    (void)scale;
    for (auto _ : state) {
    }
    state.SkipWithError("libharu is not installed (scripts/bench installs libhpdf-dev)");
#endif
}

// One text element holding a long text laid out with word wrap in the text width of an A4 page: the time
// of the insert alone, in this process. It grows with the length of the text, not with its square.
void BM_WrappedText(benchmark::State& state) {
    size_t bytes = static_cast<size_t>(state.range(0)) * 1000000;
    std::ifstream in("/usr/share/common-licenses/GPL-3");
    std::string licence(std::istreambuf_iterator<char>(in), {});
    if (licence.empty()) licence = "The licence text is missing; this paragraph stands in for it.\n";
    std::string text;
    while (text.size() < bytes) text += licence;
    text.resize(bytes);
    fs::path reg = workDir() / "registry-wrap";
    fs::create_directories(reg);
    fs::create_directories(workDir() / "cache-wrap");
    setenv("SUITE_REGISTRY_ROOT", reg.c_str(), 1);
    setenv("ZAZIZOVIV_BIN", workDir().c_str(), 1);
    registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Resource\\Cache",
                          "File Path", (workDir() / "cache-wrap").string());
    PDFApplication::run(nullptr);
    {
        PDFFactory factory;
        PDFDocument* doc = factory.createDocument();
        doc->setPageSize(kPageWidth, kPageHeight);
        doc->setMargins(kMargin, kMargin, kMargin, kMargin);
        doc->setMultilineBreakString("\n");
        for (auto _ : state) {
            PDFText* t = factory.requestText();
            t->setFont("Times-Roman", static_cast<long>(kSize));
            t->setMultiline(true);
            t->setWordwrap(true);
            auto t0 = std::chrono::steady_clock::now();
            t->insert(0, 0, text.c_str(), 0, kPageWidth - 2 * kMargin, kPageHeight - 2 * kMargin);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            factory.reuseObject(t);
        }
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    }
    PDFApplication::terminate();
}

BENCHMARK(BM_BuilderLinearized)
    ->ArgsProduct({{1, 2, 8}, {1, 10}})
    ->ArgNames({"threads", "scale"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuilderPlain)->Arg(1)->Arg(10)->ArgNames({"scale"})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HaruThenQpdf)->Arg(1)->Arg(10)->ArgNames({"scale"})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The image workload: 100 A4 pages, each placing one picture that every page shares (a logo) and one
// picture of its own, read from files. PNG pictures are decoded and stored compressed; JPEG pictures go
// into the file as their data on both sides.
constexpr int kImagePages = 100;

struct PictureSet {
    std::string logo;
    std::vector<std::string> pages;
};

const PictureSet& pictures(bool jpeg) {
    static std::map<bool, PictureSet> made;
    auto it = made.find(jpeg);
    if (it != made.end()) return it->second;
    PictureSet set;
    fs::path dir = workDir() / (jpeg ? "jpeg" : "png");
    fs::create_directories(dir);
    auto write = [&](const std::string& name, int w, int h, int seed) {
        auto px = [seed](int x, int y) { return photo(seed, x, y); };
        std::string bytes = jpeg ? imaging_fixtures::jpeg(w, h, px, false, false, 85) : imaging_fixtures::png(w, h, 3, px);
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    set.logo = write(jpeg ? "logo.jpg" : "logo.png", 240, 120, 1000);
    for (int i = 0; i < kImagePages; ++i)
        set.pages.push_back(write("page" + std::to_string(i) + (jpeg ? ".jpg" : ".png"), 480, 360, i));
    return made.emplace(jpeg, std::move(set)).first->second;
}

int imagesWithBuilder(const PictureSet& set, const std::string& path) {
    return builderDocument(kImagePages, [&](PDFFactory& factory, PDFDocument& doc, int i) {
        PDFImage* logo = factory.requestImage();
        logo->insert(0, 0, set.logo.c_str(), 120, 60);
        doc.getPage()->addElement(logo);
        PDFImage* own = factory.requestImage();
        own->insert(0, 100, set.pages[size_t(i)].c_str(), 400, 300);
        doc.getPage()->addElement(own);
    }, path);
}

#ifdef HAVE_LIBHARU
int imagesWithHaru(const PictureSet& set, bool jpeg, const std::string& path) {
    HPDF_Doc pdf = HPDF_New(haruError, nullptr);
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    auto load = [&](const std::string& file) {
        return jpeg ? HPDF_LoadJpegImageFromFile(pdf, file.c_str()) : HPDF_LoadPngImageFromFile(pdf, file.c_str());
    };
    HPDF_Image logo = load(set.logo);
    for (int i = 0; i < kImagePages; ++i) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPageWidth));
        HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPageHeight));
        double top = kPageHeight - kMargin;
        HPDF_Page_DrawImage(page, logo, HPDF_REAL(kMargin), HPDF_REAL(top - 60), 120, 60);
        HPDF_Page_DrawImage(page, load(set.pages[size_t(i)]), HPDF_REAL(kMargin), HPDF_REAL(top - 100 - 300), 400, 300);
    }
    HPDF_STATUS st = HPDF_SaveToFile(pdf, path.c_str());
    HPDF_Free(pdf);
    return st == HPDF_OK ? 0 : 4;
}
#endif

void BM_ImagesBuilder(benchmark::State& state) {
    bool jpeg = state.range(0) != 0;
    int threads = static_cast<int>(state.range(1));
    const PictureSet& set = pictures(jpeg);
    std::string path = (workDir() / ("images-builder-" + std::to_string(jpeg) + "-" + std::to_string(threads) + ".pdf")).string();
    Outcome o;
    int run = 0;
    for (auto _ : state) {
        o = medianOf([&] {
            // A cache folder of its own every run: the pictures are new to the server each time.
            std::string cache = "cache-images-" + std::to_string(run++);
            prepareBuilder(threads, cache);
            Outcome one = inChild([&] { return imagesWithBuilder(set, path); });
            std::error_code ec;
            fs::remove_all(workDir() / cache, ec);
            return one;
        });
        o.bytes = sizeOf(path);
    }
    report(state, o, std::string("images/") + (jpeg ? "jpeg" : "png") + "/builder/" + std::to_string(threads));
}

void BM_ImagesHaruThenQpdf(benchmark::State& state) {
    bool jpeg = state.range(0) != 0;
#ifdef HAVE_LIBHARU
    const PictureSet& set = pictures(jpeg);
    std::string raw = (workDir() / ("images-haru-" + std::to_string(jpeg) + ".pdf")).string();
    std::string lin = (workDir() / ("images-haru-lin-" + std::to_string(jpeg) + ".pdf")).string();
    Outcome o;
    for (auto _ : state) {
        o = medianOf([&] { return haruThenLinearize([&] { return imagesWithHaru(set, jpeg, raw); }, raw, lin); });
        o.bytes = sizeOf(lin);
    }
    report(state, o, std::string("images/") + (jpeg ? "jpeg" : "png") + "/haru");
#else
    (void)jpeg;
    for (auto _ : state) {
    }
    state.SkipWithError("libharu is not installed (scripts/bench installs libhpdf-dev)");
#endif
}

BENCHMARK(BM_ImagesBuilder)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->ArgNames({"jpeg", "threads"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagesHaruThenQpdf)->Arg(0)->Arg(1)->ArgNames({"jpeg"})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Last, since it works in this process: the runs in child processes before it keep their own memory.
BENCHMARK(BM_WrappedText)->Arg(1)->Arg(5)->ArgNames({"MB"})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    // One builder run in this process, for a profiler (callgrind, perf): --profile-builder THREADS SCALE.
    if (argc == 4 && std::string(argv[1]) == "--profile-builder") {
        int threads = std::atoi(argv[2]), scale = std::atoi(argv[3]);
        prepareBuilder(threads);
        int rc = writeWithBuilder(kBaseChars * static_cast<size_t>(scale), (workDir() / "profiled.pdf").string());
        return leaveNothing(rc);
    }
    // One image run in this process: --profile-images THREADS jpeg|png.
    if (argc == 4 && std::string(argv[1]) == "--profile-images") {
        int threads = std::atoi(argv[2]);
        const PictureSet& set = pictures(std::string(argv[3]) == "jpeg");
        prepareBuilder(threads, "cache-profiled");
        int rc = imagesWithBuilder(set, (workDir() / "profiled-images.pdf").string());
        return leaveNothing(rc);
    }
    runBenchmarks(argc, argv);
    std::printf("\nPDF builder against libharu + qpdf --linearize (ratio < 1: the builder does better; x_1w: the\n"
                "time against the builder's with one worker; host_s: processor time of the thread that lays out,\n"
                "commits and saves, which workers do not share; save_s: wall time of the save after the last commit)\n");
    std::printf("%-8s %-7s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "scale", "threads", "time_s", "x_time",
                "x_1w", "host_s", "save_s", "peak_MB", "x_peak", "file_KB", "x_file");
    for (int scale : {1, 10}) {
        auto h = gResults.find("haru/" + std::to_string(scale));
        bool have = h != gResults.end() && h->second.ok && h->second.seconds > 0;
        auto one = gResults.find("builder/1/" + std::to_string(scale));
        for (int threads : {1, 2, 8}) {
            auto b = gResults.find("builder/" + std::to_string(threads) + "/" + std::to_string(scale));
            if (b == gResults.end()) continue;
            const Outcome& o = b->second;
            std::printf("%-8d %-7d %10.3f %10s %10s %10.3f %10.3f %10.1f %10s %10.1f %10s\n", scale, threads,
                        o.seconds, have ? ratio(o.seconds, h->second.seconds).c_str() : "-",
                        one != gResults.end() ? ratio(o.seconds, one->second.seconds).c_str() : "-", o.hostCpu,
                        o.saveSeconds, o.peakKb / 1024.0, have ? ratio(double(o.peakKb), double(h->second.peakKb)).c_str() : "-",
                        o.bytes / 1024.0, have ? ratio(double(o.bytes), double(h->second.bytes)).c_str() : "-");
        }
        if (h != gResults.end())
            std::printf("%-8d %-7s %10.3f %10s %10s %10s %10s %10.1f %10s %10.1f %10s\n", scale, "haru",
                        h->second.seconds, "1", "-", "-", "-", h->second.peakKb / 1024.0, "1", h->second.bytes / 1024.0, "1");
    }
    std::printf("\nFile size of the same text not linearized, against libharu's own file (x_file < 1: smaller)\n");
    std::printf("%-8s %12s %12s %10s\n", "scale", "builder_KB", "haru_KB", "x_file");
    for (int scale : {1, 10}) {
        auto b = gResults.find("builder-plain/" + std::to_string(scale));
        auto h = gResults.find("haru-raw/" + std::to_string(scale));
        if (b == gResults.end() || h == gResults.end()) continue;
        std::printf("%-8d %12.1f %12.1f %10s\n", scale, b->second.bytes / 1024.0, h->second.bytes / 1024.0,
                    ratio(double(b->second.bytes), double(h->second.bytes)).c_str());
    }
    std::printf("\nImages: %d pages, each with a shared picture and one of its own, against libharu + qpdf --linearize\n",
                kImagePages);
    std::printf("%-8s %-7s %10s %10s %10s %10s %10s %10s\n", "kind", "threads", "time_s", "x_time", "peak_MB",
                "x_peak", "file_KB", "x_file");
    for (const char* kind : {"png", "jpeg"}) {
        auto h = gResults.find(std::string("images/") + kind + "/haru");
        bool have = h != gResults.end() && h->second.ok && h->second.seconds > 0;
        for (int threads : {1, 8}) {
            auto b = gResults.find(std::string("images/") + kind + "/builder/" + std::to_string(threads));
            if (b == gResults.end()) continue;
            const Outcome& o = b->second;
            std::printf("%-8s %-7d %10.3f %10s %10.1f %10s %10.1f %10s\n", kind, threads, o.seconds,
                        have ? ratio(o.seconds, h->second.seconds).c_str() : "-", o.peakKb / 1024.0,
                        have ? ratio(double(o.peakKb), double(h->second.peakKb)).c_str() : "-", o.bytes / 1024.0,
                        have ? ratio(double(o.bytes), double(h->second.bytes)).c_str() : "-");
        }
        if (h != gResults.end())
            std::printf("%-8s %-7s %10.3f %10s %10.1f %10s %10.1f %10s\n", kind, "haru", h->second.seconds, "1",
                        h->second.peakKb / 1024.0, "1", h->second.bytes / 1024.0, "1");
    }
    return leaveNothing(0);
}
