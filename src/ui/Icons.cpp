#include "ui/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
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

QIcon Render(const QString& path) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    QIcon icon;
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

QIcon SvgIcon(const QString& name) {
    static bool registered = (InitMonitorResources(), true);
    (void)registered;
    static QHash<QString, QIcon> cache;
    auto found = cache.constFind(name);
    if (found != cache.constEnd()) {
        return *found;
    }
    QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    QIcon icon = QFile::exists(path) ? Render(path) : QIcon();
    cache.insert(name, icon);
    return icon;
}

QIcon ProgramIcon() {
    return SvgIcon(QStringLiteral("app"));
}

QIcon LevelIcon(int level) {
    static const char* const names[] = {"level-success", "level-info", "level-warning",
                                        "level-error", "level-fatal"};
    if (level < 0 || level >= static_cast<int>(std::size(names))) {
        return {};
    }
    return SvgIcon(QString::fromLatin1(names[level]));
}

}  // namespace farweave
