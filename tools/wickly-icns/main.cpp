// Makes the Mac application icon (an .icns file) from the SVG artwork: the artwork drawn at
// every size Finder and the Dock ask for, each as a PNG entry.
//   wickly-icns ARTWORK.svg OUTPUT.icns
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

struct Entry {
    const char* type;  // four characters
    int pixels;        // width and height
};

// The PNG entries of an icon family: 16 to 512 points at one and two pixels per point.
constexpr Entry entries[] = {
    {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
    {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
};

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray png(QSvgRenderer& artwork, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    artwork.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: wickly-icns ARTWORK.svg OUTPUT.icns\n", stderr);
        return 2;
    }
    QSvgRenderer artwork(QString::fromLocal8Bit(argv[1]));
    if (!artwork.isValid()) {
        std::fprintf(stderr, "wickly-icns: %s is not SVG artwork\n", argv[1]);
        return 1;
    }
    QByteArray family;
    for (const Entry& entry : entries) {
        const QByteArray image = png(artwork, entry.pixels);
        if (image.isEmpty()) {
            std::fputs("wickly-icns: a PNG could not be made\n", stderr);
            return 1;
        }
        family += QByteArray(entry.type, 4) + bigEndian(quint32(8 + image.size())) + image;
    }
    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "wickly-icns: cannot write %s\n", argv[2]);
        return 1;
    }
    output.write("icns" + bigEndian(quint32(8 + family.size())) + family);
    return output.commit() ? 0 : 1;
}
