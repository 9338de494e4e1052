#pragma once

// The programs of a generation as dots on a plane: the first two principal components of their
// standardized features (SoundSpace::map()), coloured by verdict, sized by loudness. A
// QGraphicsView of light items rather than widgets or a chart: the scene's index finds the dot
// under the mouse among thousands without looking at each, and a repaint draws only what the
// exposed part holds. Programs without features (broken, crashed, hung) are not on the map; the
// map says how many.

#include "soundfeatures.h"
#include "verdict.h"

#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QGraphicsEllipseItem;
class QGraphicsPolygonItem;
class QImage;

class SoundMapView : public QGraphicsView
{
    Q_OBJECT
public:
    struct Program
    {
        QString name;
        Verdict::Kind verdict = Verdict::Kind::Ok;
        bool hasFeatures = false;
        SoundFeatures features;
    };

    explicit SoundMapView(QWidget* parent = nullptr);

    // One program a row, in the table's order.
    void setPrograms(const QList<Program>& programs);
    // A sound the programs are compared with (a sound search's target): a star placed by the
    // same components as the dots, not a row. Kept by setPrograms.
    void setTarget(const QString& name, const SoundFeatures& features);
    bool hasTarget() const { return star != nullptr; }
    // The star's centre in the viewport's coordinates, or (-1, -1).
    QPoint targetCentre() const;
    int dotCount() const { return int(dots.size()); }
    int leftOut() const { return leftOutCount; }
    // The dot's row, or -1: programs without features have none.
    bool hasDot(int row) const;
    // The dot's centre in the viewport's coordinates (for a click), or (-1, -1).
    QPoint dotCentre(int row) const;
    int highlighted() const { return current; }
    // What the dot's tooltip says.
    QString dotText(int row) const;
    // The tooltip at a point of the viewport: the nearest dot's text, and how many more programs
    // share its spot; empty off the dots.
    QString hoverText(const QPoint& viewportPos) const;

    // The map as the user sees it, with its legend.
    QImage image();
    // A PNG of image() through the program's one file saver; false with why.
    bool saveImage(const QString& path, QString* error);

    // The dot nearest to `from` in the key's direction (within 45 degrees of it), or -1. When
    // `from` is -1, the dot nearest the centre of all of them.
    static int nearestInDirection(const QList<QPointF>& points, int from, int key);

public slots:
    // Marks the row's dot (none for -1 or a row without one); emits nothing.
    void highlight(int row);

signals:
    // The user chose a row on the map (a click, an arrow key).
    void rowChosen(int row);
    // The user asked to hear it (a click, Space, Enter).
    void playRequested(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    struct Dot
    {
        int row = -1;
        QPointF plane; // on the principal components
        QGraphicsEllipseItem* item = nullptr;
    };

    void layoutDots();
    // The verdicts on the map with their counts; the lines under the dots; where those go.
    QList<QPair<Verdict::Kind, int>> legend() const;
    QStringList notes() const;
    QRectF notesRect() const;
    int dotIndex(int row) const;
    int rowAt(const QPoint& viewportPos) const;

    QList<Program> programs;
    QList<Dot> dots;
    QList<int> dotOfRow; // -1 for rows without a dot
    int leftOutCount = 0;
    int current = -1;       // highlighted row
    bool rendering = false; // into an image: no focus frame
    QGraphicsEllipseItem* ring = nullptr;
    QString targetName;
    SoundFeatures targetFeatures;
    QPointF targetPlane;
    QGraphicsPolygonItem* star = nullptr;
};
