// JPEG through libjpeg: colour images become 8-bit RGB, grey images an 8-bit grey palette, CMYK and YCCK
// images RGB (Adobe's inverted CMYK). Data cut short (no end-of-image marker after their last scan) are
// refused before they are decoded, in one pass over their markers; data the decoder finds damaged are
// refused with its reason and where it stopped, at the first sign. Either would otherwise be decoded whole,
// what is missing drawn grey, every row of a canvas the data may be a small part of decoded and copied, and
// then refused all the same. An image whose data can stand for it as they are
// (kitInspectJpeg) and that decodes without a warning keeps its JPEG data, so that a writer can store the
// data instead of the decoded pixels.
#include <algorithm>
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "internal.h"

namespace imaging::detail {

namespace {
const char* const kModule = "jpeg";
// Scans a progressive image may have; hostile files with many tiny scans would otherwise take minutes.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
    int warnings = 0;
    // The decoder's text of the first warning that means lost picture data, and where it came.
    char damage[JMSG_LENGTH_MAX + 64] = {};
};

// Warnings after which part of the picture is made up (drawn grey or repeated), not read from the data.
bool losesData(int code) {
    switch (code) {
        case JWRN_JPEG_EOF: case JWRN_HIT_MARKER: case JWRN_HUFF_BAD_CODE: case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC: case JWRN_NOT_SEQUENTIAL: case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

void onError(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    ++e->warnings;
    if (!losesData(c->err->msg_code) || !c->is_decompressor) return;
    // The picture is refused whatever follows: the decoding stops here, where the data stopped making sense.
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    const uint64_t rowsPerUnit = uint64_t(d->max_v_samp_factor > 0 ? d->max_v_samp_factor : 1) * DCTSIZE;
    const uint64_t row = std::min<uint64_t>(uint64_t(d->input_iMCU_row) * rowsPerUnit, d->image_height);
    std::snprintf(e->damage, sizeof e->damage, "%s, in scan %d near row %llu of %u", text, d->input_scan_number,
                  static_cast<unsigned long long>(row), unsigned(d->image_height));
    std::memcpy(e->message, e->damage, sizeof e->message);
    std::longjmp(e->jump, 1);
}

void onProgress(j_common_ptr c) {
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->is_decompressor && d->input_scan_number > kMaxScans) {
        auto* e = reinterpret_cast<ErrorManager*>(c->err);
        std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
        std::longjmp(e->jump, 1);
    }
}

// Where data that end before their end-of-image marker end, found by walking their markers as the decoder
// reads them (segments by their lengths, the entropy-coded data of a scan up to the marker after it): the
// number of scans begun before the end (0: in the header), or -1 when the end-of-image marker is reached
// or the walk meets something it leaves to the decoder to judge. The decoder refuses data without that
// marker too (it warns that the file ended early), after decoding all it has.
int scansBeforeTheEnd(const uint8_t* d, size_t n) {
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return -1;
    size_t at = 2;
    int scans = 0;
    for (;;) {
        // A marker: bytes that are none skipped, as the decoder skips them, then 0xFF and any fill bytes.
        while (at < n && d[at] != 0xFF) ++at;
        while (at < n && d[at] == 0xFF) ++at;
        if (at >= n) return scans;
        const uint8_t m = d[at++];
        if (m == 0xD9) return -1;
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
        if (m == 0xD8) return -1;
        if (n - at < 2) return scans;
        const size_t len = size_t(d[at]) << 8 | d[at + 1];
        if (len < 2) return -1;
        if (len > n - at) return scans;
        at += len;
        if (m != 0xDA) continue;
        ++scans;
        // The scan's data: a 0xFF in them is followed by 0 (a stuffed byte), a fill byte or a restart.
        for (;;) {
            const void* f = at < n ? std::memchr(d + at, 0xFF, n - at) : nullptr;
            if (!f) return scans;
            at = size_t(static_cast<const uint8_t*>(f) - d);
            if (at + 1 >= n) return scans;
            const uint8_t b = d[at + 1];
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) at += 2;
            else if (b == 0xFF) at += 1;
            else break;
        }
    }
}

// Everything the decoding fills lives here, out of reach of the jump's effect on locals.
struct Job {
    jpeg_decompress_struct info;
    ErrorManager err;
    jpeg_progress_mgr progress;
    std::unique_ptr<Image> image;
    std::vector<uint8_t> row;
    std::string failure;
    int failureCode = 0;
    bool passThrough = false;
};

// What the header says decoding takes: a picture in several scans (progressive, or a sequential one whose
// components come in scans of their own) keeps the coefficients of every block while it decodes, each
// component's blocks rounded up to whole units of its sampling as the decoder holds them.
KitPictureInfo infoOf(jpeg_decompress_struct& info) {
    const int comps = info.num_components;
    uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(&info)) {
        auto roundUp = [](uint64_t n, int unit) { return (n + uint64_t(unit) - 1) / uint64_t(unit) * uint64_t(unit); };
        for (int i = 0; i < comps; ++i) {
            const jpeg_component_info& c = info.comp_info[i];
            coefficients += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
                            DCTSIZE2 * sizeof(JCOEF);
        }
    }
    return pictureInfo(info.image_width, info.image_height, comps == 1 ? 8 : 24, coefficients);
}

