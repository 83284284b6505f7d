// The icon the package installs for the desktop entry is the one the program draws for its
// window and its notification-area icon while the VPN is up.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <string>

#include "forms/Form.h"
#include "qt/Pictures.h"

namespace {

// Mean difference per channel of two pictures of one size, 0 to 255.
double meanDifference(const QImage& a, const QImage& b) {
    // One common format gives four bytes per pixel in the same order. Premultiplied colour makes
    // fully transparent pixels all zero, so a colour nobody sees adds no difference.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        // Rows are fetched one at a time because an image may pad its lines.
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    // Alpha counts as a channel, hence the 4. The pictures must be of one size and not empty, or
    // the loop reads past b or this divides by zero.
    return sum / (x.width() * x.height() * 4.0);
}

}  // namespace

TEST(PackageIcon, RenderedThemeIconsMatchTheProgramsOwnDrawing) {
    int argc = 1;
    char name[] = "qt_package_icon";
    char* argv[] = {name};
    // QGuiApplication must exist before any pixmap is made, and it keeps a reference to argc, so
    // argc and argv have to outlive it.
    QGuiApplication app(argc, argv);
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        const std::string file = std::string(VT_ICON_DIR) + "/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/org.example.tessavon.dureravoduv.png";
        QImage rendered(QString::fromStdString(file));
        ASSERT_FALSE(rendered.isNull()) << file;
        ASSERT_EQ(rendered.size(), QSize(size, size)) << file;
        // pixmap() may return another size than asked for; scaling makes it match the file's, as
        // meanDifference needs.
        const QImage drawn = vt::qt::icon(vt::forms::kPictureIconNormal)
                                 .pixmap(size, size)
                                 .toImage()
                                 .scaled(size, size);
        const QImage other = vt::qt::icon(vt::forms::kPictureIconDisconnected)
                                 .pixmap(size, size)
                                 .toImage()
                                 .scaled(size, size);
        const double same = meanDifference(rendered, drawn);
        std::printf("icon %d px: mean difference %.2f to the drawn icon, %.2f to the red one\n",
                    size, same, meanDifference(rendered, other));
        EXPECT_LT(same, 4.0) << size;
        // The bound is relative: a match of 3.0 requires more than 12.0 to the disconnected icon.
        EXPECT_GT(meanDifference(rendered, other), 4 * same) << "the test tells pictures apart";
    }
}
