/*
 * Supplies the client list's four rate columns and ties both their visibility and a rate sort to
 * the window settings. Columns gives each column a heading and a locale-formatted text; Remember
 * restores the stored shown set and rate sort, then stores each later change caught from the
 * view's signals.
 */
#include "ui/ClientRateColumns.h"

#include <QLocale>

#include <cmath>

#include "app/ProductTexts.h"
#include "app/SettingsBackend.h"
#include "app/StringId.h"
#include "pages/ClientListPage.h"
#include "ui/CListPageView.h"
#include "ui/QtText.h"
#include "ui/WindowSettings.h"

namespace farweave {

namespace {

// Whole numbers format several times faster than reals.
QString RateText(const QLocale& locale, double perSecond) {
    // NaN and infinities show as an empty cell.
    if (!std::isfinite(perSecond)) {
        return {};
    }
    // Below 10 in magnitude one decimal stays, 3.14 giving 3.1 and 9.96 giving 10.0; from 10 up it
    // is rounded half away from zero, 12.5 giving 13.
    if (std::abs(perSecond) < 10.0) {
        return locale.toString(perSecond, 'f', 1);
    }
    return locale.toString(static_cast<qlonglong>(std::llround(perSecond)));
}

}  // namespace

QString ClientRateColumns::RateText(double perSecond) {
    // A fresh default locale each call; the cell formatter below reuses one caught when Columns
    // runs.
    return farweave::RateText(QLocale(), perSecond);
}

std::vector<CListPageModel::ExtraColumn> ClientRateColumns::Columns() {
    // The locale is captured once, so no cell builds its own; a cell that holds anything but a
    // double shows empty.
    auto text = [locale = QLocale()](const ListPage::CellValue& value) {
        const double* rate = std::get_if<double>(&value);
        return rate != nullptr ? farweave::RateText(locale, *rate) : QString();
    };
    auto heading = [](unsigned id) { return ToQ(LoadProductString(id)); };
    return {{heading(StringId::BytesReadRateHeading), text, true},
            {heading(StringId::BytesWrittenRateHeading), text, true},
            {heading(StringId::PacketsReadRateHeading), text, true},
            {heading(StringId::PacketsWrittenRateHeading), text, true}};
}

void ClientRateColumns::Remember(CListPageView& view, SettingsBackend& backend) {
    WindowSettings settings(backend);
    std::optional<std::int32_t> stored = settings.Number(WindowSettings::kRateColumnsName);
    // The shown set is a 32-bit number, kept signed in the settings; nothing stored gives 0.
    view.SetExtraColumnsShown(stored ? static_cast<std::uint32_t>(*stored) : 0);
    QObject::connect(&view, &CListPageView::extraColumnsShownChanged, &view,
                     [&backend](std::uint32_t shown) {
                         WindowSettings(backend).SetNumber(WindowSettings::kRateColumnsName,
                                                           static_cast<std::int32_t>(shown));
                     });

    // Only a client list page has rate sorting; any other page keeps the visibility half alone.
    auto* page = dynamic_cast<ClientListPage*>(&view.Page());
    if (page == nullptr) {
        return;
    }
    // The rate sort is kept under a value of its own: "Sorting" holds the page's own columns.
    if (std::optional<std::int32_t> rate = settings.Number(WindowSettings::kRateSortingName);
        rate && *rate >= 0 && *rate < ClientListPage::kRateColumns) {
        page->SetRateSortColumn(ClientListPage::kBytesReadRateColumn + *rate);
        page->Sort();
        view.ShowSortIndicator(page->ShownSortColumn(), page->SortAscending());
    }
    // Connected after the view's own handler, so the click has been applied when this runs.
    QObject::connect(&view, &CListPageView::headingClicked, &view, [&backend, page](int) {
        std::optional<int> rate = page->RateSortColumn();
        // -1 means the last click sorted by one of the page's own columns, so no rate sort comes
        // back at the next start.
        WindowSettings(backend).SetNumber(
            WindowSettings::kRateSortingName,
            rate ? *rate - ClientListPage::kBytesReadRateColumn : std::int32_t{-1});
    });
}

}  // namespace farweave
