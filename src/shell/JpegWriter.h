#pragma once

#include <QImage>
#include <QString>

namespace keldrin {

// Encodes the image as a baseline JPEG file with libjpeg. False, and why, when the file cannot
// be written (a full disk among them); a file begun is removed. Never ends the process.
bool writeJpeg(const QImage& image, const QString& path, int quality, QString* error = nullptr);

}  // namespace keldrin
