#pragma once

// The best distance of a sound search against the renders it spent, as a line chart (Qt
// Charts): it falls as the search gets closer to the target, and stays flat where it gains
// nothing.

#include <QWidget>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

class MatchCurveView : public QWidget
{
    Q_OBJECT
public:
    explicit MatchCurveView(QWidget* parent = nullptr);

    // The renders' axis runs from 0 to the budget.
    void setBudget(int renders);
    // The best distance after each of the next renders; renders not yet compared (infinity)
    // are left out.
    void append(const std::vector<double>& bestAfter);
    int pointCount() const;
    // The last point drawn: (render, best distance), or (0, 0) with none.
    QPointF lastPoint() const;

private:
    QChartView* view;
    QChart* chart;
    QLineSeries* series;
    QValueAxis* rendersAxis;
    QValueAxis* distanceAxis;
    int rendersSeen = 0;
    double highest = 0.0;
    double lowest = 0.0;
};
