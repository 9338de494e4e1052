/*
 * Draws a line chart that grows as a search reports. The constructor builds the chart with one
 * series and two axes, setBudget() fixes the horizontal axis, and append() adds points and refits
 * the vertical one. The count of renders and the extremes carry over between calls, so batches
 * must come in the order they were rendered.
 */
#include "matchcurveview.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

MatchCurveView::MatchCurveView(QWidget* parent) : QWidget(parent)
{
    chart = new QChart;
    chart->legend()->hide();
    chart->setTitle(tr("Best distance against renders"));
    series = new QLineSeries(chart);
    series->setName(tr("Best distance"));
    chart->addSeries(series);
    rendersAxis = new QValueAxis(chart);
    rendersAxis->setTitleText(tr("Renders"));
    rendersAxis->setLabelFormat(QStringLiteral("%d"));
    distanceAxis = new QValueAxis(chart);
    distanceAxis->setTitleText(tr("Distance"));
    distanceAxis->setLabelFormat(QStringLiteral("%.3g"));
    distanceAxis->setRange(0.0, 1.0);
    chart->addAxis(rendersAxis, Qt::AlignBottom);
    chart->addAxis(distanceAxis, Qt::AlignLeft);
    series->attachAxis(rendersAxis);
    series->attachAxis(distanceAxis);
    view = new QChartView(chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(280, 200);
    view->setAccessibleName(tr("Best distance against renders"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setBudget(1);
}

void MatchCurveView::setBudget(int renders)
{
    // A budget of 0 or less still gives the axis a width of 1.
    rendersAxis->setRange(0, std::max(1, renders));
}

void MatchCurveView::append(const std::vector<double>& bestAfter)
{
    QList<QPointF> points;
    for (double d : bestAfter) {
        // Counted before the check below, so a skipped render keeps its place: a first batch of
        // infinity, 5, 4 draws (2, 5) and (3, 4).
        ++rendersSeen;
        if (!std::isfinite(d))
            continue;
        points.append(QPointF(rendersSeen, d));
        highest = std::max(highest, d);
        // The first point ever drawn replaces the initial 0, which would otherwise remain the
        // minimum.
        lowest = series->count() == 0 && points.size() == 1 ? d : std::min(lowest, d);
    }
    if (points.isEmpty())
        return;
    series->append(points);
    // From a little below the best to the first distance, on round numbers: the late gains are
    // small beside the first ones, and an axis from 0 would flatten them.
    const double span = std::max(highest - lowest, 1e-6);
    // With distances from 5 down to 3 the span is 2, so the axis runs from 2.7 to 5.1 before
    // rounding.
    distanceAxis->setRange(std::max(0.0, lowest - 0.15 * span), highest + 0.05 * span);
    distanceAxis->applyNiceNumbers();
}

int MatchCurveView::pointCount() const
{
    return int(series->count());
}

QPointF MatchCurveView::lastPoint() const
{
    return series->count() > 0 ? series->at(series->count() - 1) : QPointF();
}
