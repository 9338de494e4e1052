/*
 * Draws sound programs as dots on a plane and lets the user choose and play them by mouse or
 * keyboard. setPrograms() turns the programs that have features into vectors, has SoundSpace place
 * them and makes a scene item for each; layoutDots() then scales those places to the viewport,
 * again on every resize. Scene coordinates equal viewport pixels, which the hit tests, the legend
 * and the notes rely on. Rows and dots are numbered separately: dotOfRow leads from a row to its
 * dot, while Dot::row and the item's data lead back.
 */
#include "soundmapview.h"

#include "filesaver.h"
#include "soundspace.h"

#include <QBuffer>
#include <QGraphicsEllipseItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Set on dots only, so an item without it is the ring or the star; rowAt() and hoverText() tell
// the items apart by this.
constexpr int kRowKey = 0; // the item's data: its row
constexpr double kMargin = 18.0;
constexpr double kMinRadius = 3.0;
// rowAt() sizes its search square by this and layoutDots() its margins, so a dot must not be
// larger.
constexpr double kMaxRadius = 11.0;
// Loudness from quiet to loud programs: the dot's size between the two radii.
constexpr double kQuietLufs = -48.0;
constexpr double kLoudLufs = 0.0;
// How far from a dot's edge a click or hover still finds it, in pixels.
constexpr double kReach = 3.0;

const QList<Verdict::Kind>& legendOrder()
{
    // The order of the legend's lines. legend() counts just the kinds listed here, so a verdict
    // left out would have dots on the map but no line.
    static const QList<Verdict::Kind> order = {Verdict::Kind::Ok,      Verdict::Kind::Duplicate,
                                               Verdict::Kind::TooLoud, Verdict::Kind::Silent,
                                               Verdict::Kind::Broken,  Verdict::Kind::Crashed,
                                               Verdict::Kind::Hung};
    return order;
}

QColor verdictColour(Verdict::Kind kind)
{
    switch (kind) {
    case Verdict::Kind::Ok:
        return QColor(0x2e, 0x8b, 0x57);
    case Verdict::Kind::Duplicate:
        return QColor(0x5b, 0x7d, 0xc8);
    case Verdict::Kind::TooLoud:
        return QColor(0xd0, 0x30, 0x30);
    case Verdict::Kind::Silent:
        return QColor(0x9a, 0x9a, 0x9a);
    case Verdict::Kind::Broken:
    case Verdict::Kind::Crashed:
    case Verdict::Kind::Hung:
        break;
    }
    // Broken, crashed and hung share one colour. Without a default label the compiler can warn
    // when a new verdict has no case.
    return QColor(0xe0, 0x8a, 0x1e);
}

double radiusFor(double lufs)
{
    // A loudness that is not finite gets the smallest dot; clamp() would let a NaN through into
    // the geometry.
    if (!std::isfinite(lufs))
        return kMinRadius;
    // -24 LUFS lies halfway between -48 and 0, so share is 0.5 and the radius 3 + 0.5 * 8 = 7.
    // Values beyond either end stay at 3 or 11.
    const double share = std::clamp((lufs - kQuietLufs) / (kLoudLufs - kQuietLufs), 0.0, 1.0);
    return kMinRadius + share * (kMaxRadius - kMinRadius);
}

// A five-pointed star around the origin, its points at radius `outer`.
QPolygonF starShape(double outer)
{
    QPolygonF shape;
    // Ten corners, 36 degrees apart, alternate between the outer radius and 0.42 of it. The first
    // is at -90 degrees, which is straight up because y grows downwards in the scene.
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 == 0 ? outer : outer * 0.42;
        const double angle = -M_PI / 2.0 + k * M_PI / 5.0;
        shape << QPointF(r * std::cos(angle), r * std::sin(angle));
    }
    return shape;
}

QString hertz(double value)
{
    // Zero, negative and NaN all fail the comparison and show as a dash.
    return value > 0.0 ? QStringLiteral("%1 Hz").arg(value, 0, 'f', 0) : QStringLiteral("-");
}

} // namespace

SoundMapView::SoundMapView(QWidget* parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    // layoutDots() makes the scene exactly as large as the viewport; with no scroll bars and the
    // top left alignment, a scene point and a viewport pixel have the same coordinates.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing);
    // Only the dots that moved or changed are drawn again, not the whole plane.
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlags(QGraphicsView::DontSavePainterState);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(240, 200);
    setAccessibleName(tr("Sound map"));
    // One ring serves every row: highlight() moves and resizes it. It lies above the star at 999
    // and above the dots, whose z values are negative.
    ring = scene()->addEllipse(QRectF(), QPen(palette().color(QPalette::Highlight), 2.5));
    ring->setZValue(1000.0);
    ring->hide();
}

