/*
 * Turns SVG files compiled into the program's resources into multi-size icons, cached by name and
 * palette mode. SvgIcon registers the resources on its first call, then on a cache miss reads the
 * file, recolours it through ForDarkPalette when the window colour is dark, and renders it once
 * per size in kSizes. A name with no file, or a file that does not parse, is cached as a null
 * icon, so for that palette mode it is not looked for again.
 */
#include "ui/Icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <array>

// Resources of a static library must be registered by name, outside any namespace.
static void InitMonitorResources() {
    Q_INIT_RESOURCE(monitor);
}

namespace farweave {

namespace {

// 16-pixel images at 1x to 4x, and the larger sizes of the program icon.
constexpr std::array<int, 7> kSizes = {16, 20, 24, 32, 48, 64, 128};

// Dark, nearly grey strokes and fills (outlines, glyphs) turn light on a dark palette; the
// coloured parts keep their colour, which reads on both.
QByteArray ForDarkPalette(const QByteArray& svg) {
    QString text = QString::fromUtf8(svg);
    // Only six-digit hex colours are matched; named colours and three-digit forms pass through
    // unchanged.
    static const QRegularExpression colour(QStringLiteral("#([0-9a-fA-F]{6})"));
    QString result;
    qsizetype last = 0;
    for (auto it = colour.globalMatch(text); it.hasNext();) {
        QRegularExpressionMatch match = it.next();
        QColor original(QLatin1Char('#') + match.captured(1));
        QString replacement = match.captured(0);
        // Example: #333333 has lightness 0.2 and saturation 0, so it becomes lightness 1 - 0.2 *
        // 0.6 = 0.88, about #e0e0e0; a saturated red fails the second test and keeps its colour.
        if (original.lightnessF() < 0.4 && original.hslSaturationF() < 0.45) {
            // A grey reports a negative hue; 0 is used instead, which changes nothing for a colour
            // without saturation.
            QColor light =
                QColor::fromHslF(original.hslHueF() < 0 ? 0 : original.hslHueF(),
                                 original.hslSaturationF(), 1.0 - original.lightnessF() * 0.6);
            replacement = light.name();
        }
        // Text between matches is copied unchanged, so only the colour values differ from the
        // input.
        result += text.mid(last, match.capturedStart() - last) + replacement;
        last = match.capturedEnd();
    }
    result += text.mid(last);
    return result.toUtf8();
}

QIcon Render(const QString& path, bool dark) {
    QFile file(path);
    // An unreadable file or invalid SVG gives a null icon, which SvgIcon caches like any other
    // result.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    QSvgRenderer renderer(dark ? ForDarkPalette(svg) : svg);
    if (!renderer.isValid()) {
        return {};
    }
    QIcon icon;
    // Each size is drawn straight from the vector image onto a transparent pixmap, so no size is a
    // scaled copy of another.
    for (int size : kSizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

bool PaletteIsDark() {
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QIcon SvgIcon(const QString& name) {
    // The comma expression runs the resource registration exactly once, on the first call.
    static bool registered = (InitMonitorResources(), true);
    (void)registered;
    static QHash<QString, QIcon> cache;
    bool dark = PaletteIsDark();
    // The two modes are cached side by side, so a palette switch renders each icon once more in
    // the new mode and never returns the old colours.
    QString key = (dark ? QStringLiteral("dark/") : QStringLiteral("light/")) + name;
    auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return *found;
    }
    QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    QIcon icon = QFile::exists(path) ? Render(path, dark) : QIcon();
    cache.insert(key, icon);
    return icon;
}

QIcon ProgramIcon() {
    return SvgIcon(QStringLiteral("app"));
}

QIcon LevelIcon(int level) {
    static const char* const names[] = {"level-success", "level-info", "level-warning",
                                        "level-error", "level-fatal"};
    // Levels 0 to 4 index the five names; a negative or larger level gives a null icon.
    if (level < 0 || level >= static_cast<int>(std::size(names))) {
        return {};
    }
    return SvgIcon(QString::fromLatin1(names[level]));
}

}  // namespace farweave
