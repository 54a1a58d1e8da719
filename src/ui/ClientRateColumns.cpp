#include "ui/ClientRateColumns.h"

#include <QLocale>

#include <cmath>

#include "app/SettingsBackend.h"
#include "ui/CListPageView.h"
#include "ui/WindowSettings.h"

namespace farweave {

QString ClientRateColumns::RateText(double perSecond) {
    if (!std::isfinite(perSecond)) {
        return {};
    }
    return QLocale().toString(perSecond, 'f', std::abs(perSecond) < 10.0 ? 1 : 0);
}

std::vector<CListPageModel::ExtraColumn> ClientRateColumns::Columns() {
    auto text = [](const ListPage::CellValue& value) {
        const double* rate = std::get_if<double>(&value);
        return rate != nullptr ? RateText(*rate).toStdString() : std::string();
    };
    return {{QStringLiteral("Bytes read/s"), text},
            {QStringLiteral("Bytes written/s"), text},
            {QStringLiteral("Packets read/s"), text},
            {QStringLiteral("Packets written/s"), text}};
}

void ClientRateColumns::Remember(CListPageView& view, SettingsBackend& backend) {
    WindowSettings settings(backend);
    std::optional<std::int32_t> stored = settings.Number(WindowSettings::kRateColumnsName);
    view.SetExtraColumnsShown(stored ? static_cast<std::uint32_t>(*stored) : 0);
    QObject::connect(&view, &CListPageView::extraColumnsShownChanged, &view,
                     [&backend](std::uint32_t shown) {
                         WindowSettings(backend).SetNumber(WindowSettings::kRateColumnsName,
                                                           static_cast<std::int32_t>(shown));
                     });
}

}  // namespace farweave