void SoundMapView::setPrograms(const QList<Program>& list)
{
    // Deleting an item also takes it out of the scene. The ring and the star are not in dots and
    // survive.
    for (const Dot& dot : std::as_const(dots))
        delete dot.item;
    dots.clear();
    programs = list;
    dotOfRow = QList<int>(programs.size(), -1);
    QList<QList<double>> vectors;
    for (int row = 0; row < programs.size(); ++row) {
        if (!programs.at(row).hasFeatures)
            continue;
        // The dot's index is the list's size before the append. vectors grows in step, so the same
        // index finds a program's dot, vector and place. With features in rows 0 and 2 of three,
        // dotOfRow becomes 0, -1, 1.
        dotOfRow[row] = int(dots.size());
        dots.append(Dot{row, QPointF(), nullptr});
        vectors.append(programs.at(row).features.vector());
    }
    leftOutCount = int(programs.size() - dots.size());
    // The target goes into the same components: the map then shows how far each program is.
    if (star)
        vectors.append(targetFeatures.vector());
    const QList<QPointF> plane = SoundSpace(vectors).map();
    if (star) {
        // The target's vector was appended last, so its place is the last one; value() gives the
        // origin if the list is shorter.
        const QPointF at = plane.value(qsizetype(vectors.size()) - 1);
        targetPlane = std::isfinite(at.x()) && std::isfinite(at.y()) ? at : QPointF();
    }
    for (qsizetype k = 0; k < dots.size(); ++k) {
        Dot& dot = dots[k];
        const Program& program = programs.at(dot.row);
        const QPointF at = plane.value(k);
        // Finite features give a finite plane; a stray value would throw every dot off the map.
        dot.plane = std::isfinite(at.x()) && std::isfinite(at.y()) ? at : QPointF();
        const double r = radiusFor(program.features.loudnessLufs);
        QColor fill = verdictColour(program.verdict);
        fill.setAlpha(210);
        dot.item = scene()->addEllipse(QRectF(-r, -r, 2 * r, 2 * r), QPen(fill.darker(140), 1.0),
                                       QBrush(fill));
        dot.item->setData(kRowKey, dot.row);
        // The small ones on top, so that a loud dot does not hide a quiet one; of equal ones the
        // earliest, which a later duplicate sounds like.
        dot.item->setZValue(-r - dot.row * 1e-7);
        // Each dot drawn once into a small pixmap: a repaint then copies, not rasterizes.
        dot.item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
    // The old row may mean another program now, so the highlight is dropped before layoutDots()
    // would put the ring back. No signal tells of it.
    current = -1;
    ring->hide();
    layoutDots();
    // The legend and the notes are drawn over the scene: they change with the programs.
    viewport()->update();
}

bool SoundMapView::hasDot(int row) const
{
    return dotIndex(row) >= 0;
}

int SoundMapView::dotIndex(int row) const
{
    return row >= 0 && row < dotOfRow.size() ? dotOfRow.at(row) : -1;
}

void SoundMapView::setTarget(const QString& name, const SoundFeatures& features)
{
    targetName = name;
    targetFeatures = features;
    if (!star) {
        const QColor gold(0xe8, 0xb0, 0x10);
        star = scene()->addPolygon(starShape(kMaxRadius + 4.0), QPen(gold.darker(170), 1.2),
                                   QBrush(gold));
        // Over every dot: the programs gather around it.
        star->setZValue(999.0);
    }
    // setPrograms() looks at star to decide whether the target joins the vectors, so the star has
    // to exist by now. Every dot is placed anew, since the target takes part in the components,
    // and the highlight is lost. The copy keeps the argument apart from the member that
    // setPrograms() assigns.
    setPrograms(QList<Program>(programs));
}

QPoint SoundMapView::targetCentre() const
{
    return star ? mapFromScene(star->pos()) : QPoint(-1, -1);
}

QPoint SoundMapView::dotCentre(int row) const
{
    const int k = dotIndex(row);
    return k < 0 ? QPoint(-1, -1) : mapFromScene(dots.at(k).item->pos());
}

QString SoundMapView::dotText(int row) const
{
    if (!hasDot(row))
        return QString();
    const Program& program = programs.at(row);
    const SoundFeatures& f = program.features;
    const QString loudness = std::isfinite(f.loudnessLufs)
                                 ? QStringLiteral("%1 LUFS").arg(f.loudnessLufs, 0, 'f', 1)
                                 : tr("none (%1)").arg(f.loudnessReason);
    // arg() with several strings replaces all the markers in one pass, so a %1 inside a program's
    // name stays as it is.
    return tr("%1 (%2)\nLoudness: %3\nCentroid: %4\nFundamental: %5")
        .arg(program.name.isEmpty() ? tr("Program %1").arg(row + 1) : program.name,
             Verdict::name(program.verdict), loudness, hertz(f.centroidHz), hertz(f.f0Hz));
}

void SoundMapView::layoutDots()
{
    const QRectF area(QPointF(0, 0), QSizeF(viewport()->size()));
    scene()->setSceneRect(area);
    if (dots.isEmpty() && !star)
        return;
    // The bounds start inside out, so the first point sets all four.
    double left = std::numeric_limits<double>::max(), right = -left;
    double top = left, bottom = -left;
    QList<QPointF> placed;
    for (const Dot& dot : std::as_const(dots))
        placed.append(dot.plane);
    if (star)
        placed.append(targetPlane);
    for (const QPointF& p : std::as_const(placed)) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // One scale for both axes: distances on the map stay the distances between the sounds.
    // Clear of the legend above and the notes below.
    const double legendBottom = 8.0 + QFontMetrics(font()).height() * legend().size();
    QRectF inner(
        QPointF(kMargin + kMaxRadius, legendBottom + kMaxRadius + 4.0),
        QPointF(area.right() - kMargin - kMaxRadius, notesRect().top() - kMaxRadius - 4.0));
    // In a small viewport the legend and notes leave too little room, so the dots use nearly the
    // whole area and may lie under the text.
    if (inner.height() < 20.0 || inner.width() < 20.0)
        inner = area.adjusted(kMaxRadius, kMaxRadius, -kMaxRadius, -kMaxRadius);
    const double width = right - left, height = bottom - top;
    double scale = 0.0;
    // The tighter axis decides. Points 10 wide and 4 high in an inner area of 400 by 200 allow 40
    // and 50, so the scale is 40 and they span 400 by 160. An axis without extent has no say; when
    // neither has any, the scale stays 0 and everything lands in the centre.
    if (width > 1e-12 || height > 1e-12)
        scale =
            std::min(width > 1e-12 ? inner.width() / width : std::numeric_limits<double>::max(),
                     height > 1e-12 ? inner.height() / height : std::numeric_limits<double>::max());
    const QPointF middle((left + right) / 2.0, (top + bottom) / 2.0);
    // The second component upwards, as on any plot.
    const auto onView = [&](const QPointF& p) {
        return QPointF(inner.center().x() + (p.x() - middle.x()) * scale,
                       inner.center().y() - (p.y() - middle.y()) * scale);
    };
    for (const Dot& dot : std::as_const(dots))
        dot.item->setPos(onView(dot.plane));
    if (star)
        star->setPos(onView(targetPlane));
    // The dots have moved, so the ring has to follow its dot.
    highlight(current);
}

void SoundMapView::highlight(int row)
{
    const int k = dotIndex(row);
    // A row without a dot clears the highlight, so current is either -1 or a row that has a dot.
    current = k < 0 ? -1 : row;
    if (k < 0) {
        ring->hide();
        return;
    }
    const QGraphicsEllipseItem* item = dots.at(k).item;
    const double r = item->rect().width() / 2.0 + 3.0;
    ring->setRect(QRectF(-r, -r, 2 * r, 2 * r));
    ring->setPos(item->pos());
    ring->show();
}

int SoundMapView::rowAt(const QPoint& viewportPos) const
{
    const QPointF at = mapToScene(viewportPos);
    // A square reaching 14 pixels to each side covers the largest dot plus the reach, so no
    // candidate is missed; the exact distance is checked below.
    const QRectF reach(at - QPointF(kMaxRadius + kReach, kMaxRadius + kReach),
                       QSizeF(2 * (kMaxRadius + kReach), 2 * (kMaxRadius + kReach)));
    int best = -1;
    double bestGap = std::numeric_limits<double>::max();
    // The scene's index gives the few dots near the point, however many there are.
    for (const QGraphicsItem* item : scene()->items(reach, Qt::IntersectsItemBoundingRect)) {
        const QVariant row = item->data(kRowKey);
        if (!row.isValid())
            continue;
        const auto* dot = static_cast<const QGraphicsEllipseItem*>(item);
        const QPointF d = item->pos() - at;
        // Of the dots under the pointer, the one whose centre is nearest.
        const double gap = std::hypot(d.x(), d.y());
        // A dot of radius 3 is found up to 6 pixels from its centre. Programs on one spot tie, and
        // the lowest row wins whatever order the scene lists them in.
        if (gap <= dot->rect().width() / 2.0 + kReach &&
            (gap < bestGap || (gap == bestGap && row.toInt() < best))) {
            bestGap = gap;
            best = row.toInt();
        }
    }
    return best;
}

int SoundMapView::nearestInDirection(const QList<QPointF>& points, int from, int key)
{
    if (points.isEmpty())
        return -1;
    // Without a starting point the key does not matter: the point nearest the mean of all is
    // taken, the earliest of equal ones.
    if (from < 0 || from >= points.size()) {
        QPointF centre;
        for (const QPointF& p : points)
            centre += p;
        centre /= double(points.size());
        int best = 0;
        for (int k = 1; k < points.size(); ++k)
            if (QLineF(points[k], centre).length() < QLineF(points[best], centre).length())
                best = k;
        return best;
    }
    QPointF direction;
    switch (key) {
    case Qt::Key_Left:
        direction = QPointF(-1, 0);
        break;
    case Qt::Key_Right:
        direction = QPointF(1, 0);
        break;
    case Qt::Key_Up:
        direction = QPointF(0, -1);
        break;
    case Qt::Key_Down:
        direction = QPointF(0, 1);
        break;
    default:
        return -1;
    }
    int best = -1;
    double bestScore = std::numeric_limits<double>::max();
    for (int k = 0; k < points.size(); ++k) {
        const QPointF d = points[k] - points[from];
        const double along = d.x() * direction.x() + d.y() * direction.y();
        const double across = std::abs(d.x() * direction.y() - d.y() * direction.x());
        // along is the step in the key's direction, across the step sideways. With across > along
        // the point is more than 45 degrees off; one on the same spot as the start has along 0 and
        // is skipped too.
        if (k == from || along <= 0.0 || across > along)
            continue;
        // A dot straight ahead before one as near but off to the side.
        const double score = along + 2.0 * across;
        // For the right key, a point 10 ahead scores 10, and one 8 ahead and 4 aside scores 8 + 2
        // * 4 = 16, so the first wins although it is farther away. Of equal scores the earliest
        // stays.
        if (score < bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return best;
}

void SoundMapView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    layoutDots();
}

void SoundMapView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const int row = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    if (row < 0) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    // The highlight moves first, so that whoever handles the signals already finds the new row in
    // highlighted().
    highlight(row);
    emit rowChosen(row);
    emit playRequested(row);
    event->accept();
}

bool SoundMapView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QGraphicsView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = hoverText(help->pos());
    const int row = rowAt(help->pos());
    // Text without a row can only be the star's, so star is not null in the second branch.
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else if (row < 0) {
        // The star's own tip.
        QToolTip::showText(help->globalPos(), text, viewport(),
                           mapFromScene(star->sceneBoundingRect()).boundingRect());
    } else {
        // Gone as the pointer leaves the dot.
        const QGraphicsEllipseItem* dot = dots.at(dotIndex(row)).item;
        const QRect area = mapFromScene(dot->sceneBoundingRect())
                               .boundingRect()
                               .adjusted(-int(kReach), -int(kReach), int(kReach), int(kReach));
        QToolTip::showText(help->globalPos(), text, viewport(), area);
    }
    return true;
}

