// Many small parts in one document. 1,000 distinct JPEG pictures of about 7 KB, all in one folder, placed by
// name into one document of 10 pages, against the same files read whole with read() (the least reading them
// can cost); the same pictures placed from 8 threads at once, 125 each into a document of its own (the
// server with 8 workers); 1,000 distinct PNG pictures of about 7 KB likewise into one document. And 5
// documents of 40 pages, each page placing 20 shared forms (text in a TrueType face and a band) made afresh
// from the same elements, against the same pages with the elements drawn on them directly; beside the whole
// run, the processor time of the median later document (the second to the fifth, which find the first one's
// faces and forms cached). Each run happens in a child process; the figures are medians of seven runs'
// processor time, with the ratio to the reference measured in the same run.
//   bench_manyparts                  every row, the medians of seven runs (five for the forms)
//   BENCH_MANYPARTS_ROWS=jpeg,threads,png,forms   only the rows named
//   BENCH_MANYPARTS_RUNS=N           the medians of N runs
//   bench_manyparts make DIR N       N JPEG pictures written into DIR/many/img, for a count of calls
//   bench_manyparts place DIR N      the first N of them placed by name into one document, in this process
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFSharedImage.h"
#include "PDFSharedResource.h"
#include "PDFText.h"
#include "bench_support.h"
#include "imaging_fixtures.h"

using namespace bench_support;

namespace {
constexpr int kPictures = 1000, kPicturePages = 10;
constexpr int kDocuments = 5, kFormPages = 40, kFormsPerPage = 20;

// count distinct pictures in many/img under root, JPEG or PNG of about 7 KB each; their names relative to root.
std::vector<std::string> pictureNames(const fs::path& root, int count = kPictures, bool png = false) {
    const fs::path dir = root / "many" / "img";
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string name = "many/img/p" + std::to_string(i) + (png ? ".png" : ".jpg");
        const auto px = [i](int x, int y) { return photo(i, x, y); };
        std::ofstream(root / name, std::ios::binary)
            << (png ? imaging_fixtures::png(80, 60, 3, px) : imaging_fixtures::jpeg(200, 150, px, false, false, 85));
        names.push_back(name);
    }
    return names;
}

// The pictures from..to placed on the pages of the document being filled, 100 a page.
void placeOnPage(PDFFactory& f, PDFDocument& d, const std::vector<std::string>& names, int from, int to) {
    for (int i = from; i < to; ++i) {
        PDFImage* image = f.requestImage();
        image->insert(kMargin + (i % 10) * 40, kMargin + (i / 10 % 10) * 40, names[size_t(i)].c_str(), 36, 27);
        d.getPage()->addElement(image);
    }
}

int placePictures(const std::vector<std::string>& names, const std::string& file = "pictures.pdf") {
    const int count = int(names.size()), pages = (count + 99) / 100;
    return builderDocument(pages, [&](PDFFactory& f, PDFDocument& d, int page) {
        placeOnPage(f, d, names, page * count / pages, (page + 1) * count / pages);
    }, (workDir() / file).string());
}

// The pictures placed from 8 threads at once, a document each of an eighth of them, by one server.
int placeOnThreads(const std::vector<std::string>& names) {
    constexpr int kThreads = 8;
    const int each = int(names.size()) / kThreads;
    PDFApplication::run(nullptr);
    std::vector<int> failed(kThreads, 0);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                try {
                    PDFFactory f;
                    PDFDocument* d = f.createDocument();
                    d->setPageSize(kPageWidth, kPageHeight);
                    d->setMargins(kMargin, kMargin, kMargin, kMargin);
                    for (int from = t * each; from < (t + 1) * each; from += 100) {
                        placeOnPage(f, *d, names, from, std::min(from + 100, (t + 1) * each));
                        d->commitPage();
                    }
                    d->save((workDir() / ("threads" + std::to_string(t) + ".pdf")).c_str());
                } catch (...) {
                    failed[size_t(t)] = 1;
                }
            });
        for (auto& th : threads) th.join();
    }
    PDFApplication::terminate();
    for (int f : failed)
        if (f) return 2;
    return 0;
}

int readPictures(const std::vector<std::string>& names) {
    std::string bytes;
    size_t total = 0;
    for (const std::string& name : names) {
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 3;
        char buf[65536];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += size_t(n);
        ::close(fd);
    }
    return total > 0 ? 0 : 3;
}

// The elements of form k: a band and a line of text.
void formElements(PDFFactory& f, PDFDocument& d, int k, const std::function<void(PDFElement*)>& add) {
    PDFPath* band = f.requestPath();
    band->setFillColorRGB(k / 20.0, 0.5, 0.2);
    band->rectangle(0, 0, 200, 6);
    band->paint(PDFPath::fill);
    add(band);
    PDFText* t = f.requestText();
    t->setFont("Liberation Sans", 9);
    t->insert(0, 8, ("Section " + std::to_string(k) + ": totals by region and quarter").c_str());
    add(t);
    (void)d;
}

