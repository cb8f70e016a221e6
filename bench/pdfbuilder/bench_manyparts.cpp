// Many small parts in one document. 1,000 distinct JPEG pictures of about 7 KB, all in one folder, placed by
// name into one document of 10 pages, against the same files read whole with read() (the least reading them
// can cost). And 5 documents of 40 pages, each page placing 20 shared forms (text in a TrueType face and a
// band) made afresh from the same elements, against the same pages with the elements drawn on them directly.
// Each run happens in a child process; the figures are medians of seven runs' processor time, with the
// ratio to the reference measured in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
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

std::vector<std::string> pictureNames() {
    const fs::path dir = workDir() / "many" / "img";
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "many/img/p" + std::to_string(i) + ".jpg";
        std::ofstream(workDir() / name, std::ios::binary)
            << imaging_fixtures::jpeg(120, 90, [i](int x, int y) { return photo(i, x, y); }, false, false, 85);
        names.push_back(name);
    }
    return names;
}

int placePictures(const std::vector<std::string>& names) {
    return builderDocument(kPicturePages, [&](PDFFactory& f, PDFDocument& d, int page) {
        for (int i = page * kPictures / kPicturePages; i < (page + 1) * kPictures / kPicturePages; ++i) {
            PDFImage* image = f.requestImage();
            image->insert(kMargin + (i % 10) * 40, kMargin + (i / 10 % 10) * 40, names[size_t(i)].c_str(), 36, 27);
            d.getPage()->addElement(image);
        }
    }, (workDir() / "pictures.pdf").string());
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

int formDocuments(bool asForms) {
    for (int doc = 0; doc < kDocuments; ++doc) {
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
    }
    return 0;
}

void report(const char* row, const Outcome& measured, const Outcome& reference, const char* against) {
    std::printf("%-44s %8.3f s cpu, %s %8.3f s cpu: ratio %.2f%s\n", row, measured.cpu, against, reference.cpu,
                reference.cpu > 0 ? measured.cpu / reference.cpu : 0.0, measured.ok && reference.ok ? "" : " (a run FAILED)");
}
}  // namespace

int main() {
    prepareBuilder(1, "cache", false);
    fs::current_path(workDir());
    const std::vector<std::string> names = pictureNames();
    // Taking turns, so that a change of load meanwhile falls on both alike.
    const Outcome pictures = medianOf([&] { return inChild([&] { return placePictures(names); }); });
    const Outcome reading = medianOf([&] { return inChild([&] { return readPictures(names); }); });
    report("1,000 small pictures into one document", pictures, reading, "read()");
    const Outcome forms = medianOf([&] { return inChild([] { return formDocuments(true); }); }, 5);
    const Outcome drawn = medianOf([&] { return inChild([] { return formDocuments(false); }); }, 5);
    report("5 documents x 40 pages x 20 forms", forms, drawn, "drawn directly");
    return leaveNothing(pictures.ok && reading.ok && forms.ok && drawn.ok ? 0 : 1);
}