QString SoundMapView::hoverText(const QPoint& viewportPos) const
{
    const int row = rowAt(viewportPos);
    // The star is over the dots: it answers first.
    if (star && star->sceneBoundingRect().contains(mapToScene(viewportPos)))
        return tr("Target: %1").arg(targetName);
    if (row < 0)
        return QString();
    // Programs that sound the same lie on one spot: the tip says how many the dot hides.
    const QPointF at = dots.at(dotIndex(row)).item->pos();
    // The query also returns larger dots centred elsewhere that reach into this small square, so
    // the distance between the centres decides: under one pixel counts as the same spot.
    int same = 0;
    for (const QGraphicsItem* item : scene()->items(QRectF(at - QPointF(1, 1), QSizeF(2, 2)))) {
        if (item->data(kRowKey).isValid() && item->data(kRowKey).toInt() != row &&
            QLineF(item->pos(), at).length() < 1.0)
            ++same;
    }
    QString text = dotText(row);
    if (same > 0)
        text += QLatin1Char('\n') + (same == 1 ? tr("1 more program on the same spot")
                                               : tr("%1 more programs on the same spot").arg(same));
    return text;
}

// The frame that shows the focus is drawn over the whole map.
void SoundMapView::focusInEvent(QFocusEvent* event)
{
    QGraphicsView::focusInEvent(event);
    viewport()->update();
}