// This process's processor time, every thread's.
double processCpu() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Answers the processor time of the median of the documents after the first through the pipe, when given.
int formDocuments(bool asForms, int answer = -1) {
    std::vector<double> later;
    for (int doc = 0; doc < kDocuments; ++doc) {
        const double start = processCpu();
        builderDocument(kFormPages, [&](PDFFactory& f, PDFDocument& d, int) {
            for (int k = 0; k < kFormsPerPage; ++k) {
                if (!asForms) {
                    formElements(f, d, k, [&](PDFElement* e) { d.getPage()->addElement(e); });
                    continue;
                }
                PDFSharedForm* form = f.requestSharedForm();
                form->setSize(200, 20);
                d.scopeToForm(form, 200, 20);
                formElements(f, d, k, [&](PDFElement* e) { form->addElement(e); });
                d.scopeToForm(nullptr);
                PDFSharedElement* e = f.requestSharedElement();
                d.getPage()->addElement(e);
                e->setResource(form, kMargin, kMargin + k * 30, 1, 1);
            }
        }, (workDir() / ("forms" + std::to_string(doc) + ".pdf")).string());
        if (doc > 0) later.push_back(processCpu() - start);
    }
    if (answer >= 0) {
        std::sort(later.begin(), later.end());
        const double median = later.size() % 2 ? later[later.size() / 2]
                                               : (later[later.size() / 2 - 1] + later[later.size() / 2]) / 2;
        if (::write(answer, &median, sizeof median) != ssize_t(sizeof median)) return 4;
    }
    return 0;
}

// The forms' documents in a child, with the processor time of its median later document.
Outcome formsInChild(bool asForms, double& laterDocument) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    Outcome o = inChild([&] { return formDocuments(asForms, fds[1]); });
    ::close(fds[1]);
    laterDocument = 0;
    if (::read(fds[0], &laterDocument, sizeof laterDocument) != ssize_t(sizeof laterDocument)) o.ok = false;
    ::close(fds[0]);
    return o;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const char* row, const Outcome& measured, const Outcome& reference, const char* against) {
    std::printf("%-44s %8.3f s cpu, %s %8.3f s cpu: ratio %.2f%s\n", row, measured.cpu, against, reference.cpu,
                reference.cpu > 0 ? measured.cpu / reference.cpu : 0.0, measured.ok && reference.ok ? "" : " (a run FAILED)");
}

bool wanted(const char* row) {
    const char* rows = std::getenv("BENCH_MANYPARTS_ROWS");
    if (!rows || !*rows) return true;
    const std::string list = "," + std::string(rows) + ",";
    return list.find("," + std::string(row) + ",") != std::string::npos;
}
}  // namespace

int main(int argc, char** argv) {
    // The pictures made in one process and placed in another, so that a tracer counts the placing alone.
    if (argc == 4 && (std::strcmp(argv[1], "make") == 0 || std::strcmp(argv[1], "place") == 0)) {
        const fs::path root = argv[2];
        const int count = std::atoi(argv[3]);
        if (count <= 0 || count > kPictures) return 2;
        if (argv[1][0] == 'm') return pictureNames(root, count).size() == size_t(count) ? 0 : 1;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back("many/img/p" + std::to_string(i) + ".jpg");
        prepareBuilder(1, "cache", false);
        fs::current_path(root);
        const int rc = placePictures(names);
        return leaveNothing(rc);
    }
    const char* r = std::getenv("BENCH_MANYPARTS_RUNS");
    const int runs = r && std::atoi(r) > 0 ? std::atoi(r) : kRuns;
    bool ok = true;
    prepareBuilder(1, "cache", false);
    fs::current_path(workDir());
    const std::vector<std::string> names = pictureNames(workDir());
    if (wanted("jpeg")) {
        const Outcome pictures = medianOf([&] { return inChild([&] { return placePictures(names); }); }, runs);
        const Outcome reading = medianOf([&] { return inChild([&] { return readPictures(names); }); }, runs);
        report("1,000 small pictures into one document", pictures, reading, "read()");
        ok = ok && pictures.ok && reading.ok;
    }
    if (wanted("threads")) {
        prepareBuilder(8, "cache-threads", false);
        const Outcome threads = medianOf([&] { return inChild([&] { return placeOnThreads(names); }); }, runs);
        const Outcome reading = medianOf([&] { return inChild([&] { return readPictures(names); }); }, runs);
        report("8 threads x 125 small pictures", threads, reading, "read()");
        prepareBuilder(1, "cache", false);
        ok = ok && threads.ok && reading.ok;
    }
    if (wanted("png")) {
        const fs::path pngRoot = workDir() / "png";
        std::vector<std::string> pngs = pictureNames(pngRoot, kPictures, true);
        for (std::string& n : pngs) n = "png/" + n;
        const Outcome pictures = medianOf([&] { return inChild([&] { return placePictures(pngs, "png.pdf"); }); }, runs);
        const Outcome reading = medianOf([&] { return inChild([&] { return readPictures(pngs); }); }, runs);
        report("1,000 small PNG pictures into one document", pictures, reading, "read()");
        ok = ok && pictures.ok && reading.ok;
    }
    if (wanted("forms")) {
        const int formRuns = r ? runs : 5;
        std::vector<double> laterForms, laterDrawn;
        const auto runsOf = [&](bool asForms, std::vector<double>& later) {
            return medianOf([&] {
                double one = 0;
                Outcome o = formsInChild(asForms, one);
                later.push_back(one);
                return o;
            }, formRuns);
        };
        const Outcome forms = runsOf(true, laterForms);
        const Outcome drawn = runsOf(false, laterDrawn);
        report("5 documents x 40 pages x 20 forms", forms, drawn, "drawn directly");
        Outcome a, b;
        a.cpu = median(laterForms), a.ok = forms.ok;
        b.cpu = median(laterDrawn), b.ok = drawn.ok;
        report("  the median later document of 40 pages", a, b, "drawn directly");
        ok = ok && forms.ok && drawn.ok;
    }
    return leaveNothing(ok ? 0 : 1);
}
