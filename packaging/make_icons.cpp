// Renders the program's icon at the sizes the desktop asks for.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: make_icons ICON.svg OUTDIR SIZE...\n", stderr);
        return 2;
    }
    // Each size from the fourth argument on reads the SVG anew with a scaled size, so the icon is
    // rendered at that size rather than scaled from another bitmap.
    for (int i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        QImageReader reader(args[1]);
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "make_icons: %s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
            return 1;
        }
        // Each icon goes to OUTDIR/NxN/travik.png, so size 48 gives OUTDIR/48x48/travik.png. The
        // first failure exits with 1; too few arguments exit with 2.
        const QString dir = QStringLiteral("%1/%2x%2").arg(args[2]).arg(size);
        QDir().mkpath(dir);
        if (!image.save(dir + QStringLiteral("/travik.png"))) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
