#include "shell/JpegWriter.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace keldrin {

namespace {

// libjpeg's own error handler ends the process (a full disk while a screenshot is written
// would end a run before its summary): ours jumps back to the writer, which gives up the file.
struct ErrorTrap {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void jumpBack(j_common_ptr cinfo) {
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    std::longjmp(trap->back, 1);
}

// libjpeg's warnings (a corrupt input it can read around) go nowhere: the picture is written.
void noWarning(j_common_ptr, int) {}

}  // namespace

bool writeJpeg(const QImage& image, const QString& path, int quality, QString* error) {
    if (image.isNull()) {
        if (error) *error = QStringLiteral("no picture");
        return false;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const QByteArray name = QFile::encodeName(path);
    FILE* out = std::fopen(name.constData(), "wb");
    if (!out) {
        if (error) *error = QStringLiteral("cannot create the file");
        return false;
    }

    jpeg_compress_struct cinfo;
    ErrorTrap trap;
    trap.message[0] = '\0';
    cinfo.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = jumpBack;
    trap.mgr.emit_message = noWarning;
    if (setjmp(trap.back) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(out);
        std::remove(name.constData());
        if (error) *error = QString::fromLocal8Bit(trap.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg wants a non-const row; the scan line is only read.
        auto* row = const_cast<JSAMPLE*>(
            reinterpret_cast<const JSAMPLE*>(rgb.constScanLine(int(cinfo.next_scanline))));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool written = std::ferror(out) == 0;
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return true;
    std::remove(name.constData());
    if (error) *error = QStringLiteral("the file could not be written whole");
    return false;
}

}  // namespace keldrin