void SoundMapView::focusOutEvent(QFocusEvent* event)
{
    QGraphicsView::focusOutEvent(event);
    viewport()->update();
}

void SoundMapView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        QList<QPointF> points;
        for (const Dot& dot : std::as_const(dots))
            points.append(dot.item->pos());
        // points follows the order of dots, so next is an index into dots. With nothing
        // highlighted dotIndex() gives -1, and the search picks the dot nearest the middle.
        const int next = nearestInDirection(points, dotIndex(current), event->key());
        if (next >= 0) {
            highlight(dots.at(next).row);
            emit rowChosen(current);
        }
        // Accepted even when no dot lies that way, so the base view does not act on the key.
        event->accept();
        return;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current >= 0)
            emit playRequested(current);
        event->accept();
        return;
    default:
        QGraphicsView::keyPressEvent(event);
    }
}

QList<QPair<Verdict::Kind, int>> SoundMapView::legend() const
{
    QList<QPair<Verdict::Kind, int>> shown;
    for (Verdict::Kind kind : legendOrder()) {
        int n = 0;
        for (const Dot& dot : std::as_const(dots))
            n += programs.at(dot.row).verdict == kind ? 1 : 0;
        // Kinds without a dot get no line, so the legend's height varies, and with it the room
        // layoutDots() has for the dots.
        if (n > 0)
            shown.append({kind, n});
    }
    return shown;
}

