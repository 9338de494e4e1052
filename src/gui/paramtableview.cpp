#include "paramtableview.h"

#include "parammanager.h"

#include <QHeaderView>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

// The row of the widest of a column's texts, each the pieces a row's text is made of. Shaping
// every text costs microseconds each; a table of character widths ranks them by their pieces,
// without building them, and only the few widest by that measure are shaped, since kerning moves
// a short text's width by a pixel or two at most.
using TextPieces = std::pair<const QString*, const QString*>;
int widestRow(const QFontMetrics& metrics, int rows, const std::function<TextPieces(int)>& piecesOf,
              const std::function<QString(int)>& textOf)
{
    if (rows <= 0)
        return 0;
    std::array<int, 256> charWidth;
    charWidth.fill(-1);
    const auto estimate = [&](const QString* text) {
        int width = 0;
        if (!text)
            return width;
        for (const QChar c : *text) {
            if (c.unicode() >= charWidth.size()) {
                width += metrics.horizontalAdvance(c);
                continue;
            }
            int& known = charWidth[c.unicode()];
            if (known < 0)
                known = metrics.horizontalAdvance(c);
            width += known;
        }
        return width;
    };
    std::vector<std::pair<int, int>> ranked; // estimated width, row
    ranked.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const TextPieces pieces = piecesOf(row);
        ranked.emplace_back(estimate(pieces.first) + estimate(pieces.second), row);
    }
    const std::size_t shaped = std::min<std::size_t>(8, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + shaped, ranked.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    int widest = ranked.front().second;
    int widestWidth = -1;
    for (std::size_t i = 0; i < shaped; ++i) {
        const int width = metrics.horizontalAdvance(textOf(ranked[i].second));
        if (width > widestWidth) {
            widestWidth = width;
            widest = ranked[i].second;
        }
    }
    return widest;
}

} // namespace

ParamTableView::ParamTableView(QWidget* parent) : QTableView(parent)
{
    // Rows are chosen whole, several at once; a click on a cell of the selection edits it there
    // without losing the selection, so that the edit reaches every selected row.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
}

// Fits the table to its contents right after a fill. Columns 1 to 3 hold texts of a few known
// forms and one line of text with a small icon, so one row measures those columns and the height
// of all rows; the name and the plug-in's value are measured at their widest. Fitting row by row
// relays the header out once a row, and sampling rows costs a text layout each.
void ParamTableView::fitToContents(const ParamManager* table)
{
    QTableView* view = this;
    QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    if (rows == 0) {
        view->resizeColumnsToContents();
        return;
    }
    QAbstractItemView* items = view;
    QHeaderView* columns = view->horizontalHeader();
    const int grid = view->showGrid() ? 1 : 0;
    const QFontMetrics metrics(view->font());
    const QList<paramStruct>& params = table->recipe().params;
    const auto measuredRow = [&](int column) {
        if (column == 0)
            return widestRow(
                metrics, rows,
                [&](int row) {
                    return TextPieces{&params[row].name, nullptr};
                },
                [&](int row) { return params[row].name; });
        if (column == ParamManager::kPluginColumn)
            return widestRow(
                metrics, rows,
                [&](int row) {
                    return TextPieces{&params[row].display, &params[row].label};
                },
                [&](int row) { return ParamManager::pluginText(params[row]); });
        return 0;
    };
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex measured = model->index(measuredRow(column), column);
        int content = items->sizeHintForIndex(measured).width() + grid;
        // The value columns are fitted to the widest text an edit can give ("mid: 0.5555"), so
        // that editing a row never cuts its texts.
        if (column == 2 || column == 3) {
            const int shown = metrics.horizontalAdvance(measured.data().toString());
            int widest = shown;
            for (const char* prefix : {"min: ", "max: ", "mid: ", "dev: ", "val: "})
                widest = qMax(widest, metrics.horizontalAdvance(QLatin1String(prefix) + "0.8888"));
            content += widest - shown;
        }
        view->setColumnWidth(column, qMax(content, columns->sectionSizeHint(column)));
    }
    QHeaderView* rowHeader = view->verticalHeader();
    rowHeader->setDefaultSectionSize(qMax(items->sizeHintForRow(0), rowHeader->sectionSizeHint(0)));
}