// The image the header describes, or false with the refusal in the job. Kept out of run(): no text may be
// made in the function that calls setjmp.
[[gnu::noinline]] bool makeJobImage(Job& job, int comps) {
    jpeg_decompress_struct& info = job.info;
    try {
        checkDecode(infoOf(info), kModule);
        job.image = makeImage(info.image_width, info.image_height, comps == 1 ? 8 : 24, kModule);
    } catch (const Failure& f) {
        job.failure = f.what();
        job.failureCode = f.code;
        return false;
    }
    return true;
}

// Returns false with job.failure set, or with job.err.message telling the decoder's reason. No object with
// a destructor, and no text, is made between setjmp and the end: a jump back would skip it. headerOnly:
// the header is read into job.info, and nothing more.
bool run(Job& job, const uint8_t* data, size_t size, bool headerOnly = false) {
    jpeg_decompress_struct& info = job.info;
    info.err = jpeg_std_error(&job.err.mgr);
    job.err.mgr.error_exit = onError;
    job.err.mgr.emit_message = onMessage;
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    job.progress.progress_monitor = onProgress;
    info.progress = &job.progress;
    info.mem->max_memory_to_use = long(std::min<size_t>(kitMemoryLimit(), size_t(1) << 30));
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (headerOnly) return true;
    int comps = info.num_components;
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (comps == 1) info.out_color_space = JCS_GRAYSCALE;
    else if (cmyk) info.out_color_space = JCS_CMYK;
    else info.out_color_space = JCS_RGB;
    if (!makeJobImage(job, comps)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    job.row.resize(size_t(info.output_width) * size_t(info.output_components));
    Image& im = *job.image;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {job.row.data()};
        int32_t y = int32_t(info.output_scanline);
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        uint8_t* d = im.row(y);
        if (comps == 1) {
            std::memcpy(d, job.row.data(), im.rowBytes);
        } else if (cmyk) {
            bool inverted = info.saw_Adobe_marker;
            for (uint32_t x = 0; x < info.output_width; ++x) {
                const uint8_t* s = job.row.data() + 4 * x;
                uint32_t k = inverted ? s[3] : 255 - s[3];
                for (int i = 0; i < 3; ++i) {
                    uint32_t c = inverted ? s[i] : 255 - s[i];
                    d[3 * x + i] = uint8_t((c * k + 127) / 255);
                }
            }
        } else {
            std::memcpy(d, job.row.data(), im.rowBytes);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    job.passThrough = job.err.warnings == 0;
    return true;
}
}  // namespace

KitPictureInfo inspectJpeg(const uint8_t* data, size_t size) {
    auto job = std::make_unique<Job>();
    if (!run(*job, data, size, true))
        fail(kitDamaged, kModule, __LINE__, std::string("damaged JPEG data: ") + job->err.message);
    KitPictureInfo info = infoOf(job->info);
    jpeg_destroy_decompress(&job->info);
    return info;
}

std::unique_ptr<Image> decodeJpeg(const uint8_t* data, size_t size) {
    if (int scans = scansBeforeTheEnd(data, size); scans >= 0)
        fail(kitDamaged, kModule, __LINE__,
             "damaged JPEG data: Premature end of JPEG file: the data end " +
                 (scans ? "in scan " + std::to_string(scans) : std::string("in its header")) +
                 ", before the picture's end; nothing of it was decoded");
    auto job = std::make_unique<Job>();
    if (!run(*job, data, size)) {
        if (job->failure.empty()) job->failure = std::string("damaged JPEG data: ") + job->err.message;
        fail(job->failureCode ? job->failureCode : kitDamaged, kModule, __LINE__, job->failure);
    }
    if (job->image->bpp == 8) {
        for (int i = 0; i < 256; ++i) std::memset(job->image->palette.data() + 4 * i, i, 3);
    }
    KitJpegInfo whole;
    if (job->passThrough && kitInspectJpeg(data, size, &whole))
        job->image->jpeg = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), whole.length);
    return std::move(job->image);
}

}  // namespace imaging::detail