QStringList SoundMapView::notes() const
{
    QStringList lines;
    if (dots.isEmpty())
        lines << tr("No program has features to place on the map.");
    if (star)
        lines << tr("The star: the target, %1.").arg(targetName);
    if (leftOutCount > 0)
        lines << (leftOutCount == 1
                      ? tr("1 program has no features (broken, crashed or hung) and is not on "
                           "the map.")
                      : tr("%1 programs have no features (broken, crashed or hung) and are not "
                           "on the map.")
                            .arg(leftOutCount));
    lines << tr("Dot size: loudness. Axes: the first two principal components of the features.");
    return lines;
}

QRectF SoundMapView::notesRect() const
{
    const QFontMetrics metrics(font());
    const int width = std::max(40, viewport()->width() - 16);
    double height = 0.0;
    // Each note is measured wrapped to the width it will be drawn in; the 10000 only leaves the
    // height open. The block ends 6 pixels above the bottom: 45 pixels of notes in a viewport 200
    // high start at 149.
    for (const QString& line : notes())
        height += metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, line).height();
    return QRectF(8.0, viewport()->height() - 6.0 - height, width, height);
}

void SoundMapView::drawForeground(QPainter* painter, const QRectF& rect)
{
    Q_UNUSED(rect);
    // With DontSavePainterState set, the view does not protect the painter, so the changes made
    // here are undone here.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    const QColor text = palette().color(QPalette::Text);
    const double x = 8.0;
    double y = 8.0;
    // The legend: each verdict on the map with its count.
    for (const auto& [kind, n] : legend()) {
        painter->setPen(verdictColour(kind).darker(140));
        painter->setBrush(verdictColour(kind));
        painter->drawEllipse(QRectF(x, y + line * 0.2, line * 0.6, line * 0.6));
        painter->setPen(text);
        painter->drawText(QPointF(x + line, y + metrics.ascent()),
                          QStringLiteral("%1 (%2)").arg(Verdict::name(kind)).arg(n));
        y += line;
    }
    QRectF notesArea = notesRect();
    painter->setPen(palette().color(QPalette::PlaceholderText));
    for (const QString& note : notes()) {
        QRectF used;
        painter->drawText(notesArea, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note, &used);
        notesArea.setTop(notesArea.top() + used.height());
    }
    if (hasFocus() && !rendering) {
        painter->setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

QImage SoundMapView::image()
{
    const QSize size = viewport()->size();
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels, so it is filled before anything is drawn.
    picture.fill(palette().color(QPalette::Base));
    QPainter painter(&picture);
    // render() calls drawForeground(), which leaves out the focus frame while this is set. It has
    // to be cleared afterwards, or the widget itself would lose its frame.
    rendering = true;
    render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRect(QPoint(0, 0), size));
    rendering = false;
    return picture;
}

bool SoundMapView::saveImage(const QString& path, QString* error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoded into memory first, so a failure here leaves the file at path untouched. error is
    // written without a test and must not be null.
    if (!image().save(&buffer, "PNG")) {
        *error = tr("The image could not be encoded as PNG.");
        return false;
    }
    return FileSaver::save(path, bytes, error);
}
